// Saving a dataset as a packet: the writer, the columns of each level with
// their parameters and the dataset parameters. The rows are in saverows.cpp.
#include "engine/packet/save.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"
#include "engine/packet/dsdatapacket.h"
#include "engine/packet/format.h"
#include "engine/packet/optparams.h"
#include "engine/packet/typemap.h"

namespace {
// The packet version the dataset writes.
constexpr uint32_t kSaveVersion = 3;
// CHANGE_LOG carries three words per entry.
constexpr uint32_t kWordsPerLogEntry = 3;
// Element widths of a repeated parameter.
constexpr uint32_t kNarrowElement = 2;
constexpr uint32_t kWideElement = 4;
// The u16 length in front of a SUBTYPE value, and its NUL.
constexpr uint32_t kSubtypeOverhead = 3;
constexpr uint32_t kAttributeMask = 0xFFFFu;

bool HasEntries(const DSChangeLog* log) { return log && log->Count() != 0; }

// The link column of a nested detail is written only with its change log.
bool SkipsLinkColumn(const DSBASE& base, const FieldDescriptor& f) {
  if (!base.master) return false;
  // Only the detail's own link field: another column marked as a link field
  // is data like any other (the column count leaves out just one).
  const bool isLink = base.linkFieldNo != 0 && f.fieldNo == static_cast<int32_t>(base.linkFieldNo);
  return isLink && !HasEntries(base.changeLog);
}

// Fields the client added as calculated travel with the client, not the packet.
bool SkipsColumn(const DSBASE& base, const FieldDescriptor& f) {
  if (f.calcKind == DSBASE::kCalcKindAdded && !(f.attributes & FIELDATTR_LINKFIELD)) return true;
  return SkipsLinkColumn(base, f);
}

// The collapsed field list (each array once), as the columns go out.
DSStatus CollapsedFields(DSBASE& base, std::vector<FieldDescriptor>* out) {
  if (TryGrow([&] { out->resize(base.fieldCount); })) return DSERR_NOMEMORY;
  const int32_t clientFlag = base.clientFields;
  base.clientFields = 1;
  base.GetFieldDescriptors(out->data());
  base.clientFields = clientFlag;
  const uint32_t collapsed = base.clientFieldCount != 0 ? base.clientFieldCount : base.fieldCount;
  out->resize(collapsed < base.fieldCount ? collapsed : base.fieldCount);
  return DS_OK;
}

// The detail of a nested column, or null when the link list has none.
DSBASE* DetailOfField(const DSBASE& base, const FieldDescriptor& f) {
  const DetailLink* link = base.links ? base.links->LinkOfField(f.fieldNo) : nullptr;
  return link ? link->detail : nullptr;
}

DSStatus WriteU16Param(DSDATAPACKET* writer, const char* name, uint32_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  return writer->WriteParam(FALSE, name, kUInt16ParamWord, sizeof v, &v);
}

// A repeated parameter of the dataset from 32-bit values.
DSStatus WriteArrayParam(DSDATAPACKET* writer, const char* name, const std::vector<uint32_t>& values,
                         int32_t elementType) {
  const uint32_t count = static_cast<uint32_t>(values.size());
  uint32_t size = 0;
  uint32_t typeWord = static_cast<uint32_t>(elementType);
  EncodeParamArray(count, values.data(), &typeWord, nullptr, &size);
  std::vector<uint8_t> buffer;
  if (TryGrow([&] { buffer.resize(size); })) return DSERR_NOMEMORY;
  typeWord = static_cast<uint32_t>(elementType);
  DSStatus status = EncodeParamArray(count, values.data(), &typeWord, buffer.data(), &size);
  if (status) return status;
  return writer->WriteParam(TRUE, name, typeWord, size, buffer.data());
}

// The key list of an index: field numbers with the order flags when asked.
std::vector<uint32_t> KeyList(const IndexDescriptor& d, bool withFlags) {
  std::vector<uint32_t> keys;
  const int32_t n = d.fieldCount < 0 ? 0 : (d.fieldCount > kMaxKeyFields ? kMaxKeyFields : d.fieldCount);
  for (int32_t k = 0; k < n; ++k) {
    uint32_t key = static_cast<uint32_t>(d.fields[k]) & ~(kKeyDescending | kKeyCaseInsensitive);
    if (withFlags && d.descending[k]) key |= kKeyDescending;
    if (withFlags && d.caseInsensitive[k]) key |= kKeyCaseInsensitive;
    keys.push_back(key);
  }
  return keys;
}

DSStatus WriteKeyParams(DSBASE& base, DSDATAPACKET* writer) {
  const IndexDescriptor& d = base.defaultIndex->descriptor;
  DSStatus status = DS_OK;
  const DSStatus grown = TryGrow([&] {
    status = WriteArrayParam(writer, "DEFAULT_ORDER", KeyList(d, true), fldUINT16);
    if (!status && (d.unique == 1 || d.unique == 2))
      status = WriteArrayParam(writer, d.unique == 1 ? "UNIQUE_KEY" : "PRIMARY_KEY", KeyList(d, false),
                               fldUINT16);
  });
  return grown ? grown : status;
}

// MD_FIELDLINKS of a link with link fields: the nested field, the
// master's link fields, the detail's.
DSStatus WriteFieldLinksParam(const DetailLink& link, DSDATAPACKET* writer) {
  const uint32_t n = link.linkFieldCount;
  if (n == 0 || !link.detail) return DS_OK;
  std::vector<uint32_t> values;
  const DSStatus grown = TryGrow([&] {
    values.push_back(link.nestedField);
    for (uint32_t i = 0; i < n && i < kMaxKeyFields; ++i) values.push_back(link.masterLinkFields[i]);
    for (uint32_t i = 0; i < n && i < kMaxKeyFields; ++i) values.push_back(link.detail->linkFields[i]);
  });
  if (grown) return grown;
  return WriteArrayParam(writer, "MD_FIELDLINKS", values, fldINT16);
}

DSStatus WriteChangeLogParam(const DSChangeLog& log, DSDATAPACKET* writer) {
  std::vector<uint32_t> words;
  if (TryGrow([&] { words.reserve(static_cast<size_t>(log.Count()) * kWordsPerLogEntry); }))
    return DSERR_NOMEMORY;
  for (uint32_t i = 0; i < log.Count(); ++i) {
    const ChangeLogEntry e = log.EntryAt(i);
    words.push_back(e.record);
    words.push_back(e.original);
    words.push_back(e.action);
  }
  return WriteArrayParam(writer, "CHANGE_LOG", words, fldUINT32);
}
}  // namespace

