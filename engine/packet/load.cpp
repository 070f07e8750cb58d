// Loading a dataset from packets: the first packet brings the metadata
// (columns, their parameters, the dataset's parameters) and rows; further
// packets bring rows for the same columns through the reader the dataset
// keeps. The definition state runs -1 (fresh) -> 1 (reader in use) while
// packets are announced -> 0 (reader kept) after the last, and back to 1
// when a later packet takes the kept reader into use again.
#include "engine/packet/load.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/dsarray.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"
#include "engine/packet/columnlist.h"
#include "engine/packet/dsextract.h"
#include "engine/packet/flatten.h"
#include "engine/packet/typemap.h"

namespace {
// BASEPROP_STREAM_FORMAT of a dataset read from an XML document.
constexpr uint32_t kStreamFormatXml = 5;
// Every column of a packet takes at least a name byte, one name character,
// a type word, attributes and a parameter count.
constexpr uint32_t kMinColumnBytes = 10;
// The nested-dataset field's units1 once its detail holds the columns.
constexpr int32_t kNestedUnits = 1;
// The largest record a packet may declare, its detail levels' records
// counted with it. Every record slot holds a whole
// record and the store reserves slots a hundred at a time, so a layout
// beyond this (an array of thousands of wide elements takes a few bytes of
// metadata) would claim gigabytes before its first row is read. No table
// of real data comes near it: memos and blobs take 4 bytes of a record.
constexpr uint32_t kMaxLoadedRecordBytes = 1u << 20;
// Index entries reserved beyond the loaded records: the sentinels and a few
// inserts before the first growth.
constexpr uint32_t kIndexSpareEntries = 10;

// A record of this level and of every detail level below it, read before
// it: each level's store reserves slots a hundred at a time, so a chain of
// wide levels would claim what one record too large would.
uint64_t TreeRecordBytes(const DSBASE& base) {
  uint64_t bytes = base.recordSize;
  for (uint32_t i = 1; base.links && i <= base.links->Count(); ++i)
    if (const DSBASE* detail = base.links->LinkAt(i)->detail) bytes += TreeRecordBytes(*detail);
  return bytes;
}

// Container units the expansion cannot take from a packet: a units2 set by
// a DECIMALS parameter on an ADT or array, an array without elements.
bool HasBadContainerUnits(const FieldDescriptor& d) {
  if (d.fieldType != fldADT && d.fieldType != fldARRAY) return false;
  return d.units2 != 0 || d.units1 <= 0;
}

// The flattened entries the reader makes of the level's columns.
DSStatus CountEntries(const DSColumnList& columns, uint32_t* entries) {
  std::vector<FlatSpan> spans;
  if (TryGrow([&] { spans.resize(columns.Count()); })) return DSERR_NOMEMORY;
  return CountFlatColumns(columns.Count(), columns.Items(), spans.data(), entries);
}
}  // namespace

ValueBuffer::~ValueBuffer() { std::free(data_); }

uint8_t* ValueBuffer::Reserve(size_t size) {
  if (size == 0) size = 1;
  if (size <= capacity_) return data_;
  // Geometric, so that values of rising sizes cost few allocations; the old
  // bytes are not needed, and the size alone is tried when twice fails.
  const size_t doubled = capacity_ <= SIZE_MAX / 2 ? capacity_ * 2 : SIZE_MAX;
  std::free(data_);
  capacity_ = doubled > size ? doubled : size;
  data_ = static_cast<uint8_t*>(TryMalloc(capacity_));
  if (!data_ && capacity_ != size) data_ = static_cast<uint8_t*>(TryMalloc(capacity_ = size));
  if (!data_) capacity_ = 0;
  return data_;
}

DSStatus CheckPacketArray(PacketArray packet, uint32_t* size) {
  if (!packet) return DSERR_NOTSUPPORTED;
  if (packet->cDims != 1 || packet->cbElements != 1) return DSERR_DATAPACKETMISMATCH;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(packet, &data))) return DSERR_DATAPACKETMISMATCH;
  const uint32_t bytes = packet->rgsabound[0].cElements;
  SafeArrayUnaccessData(packet);
  if (!data && bytes) return DSERR_DATAPACKETMISMATCH;
  if (size) *size = bytes;
  return DS_OK;
}

