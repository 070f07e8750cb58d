/*
 * Tells binary packets from XML text and moves the header between record and byte stream, field by
 * field in one order. Decoding judges neither magic nor versions; CheckPacketHeader does, through
 * its own reader.
 */
#include "engine/packet/format.h"

bool CheckPacketHeader(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  uint32_t magic = 0;
  if (!in.ReadU32(&magic)) return false;
  // Four bytes settle this case; the versions are not read.
  if (magic == PACKET_MAGIC_ALT) return true;
  uint16_t major = 0;
  uint16_t minor = 0;
  if (magic != PACKET_MAGIC || !in.ReadU16(&major) || !in.ReadU16(&minor)) return false;
  return major <= kPacketMaxVersion && minor <= kPacketMaxVersion;
}

bool DecodePacketHeader(ByteReader& in, PacketHeader* header) {
  // The widths 4+2+2+4+2+4+4+2 make 24, so this one check covers every read below and their
  // results can be ignored.
  if (!in.Has(kPacketHeaderSize)) return false;
  // Fields of the packed record are filled from locals: their addresses
  // are not aligned.
  uint32_t magic = 0, headerSize = 0, rowCount = 0, flags = 0;
  uint16_t major = 0, minor = 0, columnCount = 0, firstRowOffset = 0;
  in.ReadU32(&magic);
  in.ReadU16(&major);
  in.ReadU16(&minor);
  in.ReadU32(&headerSize);
  in.ReadU16(&columnCount);
  in.ReadU32(&rowCount);
  in.ReadU32(&flags);
  in.ReadU16(&firstRowOffset);
  *header = PacketHeader{magic, major, minor, headerSize, columnCount, rowCount, flags, firstRowOffset};
  return true;
}

bool EncodePacketHeader(ByteWriter& out, const PacketHeader& h) {
  // Checked up front, so short room never leaves half a header.
  if (!out.HasRoom(kPacketHeaderSize)) return false;
  out.WriteU32(h.magic);
  out.WriteU16(h.majorVersion);
  out.WriteU16(h.minorVersion);
  out.WriteU32(h.headerSize);
  out.WriteU16(h.columnCount);
  out.WriteU32(h.rowCount);
  out.WriteU32(h.flags);
  out.WriteU16(h.firstRowOffset);
  return true;
}
