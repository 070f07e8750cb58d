// The binary datapacket: the stored and exchanged form of a dataset.
//
// A packet is a full packet (header, metadata, rows) or a rows-only packet
// (header, rows) that brings further rows for metadata sent earlier. Every
// integer is little-endian; nothing is aligned or padded; there is no end
// marker and no checksum: a packet ends where its last row ends, and its
// length is the length of the byte array that carries it.
//
// Header, 24 bytes:
//
//   offset  width  field
//   ------  -----  ----------------------------------------------------------
//    0      u32    magic: 0xBDE01996 (0xABCD is also read as binary)
//    4      u16    major version: 1, or 2 once a column of class 12..18 is in
//    6      u16    minor version: 0
//    8      u32    header size: the metadata (or the rows) start here
//   12      u16    column count: descriptors of all levels together
//   14      u32    row count: top-level rows in this packet
//   18      u32    flags: 1 metadata, 2 first-row offset valid, 0x8000 XML rows
//   22      u16    first-row offset: where the first row's status byte is
//
// A packet is binary when its magic is 0xBDE01996 and both version words are
// at most 3, or when its magic is 0xABCD whatever the versions say; anything
// else is the text of an XML packet.
//
// Metadata, depth first, level by level (a nested-table column opens a child
// level holding that table's columns):
//
//   column     byte name length n (1..31), n name bytes, u32 type word,
//              u16 attributes, u16 parameter count p, p parameters
//   parameter  byte name length m (0..255), m name bytes, u32 type word, value
//   level end  u16 count q of the level's dataset parameters, q parameters
//
// A nested column's own parameters are followed by the child level's columns
// and the child level's dataset parameters; then the parent goes on. ADT
// children and an array's element column follow their container directly as
// columns of the same level. The top level's dataset parameters close the
// metadata.
//
// Type word (u32): width in bits 0-15 (a value's byte width; the length-prefix
// width 1, 2 or 4 with TW_VARYING; the element width with TW_REPEATED; the
// child count of an ADT; the element count of an array; the descriptor count
// of a nested table), class in bits 16-21, TW_VARYING 0x400000 (a
// length-prefixed byte string), TW_REPEATED 0x800000 (an i32 count, then that
// many elements), container marks in bits 24-26 and TW_ROUNDTRIP in bit 31,
// which no reader looks at.
//
// Rows. Each level's columns flatten into one entry per column, except that
// an array of k elements is followed by k copies of its element's columns. A
// row of a level with N entries is:
//
//   byte              status: the record's RecordState
//   ceil(N/4) bytes   blank map: entry j owns bits 2(j mod 4) (blank) and
//                     2(j mod 4)+1 (not changed) of map byte j/4
//   values            one per entry whose two bits are clear: ADT and array
//                     entries have none, a nested entry an i32 row count
//                     followed at once by that many rows of its child level
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/packet/bytes.h"

constexpr uint32_t PACKET_MAGIC = 0xBDE01996u;
constexpr uint32_t PACKET_MAGIC_ALT = 0xABCDu;
// Version words above this make a packet with the standard magic XML text.
constexpr uint16_t kPacketMaxVersion = 3;
constexpr uint16_t kPacketMajorVersion = 1;
// The major version once a column of class TC_STRUCT or above is written.
constexpr uint16_t kPacketMajorVersionObjects = 2;
constexpr uint32_t kPacketHeaderSize = 24;
// The first-row offset is a u16: a first row further out has none.
constexpr uint32_t kMaxFirstRowOffset = 0xFFFF;

// Header flags.
enum : uint32_t {
  PKTFLAG_METADATA = 0x0001,
  PKTFLAG_ROWSOFFSET = 0x0002,
  PKTFLAG_XMLROWS = 0x8000,
};

#pragma pack(push, 1)
// The packet header as it stands in the first 24 bytes.
struct PacketHeader {
  uint32_t magic;
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint32_t headerSize;
  uint16_t columnCount;
  uint32_t rowCount;
  uint32_t flags;
  uint16_t firstRowOffset;
};
#pragma pack(pop)
static_assert(sizeof(PacketHeader) == kPacketHeaderSize);