namespace {
// After the last packet the reader is kept for packets appended later.
void KeepReader(DSBASE& base) {
  if (base.keptReader && base.keptReader != base.readerInUse) base.keptReader->Release();
  base.keptReader = base.readerInUse;
  base.readerInUse = nullptr;
  base.defineState = DEFSTATE_DEFINED;
}

// Step 4: a further packet's rows through the reader in use.
DSStatus AppendRows(DSBASE& base, PacketArray packet, uint32_t size, BOOL last) {
  // 1. A loaded dataset takes its kept reader back.
  if (base.defineState == DEFSTATE_DEFINED && !base.readerInUse && base.keptReader) {
    base.readerInUse = base.keptReader;
    base.keptReader = nullptr;
    base.defineState = DEFSTATE_APPENDING;
  }
  // 2-3. Rows need a reader; they are stored without logging.
  DSEXTRACT* reader = base.readerInUse;
  if (!reader) return DSERR_CANNOTAPPEND;
  base.noLog = 1;
  // 4. The packet's rows, when it has any.
  if (packet) {
    base.packetBytes = size;
    DSStatus status = reader->OpenRows(packet);
    if (status) return status;
    const uint32_t flags = reader->PacketFlags();
    const uint32_t rows = reader->RowCount();
    // An XML document announces no rows and no offset: the reader stands at
    // its ROWDATA, and its rows are read to their end.
    const bool xml = reader->GetStreamFormat() != 0;
    if (!xml && (flags & PKTFLAG_ROWSOFFSET) && rows == 0) return DS_OK;  // nothing to read
    if (!xml && (flags & PKTFLAG_METADATA) && !(flags & PKTFLAG_ROWSOFFSET) && rows != 0)
      return DSERR_DATAPACKETMISMATCH;
    status = base.ReadRows(reader, rows, 0, TRUE, nullptr);
    // Rows refused by the dataset leave the rest unread: the reader must not
    // keep the caller's array beyond this call.
    reader->LetGoOfPacket();
    if (status) return status;
  }
  // 5. The last packet gives the reader back to keep.
  if (last) KeepReader(base);
  return DS_OK;
}

// Every ordinary index of `base` and of its details sized once for the
// records the rebuild will put in it, instead of growing entry by entry. The
// room is not observable, only the copies it saves; a reservation that fails
// leaves the rebuild to grow as it would have.
void ReserveIndexRoom(DSBASE& base) {
  // A delta's indexes take every slot, the others the live records.
  const uint32_t records = base.isDelta ? base.nextRecordNo - 1 : base.liveCount;
  DSIDX* index = base.firstIndex;
  for (uint32_t i = 0; records && index && i < base.indexCount; ++i, index = index->next)
    if (index->kind == IDXKIND_ORDINARY) index->GrowEntries(records + kIndexSpareEntries);
  for (uint32_t i = 1; base.links && i <= base.links->Count(); ++i)
    if (DSBASE* detail = base.links->LinkAt(i)->detail) ReserveIndexRoom(*detail);
}

// Steps 3 to 8 of LoadPacket, on the opened reader.
DSStatus LoadOpenedPacket(DSBASE& base, DSEXTRACT* reader) {
  // 3. The first packet must describe its columns.
  if (!(reader->PacketFlags() & PKTFLAG_METADATA)) return DSERR_NOMETADATA;
  // 4. Before the metadata: the layout depends on it.
  base.streamFormat = reader->GetStreamFormat() != 0 ? kStreamFormatXml : 0;
  // 5. The columns and parameters, then a work buffer of the new size.
  DSStatus status = base.ReadMetadata(reader, reader->HeaderColumnCount());
  if (status) return status;
  std::free(base.workBuffer);
  base.workBuffer = static_cast<uint8_t*>(TryCalloc(base.recordSize ? base.recordSize : 1, 1));
  if (!base.workBuffer) return DSERR_NOMEMORY;
  // 6. The rows, and the log they came with checked.
  status = base.ReadRows(reader, reader->RowCount(), 0, FALSE, &base.liveCount);
  // The saved change log must name the records that came with it.
  if (!status) status = base.CheckLoadedChangeLog();
  // 7-8. Every index built, then the change index.
  if (!status) {
    ReserveIndexRoom(base);
    status = base.RebuildIndexes(TRUE);
  }
  if (!status) status = base.CreateChangeIndex(TRUE);
  return status;
}
}  // namespace