void PacketColumnOfField(const FieldDescriptor& field, uint32_t nestedColumns, PacketColumnDesc* column) {
  std::memset(column, 0, sizeof *column);
  std::memcpy(column->name, field.name, strnlen(field.name, kMaxFieldName));
  const int32_t units = field.fieldType == fldTABLE ? static_cast<int32_t>(nestedColumns) : field.units1;
  column->typeWord = TypeWordOfFieldType(field.fieldType, field.length, units);
  column->attributes = static_cast<uint16_t>(static_cast<uint32_t>(field.attributes) & kAttributeMask);
}

DSStatus EncodeParamArray(uint32_t count, const uint32_t* values, uint32_t* fieldType, uint8_t* buffer,
                          uint32_t* size) {
  const int32_t type = static_cast<int32_t>(*fieldType);
  const uint32_t width = (type == fldINT16 || type == fldUINT16) ? kNarrowElement : kWideElement;
  const uint64_t needed = kCountBytes + static_cast<uint64_t>(count) * width;
  if (needed > UINT32_MAX) return DSERR_NOTSUPPORTED;
  const uint32_t have = *size;
  *size = static_cast<uint32_t>(needed);
  if (!buffer || have < needed) return DSERR_NOTSUPPORTED;
  std::memcpy(buffer, &count, kCountBytes);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(buffer + kCountBytes + i * width, &values[i], width);
  const uint32_t typeClass = (type == fldINT16 || type == fldINT32) ? TC_INT : TC_UINT;
  *fieldType = MakeTypeWord(typeClass, width, TW_REPEATED);
  return DS_OK;
}

DSStatus DSOptParamList::WriteParams(const DSOptParamList* list, DSDATAPACKET* writer, uint32_t fieldNo, uint32_t* count) {
  if (count) *count = 0;
  if (!list) return DS_OK;
  std::vector<uint8_t> prefixed;
  for (uint32_t i = 0; i < list->Count(); ++i) {
    const OptParamItem& item = list->ItemAt(i);
    if (item.fieldNo != fieldNo) continue;
    const void* value = item.value;
    uint32_t length = item.length;
    if (IsVaryingType(item.typeWord)) {
      // The writer takes a varying value with its own length in front.
      const uint32_t prefix = TypeWidth(item.typeWord);
      if (prefix == 0 || prefix > sizeof(uint32_t) || length > UINT32_MAX - prefix) return DSERR_NOTSUPPORTED;
      if (TryGrow([&] { prefixed.assign(prefix + length, 0); })) return DSERR_NOMEMORY;
      std::memcpy(prefixed.data(), &length, prefix);  // little-endian, cut to the prefix
      if (length) std::memcpy(prefixed.data() + prefix, item.value, length);
      value = prefixed.data();
      length += prefix;
    }
    DSStatus status = writer->WriteParam(fieldNo == 0, item.name, item.typeWord, length, value);
    if (status) return status;
    if (count) ++*count;
  }
  return DS_OK;
}

