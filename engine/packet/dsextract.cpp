// The reader object and the opening of packets.
#include "engine/packet/dsextract.h"

#include <new>

#include "engine/core/module.h"
#include "engine/packet/errortext.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"
#include "engine/packet/xmlcontext.h"
#include "engine/packet/dsextract_xml.h"

DSEXTRACT::DSEXTRACT() { ++gLiveObjects; }

DSEXTRACT::~DSEXTRACT() {
  Reset();
  --gLiveObjects;
}

HRESULT DSEXTRACT::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  if (IsEqualGUID(riid, IID_IDSReader) || IsEqualGUID(riid, IID_IUnknown)) {
    *ppv = static_cast<TDATAPACKET_READ*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG DSEXTRACT::AddRef() { return ++refCount_; }

ULONG DSEXTRACT::Release() {
  if (refCount_ > 0) --refCount_;
  if (refCount_ == 0) {
    delete this;
    return 0;
  }
  return refCount_;
}

void DSEXTRACT::Reset() {
  for (uint32_t l = 0; l < levelCount_; ++l) {
    delete levels_[l];
    levels_[l] = nullptr;
  }
  delete rowAttrCodec_;
  rowAttrCodec_ = nullptr;
  delete xml_;
  xml_ = nullptr;
  parser_ = nullptr;
  delete[] xmlLevels_;
  xmlLevels_ = nullptr;
  rowDataPending_ = false;
  nestedEnded_ = false;
  xmlFault_ = DS_OK;
  paramLevel_ = 0;
  paramColumn_ = 0;
  paramCount_ = 0;
  columnCount_ = 0;
  rowCount_ = 0;
  flags_ = 0;
  nextParam_ = 1;
  rowsRead_ = 0;
  columnsRead_ = 0;
  columnList_ = false;
  metadataEnded_ = false;
  converterStatus_ = DS_OK;
  flatShape_.clear();
  flatShapeMade_ = false;
  currentLevel_ = 0;
  levelCount_ = 0;
  header_ = PacketHeader{};
  ReleaseArray();
}

void DSEXTRACT::ReleaseArray() {
  array_ = nullptr;
  position_ = ByteReader();
}

DSStatus DSEXTRACT::AccessPacket(PacketArray packet, DSStatus missing, const uint8_t** data,
                                 size_t* size) {
  if (!packet) return missing;
  // Only a one-dimensional array of bytes is a packet.
  if (packet->cDims != 1 || packet->cbElements != 1) return DSERR_DATAPACKETMISMATCH;
  void* bytes = nullptr;
  if (FAILED(SafeArrayAccessData(packet, &bytes))) return missing;
  *size = packet->rgsabound[0].cElements;
  if (!bytes && *size) {
    SafeArrayUnaccessData(packet);
    return missing;
  }
  *data = static_cast<const uint8_t*>(bytes);
  return DS_OK;
}

DSStatus DSEXTRACT::TakeHeader(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  PacketHeader header{};
  if (!DecodePacketHeader(in, &header)) return DSERR_DATAPACKETMISMATCH;
  // Binary metadata with XML rows: the rows would need the XML reader.
  if (header.flags & PKTFLAG_XMLROWS) return DSERR_NOTCAPABLE;
  // The metadata cannot start inside the header, nor beyond the packet.
  if (header.headerSize < kPacketHeaderSize || header.headerSize > size) return DSERR_DATAPACKETMISMATCH;
  // Every top-level row takes at least its status byte.
  if (header.rowCount > size - kPacketHeaderSize) return DSERR_DATAPACKETMISMATCH;
  header_ = header;
  columnCount_ = header.columnCount;
  rowCount_ = header.rowCount;
  flags_ = header.flags & (PKTFLAG_METADATA | PKTFLAG_ROWSOFFSET);
  return DS_OK;
}

DSStatus DSEXTRACT::OpenPacket(PacketArray packet) {
  Reset();
  // 1. The packet's bytes.
  const uint8_t* data = nullptr;
  size_t size = 0;
  DSStatus status = AccessPacket(packet, DSERR_NOTSUPPORTED, &data, &size);
  if (status != DS_OK) return status;
  // 2. Not a binary header: read as XML.
  if (!CheckPacketHeader(data, size)) {
    SafeArrayUnaccessData(packet);
    return OpenXmlPacket(packet);
  }
  // 3-4. The header checked and taken.
  status = TakeHeader(data, size);
  // 5. The top level of columns.
  if (status == DS_OK) status = PushLevel(columnCount_, 0, 0);
  // 6. Reading starts after the header.
  if (status == DS_OK) {
    position_ = ByteReader(data, size);
    position_.Seek(header_.headerSize);
    array_ = packet;
  }
  // 8. The bytes given back; a failure leaves the reader empty.
  SafeArrayUnaccessData(packet);
  if (status != DS_OK) Reset();
  return status;
}

DSStatus DSEXTRACT::OpenRows(PacketArray packet) {
  ReleaseArray();
  currentLevel_ = 0;
  for (uint32_t l = 0; l < levelCount_; ++l) {
    levels_[l]->currentColumn = 0;
    levels_[l]->rowsRemaining = 0;
  }
  // 1. The packet's bytes.
  const uint8_t* data = nullptr;
  size_t size = 0;
  DSStatus status = AccessPacket(packet, DSERR_INVALIDPARAM, &data, &size);
  if (status != DS_OK) return status;
  // 2. An XML reader, or a packet without a binary header, reads XML rows.
  if (xml_ || !CheckPacketHeader(data, size)) {
    SafeArrayUnaccessData(packet);
    return OpenXmlRows(packet);
  }
  // 3. The header checked and taken.
  status = TakeHeader(data, size);
  rowsRead_ = 0;
  // 4. A packet of no rows is not kept: there is nothing to read in it.
  size_t start = header_.headerSize;
  if (status == DS_OK && (flags_ & PKTFLAG_ROWSOFFSET)) {
    start = header_.firstRowOffset;
    if (start < kPacketHeaderSize || start > size) status = DSERR_DATAPACKETMISMATCH;
  }
  if (status == DS_OK && rowCount_ > 0) {
    position_ = ByteReader(data, size);
    position_.Seek(start);
    array_ = packet;
  }
  // 5. The bytes given back.
  SafeArrayUnaccessData(packet);
  return status;
}

DSStatus DSEXTRACT::PushLevel(int32_t expected, uint32_t parent, uint32_t parentColumn) {
  return PushPacketLevel(levels_, &levelCount_, &currentLevel_, expected, parent, parentColumn);
}

PacketLevel* DSEXTRACT::CurrentLevel() const {
  return currentLevel_ < levelCount_ ? levels_[currentLevel_] : nullptr;
}

DSStatus DSEXTRACT::GetErrorText(DSStatus status, char* text) { return PacketErrorText(status, text); }

DSStatus DSEXTRACT::GetStreamFormat() { return xml_ ? xml_->Mode() : 0; }