DSStatus DSBASE::AppendPacket(PacketArray packet, BOOL last) {
  // 1. The logging setting, put back at the end.
  const int32_t savedNoLog = noLog;
  CriticalSectionGuard guard(Lock());
  // 2. The packet's size; no packet ends the loading.
  DSStatus status = DS_OK;
  uint32_t size = 0;
  if (packet) status = CheckPacketArray(packet, &size);
  else last = TRUE;
  if (status) return status;
  // A nested detail's rows come with its master's packets.
  if (master) return DSERR_NOTSUPPORTED;
  if (defineState == DEFSTATE_UNDEFINED) {
    // 3. The work buffer is made once the layout is known (LoadPacket).
    packetBytes = size;
    status = LoadPacket(packet);
    if (!status && last) KeepReader(*this);
  } else {
    // 4. A defined dataset appends the packet's rows.
    status = AppendRows(*this, packet, size, last);
  }
  // 5. A DATASET_DELTA parameter does not outlast the call.
  noLog = savedNoLog;
  packetBytes = 0;
  return status;
}

DSStatus DSBASE::LoadPacket(PacketArray packet) {
  // 1. The packet's size.
  uint32_t size = 0;
  DSStatus status = CheckPacketArray(packet, &size);
  if (status) return status;
  // 2. A first packet is loaded once.
  if (readerInUse || defineState != DEFSTATE_UNDEFINED) return DSERR_NOTSUPPORTED;
  auto* reader = new (kNoThrow) DSEXTRACT();
  if (!reader) return DSERR_NOMEMORY;
  reader->AddRef();
  readerInUse = reader;
  defineState = DEFSTATE_APPENDING;
  if (packetBytes == 0) packetBytes = size;
  status = reader->OpenPacket(packet);
  // 3-8. The metadata, rows and indexes.
  if (!status) status = LoadOpenedPacket(*this, reader);
  // 9. Whatever the packet built goes, reader included: the dataset is as
  // fresh as before and may be given another first packet.
  if (status) {
    const uint32_t bytes = packetBytes;
    FreeAll();
    packetBytes = bytes;
  }
  return status;
}

DSStatus DSBASE::ReadMetadata(DSEXTRACT* reader, uint32_t columnCount) {
  // 1-2. The columns, then the layout, within what a load may take.
  DSStatus status = ReadColumns(reader, columnCount);
  if (!status) status = ComputeLayout();
  if (!status && TreeRecordBytes(*this) > kMaxLoadedRecordBytes) status = DSERR_NOMEMORY;
  if (status) return status;
  // 3. The nested details bound to their fields.
  if (links) links->BindNestedFields();
  // 4. Every field read is a defined field.
  definedFieldCount = fieldCount;
  // 5. Record-number order until a DEFAULT_ORDER parameter gives keys.
  if (!defaultIndex) {
    IndexDescriptor order{};
    std::strcpy(order.name, kDefaultOrderName);
    status = DefineIndex(&order);
    if (!status) status = FindIndexByName(kDefaultOrderName, &defaultIndex);
    if (status) return status;
  }
  // 6-7. The dataset's parameters, their field numbers made current.
  status = ReadParams(reader, 0, nullptr);
  if (!status) status = RenumberParamFields();
  if (status) return status;
  // 8. Only the top level carries DATASET_DELTA.
  if (!master && isDelta) SetDeltaFlag(1);
  return DS_OK;
}

DSStatus DSBASE::ReadColumns(DSEXTRACT* reader, uint32_t columnCount) {
  // 1. A count from the packet sizes nothing beyond what its bytes can hold.
  const uint32_t most = packetBytes / kMinColumnBytes + 1;
  DSDescList descriptors(columnCount < most ? columnCount : most);
  DSColumnList columns;
  // 2. Each column with its parameters; a nested one brings its detail.
  DSStatus status = DS_OK;
  uint32_t read = 0;
  for (;;) {
    PacketColumnDesc column{};
    status = reader->ReadColumn(&column);
    if (status) break;
    FieldDescriptor d;
    status = FieldFromPacketColumn(column, &d);
    if (!status) status = ReadParams(reader, read + 1, &d);
    if (!status && d.fieldType == fldTABLE) {
      status = CreateDetailBase(reader, read + 1, &d);
      d.units1 = kNestedUnits;
    }
    if (!status) status = descriptors.AppendItem(&d, nullptr);
    if (!status) status = columns.Append(column);
    if (status) return status;
    ++read;
  }
  // 3. The columns ended well; arrays expanded into their elements.
  if (status != DSERR_EOF) return status;
  if (read == 0) return DSERR_DATAPACKETMISMATCH;
  for (uint32_t i = 1; i <= read; ++i)
    if (HasBadContainerUnits(*descriptors.DescriptorAt(i))) return DSERR_DATAPACKETMISMATCH;
  status = ExpandArrayFields(descriptors.DescriptorAt(1), read);
  if (status == DSERR_INVALIDPARAM) return DSERR_DATAPACKETMISMATCH;
  if (status) return status;
  clientFieldCount = read;
  // The reader hands over one value per flattened entry: they must be the
  // fields, or every later value would land in the wrong field.
  uint32_t entries = 0;
  status = CountEntries(columns, &entries);
  if (!status && entries != fieldCount) status = DSERR_DATAPACKETMISMATCH;
  return status;
}