DSStatus CountPacketColumns(DSBASE& base, uint32_t* count) {
  *count = 0;
  std::vector<FieldDescriptor> fields;
  DSStatus status = CollapsedFields(base, &fields);
  if (status) return status;
  for (const FieldDescriptor& f : fields) {
    if (SkipsColumn(base, f)) continue;
    // A nested column's columns come from its detail.
    if (f.fieldType == fldTABLE && !DetailOfField(base, f)) return DSERR_NOTSUPPORTED;
    ++*count;
  }
  // Every detail's columns follow its nested column in the packet.
  if (base.links) *count += base.links->CountPacketFields(TRUE);
  return DS_OK;
}

DSStatus DSBASE::CreateWriter(DSDATAPACKET** writer, BOOL rowsOnly) {
  DSBASE& base = *this;
  *writer = nullptr;
  // 1. A writer, for as many columns as the packet holds.
  uint32_t columns = 0;
  DSStatus status = CountPacketColumns(base, &columns);
  if (status) return status;
  if (columns == 0) return DSERR_NOTSUPPORTED;
  auto* w = new (kNoThrow) DSDATAPACKET();
  if (!w) return DSERR_NOMEMORY;
  w->AddRef();
  if (!rowsOnly) {
    // 2. A full packet in the dataset's stream format.
    status = w->SetStreamFormat(base.streamFormat);
    if (!status) status = w->BeginPacket(kSaveVersion, columns);
  } else {
    // 3. Always binary: no stream format is set.
    std::vector<FieldDescriptor> fields;
    std::vector<PacketColumnDesc> descriptors;
    status = CollapsedFields(base, &fields);
    if (!status) status = TryGrow([&] { descriptors.resize(fields.size()); });
    // The columns announced are the ones the rows carry: a client's
    // calculated field is in neither.
    uint32_t announced = 0;
    for (size_t i = 0; !status && i < fields.size(); ++i)
      if (!SkipsColumn(base, fields[i])) PacketColumnOfField(fields[i], 0, &descriptors[announced++]);
    if (!status) status = w->BeginRowsPacket(kSaveVersion, announced, descriptors.data());
  }
  // 4. A failure frees the writer.
  if (status) {
    w->Release();
    return status;
  }
  *writer = w;
  return DS_OK;
}

DSStatus DSBASE::WriteColumns(DSDATAPACKET* writer) {
  DSBASE& base = *this;
  std::vector<FieldDescriptor> fields;
  DSStatus status = CollapsedFields(base, &fields);
  for (size_t i = 0; !status && i < fields.size(); ++i) {
    const FieldDescriptor& f = fields[i];
    if (SkipsColumn(base, f)) continue;
    // 1. A nested column needs its detail (step 5), and counts its columns.
    DSBASE* detail = nullptr;
    uint32_t detailColumns = 0;
    if (f.fieldType == fldTABLE) {
      detail = DetailOfField(base, f);
      if (!detail) return DSERR_NOTSUPPORTED;
      status = CountPacketColumns(*detail, &detailColumns);
      if (status) return status;
    }
    PacketColumnDesc column;
    PacketColumnOfField(f, detailColumns, &column);
    // 2-4. The column, its field's parameters and its stored ones.
    status = writer->WriteColumn(&column);
    if (!status) status = WriteFieldParams(f, writer);
    if (!status) status = DSOptParamList::WriteParams(base.optParams, writer, static_cast<uint32_t>(f.fieldNo), nullptr);
    // 5. The detail's level follows its column.
    if (!status && detail) status = detail->WriteColumns(writer);
    if (!status && detail) status = detail->WriteDatasetParams(writer);
  }
  return status;
}

