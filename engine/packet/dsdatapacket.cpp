// The writer object, the start and finish of packets and the growing buffer.
#include "engine/packet/dsdatapacket.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/memory.h"
#include "engine/core/module.h"
#include "engine/packet/bytearray.h"
#include "engine/packet/errortext.h"
#include "engine/packet/flatten.h"
#include "engine/packet/packetlevel.h"
#include "engine/packet/xmlcontext.h"

namespace {
// The buffer a packet starts with; it at least doubles whenever it grows,
// so a large packet is copied a few times in all, not once per row.
constexpr uint32_t kFirstCapacity = 32768;
// The element count of a byte array is 32 bits.
constexpr uint64_t kMaxPacketBytes = UINT32_MAX;
constexpr uint32_t kStreamFormatBinary = 0;
}  // namespace

DSDATAPACKET::DSDATAPACKET() { ++gLiveObjects; }

DSDATAPACKET::~DSDATAPACKET() {
  Reset();
  delete xml_;
  --gLiveObjects;
}

HRESULT DSDATAPACKET::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  if (IsEqualGUID(riid, IID_IDSWriter) || IsEqualGUID(riid, IID_IUnknown)) {
    *ppv = static_cast<TDATAPACKET_WRITE*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG DSDATAPACKET::AddRef() { return ++refCount_; }

ULONG DSDATAPACKET::Release() {
  if (refCount_ > 0) --refCount_;
  if (refCount_ == 0) {
    delete this;
    return 0;
  }
  return refCount_;
}

// ---- state ----

void DSDATAPACKET::Reset() {
  FreeLevels();
  FreeArray();
  allColumns_.Clear();
  topDatasetParams_ = 0;
  columnsWritten_ = 0;
  topRowsWritten_ = 0;
  header_ = PacketHeader{};
  rowsOnly_ = false;
  rowsBegun_ = false;
  convertersBuilt_ = false;
  columnsChecked_ = false;
  columnParamsOpen_ = false;
  topParamsEnded_ = false;
  columnPos_ = paramCountPos_ = datasetCountPos_ = datasetPos_ = endPos_ = 0;
  // The XML context stays: its stream format holds for the next packet.
  xmlInsertPos_ = 0;
  for (XmlWriteLevel& level : xmlLevels_) level = XmlWriteLevel{};
  lastColumnLevel_ = lastColumnNo_ = 0;
  xmlPacketOpen_ = xmlRowDataOpen_ = false;
}

void DSDATAPACKET::FreeLevels() {
  for (uint32_t l = 0; l < levelCount_; ++l) {
    delete levels_[l];
    levels_[l] = nullptr;
  }
  levelCount_ = 0;
  currentLevel_ = 0;
}

void DSDATAPACKET::FreeArray() {
  if (data_) UnaccessByteArray(array_);
  DestroyByteArray(array_);
  array_ = nullptr;
  data_ = nullptr;
  capacity_ = 0;
}

DSStatus DSDATAPACKET::NewPacketArray(uint32_t columnCount) {
  FreeArray();
  array_ = CreateByteArray(kFirstCapacity, &data_);
  if (!array_) return DSERR_NOMEMORY;
  capacity_ = kFirstCapacity;
  header_ = PacketHeader{PACKET_MAGIC, kPacketMajorVersion, 0, kPacketHeaderSize,
                         static_cast<uint16_t>(columnCount), 0, 0, 0};
  columnsChecked_ = false;
  return DS_OK;
}

DSStatus DSDATAPACKET::PushLevel(int32_t expected, uint32_t parent, uint32_t parentColumn) {
  return PushPacketLevel(levels_, &levelCount_, &currentLevel_, expected, parent, parentColumn);
}

bool DSDATAPACKET::ColumnsComplete() const {
  if (columnsWritten_ != header_.columnCount) return false;
  for (uint32_t l = 0; l < levelCount_; ++l)
    if (levels_[l]->ExpectsColumns()) return false;
  return levelCount_ > 0;
}

DSStatus DSDATAPACKET::PrepareRows() {
  if (!ColumnsComplete()) return DSERR_NOTSUPPORTED;
  // A full packet is back at the top level once every nested table's
  // parameters are ended; a rows-only packet writes no parameters.
  if (currentLevel_ != 0) {
    if (!rowsOnly_) return DSERR_WRITER_CONVERTERS;
    currentLevel_ = 0;
  }
  if (!convertersBuilt_) {
    if (BuildLevelConverters(levelCount_, levels_, 0, xml_) != DS_OK) return DSERR_WRITER_CONVERTERS;
    convertersBuilt_ = true;
  }
  columnsChecked_ = true;
  return DS_OK;
}

// ---- the buffer ----

DSStatus DSDATAPACKET::EnsureRoom(size_t at, uint64_t need) {
  if (at <= capacity_ && need <= capacity_ - at) return DS_OK;
  const uint64_t required = uint64_t{at} + need;
  if (required > kMaxPacketBytes) return DSERR_NOMEMORY;
  const uint64_t grown = std::min(kMaxPacketBytes, std::max(required, uint64_t{capacity_} * 2));
  uint8_t* data = nullptr;
  if (!ResizeByteArray(array_, static_cast<uint32_t>(grown), false, &data)) {
    // The array keeps its bytes when it cannot grow.
    data_ = AccessByteArray(array_);
    return DSERR_NOMEMORY;
  }
  data_ = data;
  capacity_ = static_cast<size_t>(grown);
  return DS_OK;
}

ByteWriter DSDATAPACKET::WriterAt(size_t at) const { return ByteWriter(data_, capacity_, at); }

void DSDATAPACKET::PatchU16(size_t at, uint16_t value) { WriterAt(at).WriteU16(value); }

uint16_t DSDATAPACKET::ReadU16At(size_t at) const {
  uint16_t value = 0;
  ByteReader in(data_, capacity_);
  if (in.Seek(at)) in.ReadU16(&value);
  return value;
}

size_t DSDATAPACKET::WrittenSize() const {
  if (xml_) return endPos_;
  if (header_.rowCount != 0 || topDatasetParams_ != 0 || columnsWritten_ != 0) return endPos_;
  return columnPos_;
}

// ---- packets ----

DSStatus DSDATAPACKET::BeginPacket(uint32_t version, uint32_t columnCount) {
  // 1. A fresh writer.
  Reset();
  // 2. The version is only checked: every packet is written the same way.
  if (version > kPacketMaxVersion) return DSERR_DATAPACKETMISMATCH;
  // 3-5. The array with its header's room, and the top level.
  DSStatus status = NewPacketArray(columnCount);
  if (status == DS_OK) status = PushLevel(header_.columnCount, 0, 0);
  if (status != DS_OK) {
    Reset();
    return status;
  }
  // 6-7. Columns follow the header; the packet carries metadata.
  columnPos_ = kPacketHeaderSize;
  header_.flags = PKTFLAG_METADATA;
  // 8. The XML document's start instead.
  if (xml_) {
    status = BeginXmlPacket();
    if (status != DS_OK) Reset();
  }
  return status;
}

DSStatus DSDATAPACKET::BeginRowsPacket(uint32_t version, uint32_t columnCount,
                                       const PacketColumnDesc* columns) {
  // 1. Without columns the packet carries rows of the columns written.
  if (columns) {
    Reset();
    if (version > kPacketMaxVersion) return DSERR_DATAPACKETMISMATCH;
  } else if (columnsWritten_ == 0) {
    return DSERR_NOTSUPPORTED;
  }
  // 2-3. The array with its header's room, and the top level for new columns.
  DSStatus status = NewPacketArray(columnCount);
  if (status == DS_OK && columns) status = PushLevel(header_.columnCount, 0, 0);
  if (status != DS_OK) {
    if (columns) Reset();
    return status;
  }
  // 4. Rows follow the header directly; no metadata.
  header_.flags = 0;
  columnPos_ = endPos_ = kPacketHeaderSize;
  rowsOnly_ = true;
  if (xml_) {
    status = BeginXmlPacket();
    if (status != DS_OK) {
      if (columns) Reset();
      return status;
    }
  }
  // 5. The columns the rows carry.
  if (!columns) return DS_OK;
  for (uint32_t i = 0; i < header_.columnCount && status == DS_OK; ++i) status = WriteColumn(&columns[i]);
  return status;
}

DSStatus DSDATAPACKET::FinishPacket(PacketArray* packet) {
  if (!array_) return DSERR_NOTSUPPORTED;
  if (xml_) return FinishXmlPacket(packet);
  DSStatus status = FinishChecks(packet);
  if (status != DS_OK) {
    if (packet) *packet = nullptr;
    FreeArray();
    return status;
  }
  // 2. A packet without rows says where they would begin: at its end.
  if (!rowsBegun_ && endPos_ != 0 && endPos_ <= kMaxFirstRowOffset) {
    header_.firstRowOffset = static_cast<uint16_t>(endPos_);
    header_.flags |= PKTFLAG_ROWSOFFSET;
  }
  // 5. The header written, the array cut to what was written and handed out.
  ByteWriter out = WriterAt(0);
  EncodePacketHeader(out, header_);
  return HandOut(packet, WrittenSize());
}

DSStatus DSDATAPACKET::HandOut(PacketArray* packet, size_t size) {
  uint8_t* none = nullptr;
  if (!ResizeByteArray(array_, static_cast<uint32_t>(size), true, &none)) {
    data_ = nullptr;  // left unlocked
    FreeArray();
    *packet = nullptr;
    return DSERR_NOMEMORY;
  }
  *packet = array_;
  array_ = nullptr;
  data_ = nullptr;
  capacity_ = 0;
  return DS_OK;
}

DSStatus DSDATAPACKET::FinishChecks(PacketArray* packet) {
  // 1. A place for the packet.
  if (!packet) return DSERR_INVALIDPARAM;
  // A packet without rows needs whole metadata all the same.
  if (!columnsChecked_) {
    DSStatus status = PrepareRows();
    if (status != DS_OK) return status;
  }
  // A count of -1 left in place, or a row cut short, is a packet no reader
  // can take.
  for (uint32_t l = 0; l < levelCount_; ++l)
    if (levels_[l]->pendingCountPos != 0) return DSERR_NOTSUPPORTED;
  if (currentLevel_ != 0 || CurrentLevel()->currentColumn != 0) return DSERR_NOTSUPPORTED;
  return DS_OK;
}

DSStatus DSDATAPACKET::GetWrittenSize(uint32_t* length) {
  if (!length) return DSERR_INVALIDPARAM;
  *length = static_cast<uint32_t>(WrittenSize());
  return DS_OK;
}

DSStatus DSDATAPACKET::RestartRows() {
  if (columnsWritten_ == 0) return DSERR_NOTSUPPORTED;
  columnPos_ = paramCountPos_ = datasetCountPos_ = datasetPos_ = endPos_ = 0;
  // The new packet starts with a new row, whatever the last one left.
  currentLevel_ = 0;
  for (uint32_t l = 0; l < levelCount_; ++l) {
    levels_[l]->currentColumn = 0;
    levels_[l]->rowsRemaining = 0;
    levels_[l]->pendingCountPos = 0;
  }
  DSStatus status = BeginRowsPacket(0, columnsWritten_, nullptr);
  topDatasetParams_ = 0;
  topRowsWritten_ = 0;
  return status;
}

DSStatus DSDATAPACKET::CountColumns(uint32_t* count) {
  if (!count) return DSERR_INVALIDPARAM;
  *count = columnsWritten_;
  return DS_OK;
}

DSStatus DSDATAPACKET::CopyColumns(PacketColumnDesc* columns) {
  if (!columns) return DSERR_INVALIDPARAM;
  for (uint32_t i = 1; i <= allColumns_.Count(); ++i)
    std::memcpy(&columns[i - 1], &allColumns_.ItemAt(i)->desc, sizeof(PacketColumnDesc));
  return DS_OK;
}

DSStatus DSDATAPACKET::GetErrorText(DSStatus status, char* text) { return PacketErrorText(status, text); }

DSStatus DSDATAPACKET::SetStreamFormat(uint32_t mode) {
  // A packet keeps the form it was begun in: half of each is no packet, and
  // the room kept for the declaration is that of the mode it was begun in.
  if (array_ && mode != static_cast<uint32_t>(GetStreamFormat())) return DSERR_NOTSUPPORTED;
  // The binary form has no context; any other mode writes XML.
  // Codecs made for the other form are made again for the next rows.
  if (mode == kStreamFormatBinary) {
    if (xml_) convertersBuilt_ = false;
    delete xml_;
    xml_ = nullptr;
    return DS_OK;
  }
  if (!xml_) {
    auto* made = new (kNoThrow) DSXmlContext();
    if (!made || made->Setup(0, 0, false, static_cast<int32_t>(mode)) != DS_OK) {
      delete made;
      return DSERR_NOMEMORY;
    }
    xml_ = made;
    convertersBuilt_ = false;
  }
  xml_->SetMode(static_cast<int32_t>(mode));
  return DS_OK;
}

DSStatus DSDATAPACKET::GetStreamFormat() { return xml_ ? xml_->Mode() : kStreamFormatBinary; }