DSStatus DSBASE::ReadParams(DSEXTRACT* reader, uint32_t fieldNo, FieldDescriptor* field) {
  uint8_t local[kLocalValueBytes];
  ValueBuffer grown;
  char paramName[kParamNameBuffer];
  // 1. Until the parameters end.
  for (;;) {
    uint32_t size = 0;
    // The list's end; a parameter that cannot be measured (memory short, a
    // type no codec reads) fails the load: taken for the end, it would be
    // read as what follows it.
    DSStatus peeked = reader->PeekParamSize(&size);
    if (peeked == DSERR_EOF) return DS_OK;
    if (peeked) return peeked;
    // 3. A buffer of the value's size.
    uint8_t* buffer = local;
    uint32_t length = kLocalValueBytes;
    if (size >= kLocalValueBytes) {
      buffer = grown.Reserve(size);
      if (!buffer) return DSERR_NOMEMORY;
      length = size;
    }
    uint32_t typeWord = 0;
    DSStatus status = reader->ReadParam(paramName, &typeWord, &length, buffer);
    if (status) return status;
    // 2. An empty value is skipped.
    if (length == 0) continue;
    // 4. Kept by the field or by the dataset.
    if (fieldNo != 0) status = AddFieldParam(fieldNo, paramName, typeWord, length, buffer, field);
    else status = AddOptionalParam(0, paramName, typeWord, length, buffer);
    if (status) return status;
  }
}

DSStatus DSBASE::CreateDetailBase(DSEXTRACT* reader, uint32_t, FieldDescriptor* field) {
  // 1. A new dataset, with one reference.
  auto* detail = new (kNoThrow) DSBASE();
  if (!detail) return DSERR_NOMEMORY;
  detail->AddRef();
  // 2. The layout of the detail depends on it, as the master's does.
  detail->streamFormat = streamFormat;
  detail->packetBytes = packetBytes;
  // 3. The detail's columns and its dataset parameters follow the column.
  DSStatus status = detail->ReadMetadata(reader, static_cast<uint32_t>(field->units1));
  detail->packetBytes = 0;
  // Made before the attach: once attached, the link list holds the detail's
  // only reference, and a failure here must not free it under the list.
  if (!status && !detail->workBuffer) {
    detail->workBuffer = static_cast<uint8_t*>(TryCalloc(detail->recordSize ? detail->recordSize : 1, 1));
    if (!detail->workBuffer) status = DSERR_NOMEMORY;
  }
  // 4. The nested field is bound once the master's columns are all read.
  if (!status) status = AttachDetail(detail, 0);
  // 5. A failure frees the detail.
  if (status) {
    detail->Release();
    return status;
  }
  // The detail's fields come from its master's packet: it is never given
  // a packet or fields of its own.
  detail->defineState = DEFSTATE_DEFINED;
  return DS_OK;
}

DSStatus DSBASE::SetDeltaFlag(int32_t flag) {
  isDelta = flag;
  for (uint32_t i = 1; links && i <= links->Count(); ++i)
    if (DSBASE* detail = links->LinkAt(i)->detail) detail->SetDeltaFlag(flag);
  return DS_OK;
}

void DSBASE::ReleaseReaders() {
  if (readerInUse) readerInUse->Release();
  if (keptReader && keptReader != readerInUse) keptReader->Release();
  readerInUse = nullptr;
  keptReader = nullptr;
}