DSStatus WriteFieldParams(const FieldDescriptor& f, DSDATAPACKET* writer) {
  DSStatus status = DS_OK;
  // 1. SUBTYPE, by name.
  if (f.subtype != 0) {
    const SubtypeEntry* entry = SubtypeEntryOfCode(f.subtype);
    if (entry && entry->code != fldstUNKNOWN) {
      const uint32_t n = static_cast<uint32_t>(strnlen(entry->name, sizeof entry->name));
      uint8_t value[sizeof entry->name + kSubtypeOverhead] = {};
      const uint16_t prefixed = static_cast<uint16_t>(n + 1);
      std::memcpy(value, &prefixed, sizeof prefixed);
      std::memcpy(value + sizeof prefixed, entry->name, n);
      status = writer->WriteParam(FALSE, "SUBTYPE", kSubtypeParamWord, n + kSubtypeOverhead, value);
    }
  }
  // 2. DECIMALS of a field that is no container.
  if (!status && f.units2 != 0 && f.fieldType != fldADT && f.fieldType != fldARRAY)
    status = WriteU16Param(writer, "DECIMALS", static_cast<uint32_t>(f.units2));
  // 3. WIDTH of a field whose size units1 gives. An XML document knows a
  // blob without subtype from fixed bytes only by its missing width: with
  // one it would load as bytes of that width, its values cut to it.
  const bool plainXmlBlob = f.fieldType == fldBLOB && f.subtype == 0 && writer->GetStreamFormat() != 0;
  const bool sized = f.fieldType == fldZSTRING || f.fieldType == fldVARBYTES || f.fieldType == fldUNICODE ||
                     (f.fieldType == fldBLOB && !plainXmlBlob) || f.fieldType == fldFMTBCD || f.fieldType == fldBCD;
  if (!status && f.units1 != 0 && sized) status = WriteU16Param(writer, "WIDTH", static_cast<uint32_t>(f.units1));
  // 4. CALCULATED, except on a link field.
  if (!status && f.calcKind != 0 && !(f.attributes & FIELDATTR_LINKFIELD))
    status = WriteU16Param(writer, "CALCULATED", 1);
  return status;
}

DSStatus DSBASE::WriteDatasetParams(DSDATAPACKET* writer) {
  DSBASE& base = *this;
  DSStatus status = DS_OK;
  if (!base.isDelta) {
    // 1. The keys of a redefined default order.
    if (base.defaultIndex && base.defaultOrderRedefined) status = WriteKeyParams(base, writer);
    // 2. The change log, when it holds entries.
    if (!status && HasEntries(base.changeLog)) status = WriteChangeLogParam(*base.changeLog, writer);
    // 3. The next autoincrement value.
    if (!status && base.autoIncField != 0) {
      const int32_t next = base.nextAutoInc;
      status = writer->WriteParam(TRUE, "AUTOINCVALUE", kAutoIncParamWord, sizeof next, &next);
    }
    // 4. Each link's field links.
    for (uint32_t i = 1; !status && base.links && i <= base.links->Count(); ++i)
      status = WriteFieldLinksParam(*base.links->LinkAt(i), writer);
  }
  if (status) return status;
  // 6. The stored dataset parameters.
  uint32_t stored = 0;
  status = DSOptParamList::WriteParams(base.optParams, writer, 0, &stored);
  // 7. An empty parameter ends a detail's list, or a list with none.
  if (!status && (base.master || stored == 0)) status = writer->WriteParam(TRUE, nullptr, 0, 0, nullptr);
  return status;
}

DSStatus DSBASE::WritePacket(PacketArray* packet) {
  if (!packet) return DSERR_INVALIDPARAM;
  *packet = nullptr;
  // 1. Under the lock, a dataset with fields.
  CriticalSectionGuard guard(Lock());
  if (!fields || fieldCount == 0) return DSERR_DATAPACKETMISMATCH;
  // 2. A writer for a full or a rows-only packet.
  DSDATAPACKET* writer = nullptr;
  const BOOL rowsOnly = writerMode != 0;
  // A rows-only packet announces one level of columns; nested rows would be
  // written against columns it never announced.
  if (rowsOnly && links) return DSERR_NOTSUPPORTED;
  DSStatus status = CreateWriter(&writer, rowsOnly);
  if (status) return status;
  // 3. Columns and parameters; without a log the rows are written as shown.
  BOOL view = TRUE;
  if (!rowsOnly) {
    status = WriteColumns(writer);
    if (!status) status = WriteDatasetParams(writer);
    view = HasEntries(changeLog) ? FALSE : TRUE;
  }
  // 4. The rows: in the default order when shown, else every slot.
  if (!status) {
    if (view && defaultIndex && defaultIndex->entryCount != 0) {
      std::vector<uint32_t> order;
      status = TryGrow([&] { order.resize(defaultIndex->entryCount); });
      for (uint32_t p = 1; !status && p <= order.size(); ++p) order[p - 1] = defaultIndex->RecordAt(p);
      if (!status) status = WriteRows(writer, static_cast<uint32_t>(order.size()), 0, view, order.data());
    } else {
      status = WriteRows(writer, nextRecordNo - 1, 0, view, nullptr);
    }
  }
  // The grouped detail rows served this save only.
  ForgetSaveGroups(links);
  // 5. The writer frees an array it did not hand out.
  if (!status) status = writer->FinishPacket(packet);
  if (status) *packet = nullptr;
  writer->Release();
  // 6. The status of the first failure.
  return status;
}