// PacketTypeClass: bits 16-21 of a type word.
enum : uint32_t {
  TC_INT = 1,
  TC_UINT = 2,
  TC_BOOLEAN = 3,
  TC_FLOAT = 4,
  TC_FIXED = 5,
  TC_DATE = 6,
  TC_TIME = 7,
  TC_DATETIME = 8,
  TC_STRING = 9,
  TC_STRING_UNI = 10,
  TC_BINARY = 11,
  TC_STRUCT = 12,
  TC_ARRAY = 13,
  TC_NESTED = 14,
  TC_REFERENCE = 15,
  TC_UNNAMED_RAW = 16,  // raw bytes; never written
  TC_SQLDATETIME = 17,
  TC_FIXEDFMT = 18,
};

// Type word fields and flags.
constexpr uint32_t TW_WIDTH_MASK = 0xFFFFu;
constexpr uint32_t TW_CLASS_SHIFT = 16;
constexpr uint32_t TW_CLASS_MASK = 0x3Fu;
constexpr uint32_t TW_VARYING = 0x00400000u;
constexpr uint32_t TW_REPEATED = 0x00800000u;
constexpr uint32_t TW_ROUNDTRIP = 0x80000000u;
// Marks the dataset's type map puts on container columns; readers ignore them.
constexpr uint32_t TW_CONTAINER = 0x01000000u;
constexpr uint32_t TW_CONTAINER_ARRAY = 0x02000000u;
constexpr uint32_t TW_CONTAINER_NESTED = 0x04000000u;

// The width field of a type word.
inline constexpr uint32_t TypeWidth(uint32_t typeWord) { return typeWord & TW_WIDTH_MASK; }
// The PacketTypeClass of a type word.
inline constexpr uint32_t TypeClass(uint32_t typeWord) {
  return (typeWord >> TW_CLASS_SHIFT) & TW_CLASS_MASK;
}
inline constexpr bool IsVaryingType(uint32_t typeWord) { return (typeWord & TW_VARYING) != 0; }
inline constexpr bool IsRepeatedType(uint32_t typeWord) { return (typeWord & TW_REPEATED) != 0; }
// A type word of a class and width, with flags.
inline constexpr uint32_t MakeTypeWord(uint32_t typeClass, uint32_t width, uint32_t flags = 0) {
  return (typeClass << TW_CLASS_SHIFT) | (width & TW_WIDTH_MASK) | flags;
}
// True for the classes whose entries carry no value bytes of their own or
// open a child level: ADT, array, nested table and reference.
inline constexpr bool IsContainerClass(uint32_t typeClass) {
  return typeClass >= TC_STRUCT && typeClass <= TC_REFERENCE;
}

// Bytes of a BCD value in a row, whatever the type word's width says.
constexpr uint32_t kBcdValueBytes = 18;
// Bytes of a nested entry's row count and of a repeated value's element count.
constexpr uint32_t kCountBytes = 4;
// A packet holds at most this many levels, the top level included; the level
// table has one slot more.
constexpr uint32_t kMaxPacketLevels = 63;
constexpr uint32_t kPacketLevelSlots = 64;
// The row count the dataset writes for details that were never fetched.
constexpr int32_t kNestedNotFetched = INT32_MIN;

// Entries whose two blank bits share one byte of the blank map.
constexpr uint32_t kEntriesPerMapByte = 4;
// Bytes of the blank map of a row of `entries` flattened columns.
inline constexpr size_t BlankMapBytes(uint32_t entries) {
  return (static_cast<size_t>(entries) + kEntriesPerMapByte - 1) / kEntriesPerMapByte;
}

// True when `size` bytes at `data` begin a binary packet by the version rule;
// too short a text to hold magic and versions is not binary.
bool CheckPacketHeader(const uint8_t* data, size_t size);
// Reads the 24 header bytes at the reader's position; false (nothing moved)
// when fewer remain.
bool DecodePacketHeader(ByteReader& in, PacketHeader* header);
// Writes the 24 header bytes; false (nothing written) when the room is short.
bool EncodePacketHeader(ByteWriter& out, const PacketHeader& header);
