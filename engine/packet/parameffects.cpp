#include "engine/packet/parameffects.h"

#include <cstring>
#include <new>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxchg.h"
#include "engine/core/dsidxfiltlist.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"
#include "engine/packet/bytes.h"
#include "engine/packet/format.h"
#include "engine/packet/optparams.h"
#include "platform/nls.h"

namespace {
// Key list elements: a field number with these flag bits. Only the low 16
// bits of an element count: the XML form reads "-32767" (descending field 1)
// as the sign-extended word 0xFFFF8001.
constexpr uint32_t kKeyDescending = 0x8000;
constexpr uint32_t kKeyCaseInsensitive = 0x4000;
constexpr uint32_t kElementBits = 0xFFFF;
// Bytes of a wide key element, and the width that makes them narrow.
constexpr uint32_t kWideElement = 4;
constexpr uint32_t kNarrowElementWidth = 2;
// A saved change log is an array of 32-bit words, three per entry.
constexpr uint32_t kChangeLogWidth = 4;
constexpr uint32_t kWordsPerLogEntry = sizeof(ChangeLogEntry) / sizeof(uint32_t);
constexpr uint32_t kLogActionMask = 0xFF;
// The uniqueness an index takes from each key name.
constexpr int32_t kUniqueIndex = 1;
constexpr int32_t kPrimaryKeyIndex = 2;
// MD_SEMANTICS bits and the link flags they set.
constexpr uint32_t kSemanticsCascadeDeletes = 0x1;
constexpr uint32_t kSemanticsCascadeUpdates = 0x2;
constexpr uint32_t kSemanticsNoMasterNeeded = 0x4;

// A parameter whose effect the dataset refuses is kept without it, but a
// failed allocation ends the load: the dataset would lack what its packet says.
DSStatus MemoryOnly(DSStatus status) { return status == DSERR_NOMEMORY ? status : DS_OK; }

// An IndexDescriptor's keys from a key list: a u32 count, then that many
// u16 (width 2) or u32 elements. 9986 for a value that is not one, that
// cannot hold the count it gives, or that names more keys than an index
// holds.
DSStatus ParseKeyList(const ParamValue& v, IndexDescriptor* d) {
  if (!IsRepeatedType(v.typeWord)) return DSERR_INVALIDPARAM;
  const bool narrow = TypeWidth(v.typeWord) == kNarrowElementWidth;
  ByteReader in(v.bytes, v.length);
  uint32_t count = 0;
  if (!in.ReadU32(&count) || count > static_cast<uint32_t>(kMaxKeyFields)) return DSERR_INVALIDPARAM;
  if (!in.Has(uint64_t{count} * (narrow ? kNarrowElementWidth : kWideElement))) return DSERR_INVALIDPARAM;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t element = 0;
    uint16_t narrowElement = 0;
    if (narrow && in.ReadU16(&narrowElement)) element = narrowElement;
    else if (!narrow) in.ReadU32(&element);
    element &= kElementBits;
    d->fields[k] = static_cast<int32_t>(element & ~(kKeyDescending | kKeyCaseInsensitive));
    d->descending[k] = (element & kKeyDescending) ? 1 : 0;
    d->caseInsensitive[k] = (element & kKeyCaseInsensitive) ? 1 : 0;
  }
  d->fieldCount = static_cast<int32_t>(count);
  return DS_OK;
}

// True when `order` has exactly the key fields and case flags of `keys`;
// the descending flags do not count.
bool SameKeysAndCase(const IndexDescriptor& order, const IndexDescriptor& keys) {
  if (order.fieldCount != keys.fieldCount) return false;
  for (int32_t k = 0; k < keys.fieldCount; ++k) {
    if (order.fields[k] != keys.fields[k]) return false;
    if ((order.caseInsensitive[k] != 0) != (keys.caseInsensitive[k] != 0)) return false;
  }
  return true;
}

DSStatus ApplyKey(DSBASE& base, int32_t id, const ParamValue& v) {
  IndexDescriptor keys{};
  DSStatus status = ParseKeyList(v, &keys);
  if (status) return status;
  const bool primary = id == OPTPARAM_PRIMARY_KEY;
  std::strcpy(keys.name, primary ? "PRIMARY_KEY" : "UNIQUE_KEY");
  keys.unique = primary ? kPrimaryKeyIndex : kUniqueIndex;
  DSIDX* order = base.defaultIndex;
  if (order && SameKeysAndCase(order->descriptor, keys)) {
    order->descriptor.unique = keys.unique;
    return DS_OK;
  }
  status = MemoryOnly(base.DefineIndex(&keys));
  if (status) return status;
  // A keyed default order that is not unique becomes unique by taking the
  // primary key's fields behind its own.
  if (!primary || !order) return DS_OK;
  const IndexDescriptor& current = order->descriptor;
  if (current.fieldCount <= 0 || current.unique != 0) return DS_OK;
  if (current.fieldCount + keys.fieldCount > kMaxKeyFields) return DS_OK;
  IndexDescriptor grown = current;
  for (int32_t k = 0; k < keys.fieldCount; ++k) {
    grown.fields[grown.fieldCount] = keys.fields[k];
    grown.descending[grown.fieldCount] = keys.descending[k];
    grown.caseInsensitive[grown.fieldCount] = keys.caseInsensitive[k];
    ++grown.fieldCount;
  }
  grown.unique = kUniqueIndex;
  return MemoryOnly(order->BuildOrder(&grown, nullptr));
}

DSStatus ApplyDefaultOrder(DSBASE& base, const ParamValue& v) {
  IndexDescriptor order{};
  DSStatus status = ParseKeyList(v, &order);
  if (status) return status;
  std::strcpy(order.name, kDefaultOrderName);
  if (base.defaultIndex) return MemoryOnly(base.defaultIndex->BuildOrder(&order, nullptr));
  status = base.DefineIndex(&order);
  if (status == DS_OK) base.FindIndexByName(kDefaultOrderName, &base.defaultIndex);
  return MemoryOnly(status);
}

// A saved change log replaces the dataset's. While a packet is loaded its
// entries are checked once the rows are in; otherwise now, against the
// records the dataset holds.
DSStatus ApplyChangeLog(DSBASE& base, const ParamValue& v) {
  ByteReader in(v.bytes, v.length);
  uint32_t words = 0;
  if (!IsRepeatedType(v.typeWord) || TypeWidth(v.typeWord) != kChangeLogWidth || !in.ReadU32(&words))
    return DSERR_INVALIDPARAM;
  const uint32_t entries = words / kWordsPerLogEntry;
  if (entries == 0) return DSERR_INVALIDPARAM;
  if (!in.Has(uint64_t{words} * sizeof(uint32_t))) return DSERR_DATAPACKETMISMATCH;
  auto* log = new (kNoThrow) DSChangeLog(entries, &base);
  if (!log) return DSERR_NOMEMORY;
  DSStatus status = DS_OK;
  for (uint32_t i = 0; i < entries && !status; ++i) {
    uint32_t record = 0, original = 0, action = 0;
    in.ReadU32(&record);
    in.ReadU32(&original);
    in.ReadU32(&action);
    // The order marker is the one action beyond a byte: kept whole, or it
    // would load as an empty entry that undo skips along with the change
    // before it, and compaction would no longer move the new master first.
    const uint32_t marker = action == kLogActionOrderMarker ? action : 0;
    status = log->AppendEntry(record, original, marker, static_cast<uint8_t>(action & kLogActionMask));
  }
  if (!status && base.packetBytes == 0)
    status = CheckChangeLogEntries(*log, base.nextRecordNo, base.links ? base.links->Count() : 0);
  if (status) {
    delete log;
    return status;
  }
  delete base.changeLog;
  base.changeLog = log;
  if (base.changeIndex) return MemoryOnly(base.changeIndex->BuildOrder(nullptr, nullptr));
  return DS_OK;
}

void ApplyLocale(DSBASE& base, uint32_t locale) {
  base.localeId = IsValidLocale(locale, LCID_INSTALLED) ? locale : 0;
}

// MD_SEMANTICS is an integer in the binary form and an array of one
// element in the XML form: the element is the value, not the count.
uint32_t SemanticsValue(const ParamValue& v, uint32_t integer) {
  if (!IsRepeatedType(v.typeWord)) return integer;
  ByteReader in(v.bytes, v.length);
  uint32_t count = 0;
  if (!in.ReadU32(&count) || count == 0) return 0;
  return ParamInteger(v.typeWord, v.length - kCountBytes, v.bytes + kCountBytes);
}

void ApplySemantics(DSBASE& base, uint32_t semantics) {
  if (semantics & kSemanticsCascadeDeletes) base.linkFlags |= LINKFLAG_CASCADE_DELETES;
  if (semantics & kSemanticsCascadeUpdates) base.linkFlags |= LINKFLAG_CASCADE_UPDATES;
  if (semantics & kSemanticsNoMasterNeeded) base.linkFlags |= LINKFLAG_NO_MASTER_NEEDED;
}

// Constraint and default-value programs join the dataset's expression list,
// which the first of them makes. A program the list refuses (malformed, or
// naming fields the dataset lacks) is left out without failing the load;
// a list that cannot be had or grown fails it.
DSStatus AddExpressionProgram(DSBASE& base, int32_t kind, const ParamValue& v) {
  if (!base.constraints) base.constraints = new (kNoThrow) DSExprList(&base);
  if (!base.constraints) return DSERR_NOMEMORY;
  return MemoryOnly(base.constraints->AddProgram(v.bytes, v.length, nullptr, kind));
}

// Field links name a nested field of the master and link fields on both
// sides: a u32 count 2n + 1, the nested field, n master fields, n detail
// fields. They apply to the link the list holds for that field; a value not
// in that form, or naming fields either side lacks, changes nothing.
DSStatus ApplyFieldLinks(DSBASE& base, const ParamValue& v) {
  if (!base.links || !IsRepeatedType(v.typeWord)) return DS_OK;
  const bool narrow = TypeWidth(v.typeWord) == kNarrowElementWidth;
  const uint32_t width = narrow ? kNarrowElementWidth : kWideElement;
  ByteReader in(v.bytes, v.length);
  uint32_t count = 0;
  if (!in.ReadU32(&count) || count % 2 == 0 || count > 2 * kMaxKeyFields + 1) return DS_OK;
  if (!in.Has(uint64_t{count} * width)) return DS_OK;
  uint32_t values[2 * kMaxKeyFields + 1] = {};
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t element = 0;
    if (narrow && in.ReadU16(&element)) values[i] = element;
    else if (!narrow) in.ReadU32(&values[i]);
    values[i] &= kElementBits;
  }
  const uint32_t n = count / 2;
  const uint32_t* masterFields = values + 1;
  const uint32_t* detailFields = values + 1 + n;
  for (uint32_t entry = 1; entry <= base.links->Count(); ++entry) {
    DetailLink* link = base.links->LinkAt(entry);
    if (link->nestedField != values[0] || !link->detail) continue;
    for (uint32_t i = 0; i < n; ++i)
      if (masterFields[i] < 1 || masterFields[i] > base.fieldCount || detailFields[i] < 1 ||
          detailFields[i] > link->detail->fieldCount)
        return DS_OK;
    return MemoryOnly(base.links->SetLinkFields(link->detail, n, masterFields, detailFields, &entry));
  }
  return DS_OK;
}
}  // namespace

DSStatus ApplyDatasetParam(DSBASE& base, int32_t id, const ParamValue& v, int32_t* flags,
                           bool* keep) {
  const uint32_t integer = ParamInteger(v.typeWord, v.length, v.bytes);
  switch (id) {
    case OPTPARAM_UNIQUE_KEY:
    case OPTPARAM_PRIMARY_KEY: return ApplyKey(base, id, v);
    case OPTPARAM_DEFAULT_ORDER: return ApplyDefaultOrder(base, v);
    case OPTPARAM_CHANGE_LOG: *keep = false; return ApplyChangeLog(base, v);
    case OPTPARAM_DATASET_CONTEXT:
    case OPTPARAM_TABLENAME: *flags |= OPTFLAG_DELTA_AND_CLONE; return DS_OK;
    case OPTPARAM_DATASET_DELTA:
    case OPTPARAM_DELTA:
      base.isDelta = 1;
      base.noLog = 1;  // a delta makes no change-log entries
      *flags |= OPTFLAG_DELTA;
      return DS_OK;
    case OPTPARAM_READONLY:
      base.readOnly = static_cast<int32_t>(integer);
      *flags |= OPTFLAG_DELTA;
      return DS_OK;
    case OPTPARAM_LCID:
      ApplyLocale(base, integer);
      *flags |= OPTFLAG_DELTA;
      return DS_OK;
    case OPTPARAM_BDEDOMAIN_X:
    case OPTPARAM_BDERECORD_X: return AddExpressionProgram(base, EXPRKIND_CONSTRAINT, v);
    case OPTPARAM_BDEDEFAULT_X: return AddExpressionProgram(base, EXPRKIND_DEFAULT, v);
    case OPTPARAM_BDEDOMAIN_CL:
    case OPTPARAM_BDERECORD_CL:
      *keep = false;
      return AddExpressionProgram(base, EXPRKIND_CONSTRAINT, v);
    case OPTPARAM_BDEDEFAULT_CL:
      *keep = false;
      return AddExpressionProgram(base, EXPRKIND_DEFAULT, v);
    case OPTPARAM_AUTOINCVALUE:
      *keep = false;
      base.autoIncField = base.FindAutoIncField();
      base.nextAutoInc = static_cast<int32_t>(integer);
      return DS_OK;
    case OPTPARAM_MD_FIELDLINKS: *keep = false; return ApplyFieldLinks(base, v);
    case OPTPARAM_UPDATEMODE:
      base.updateMode = integer;
      *flags |= OPTFLAG_DELTA_AND_CLONE;
      return DS_OK;
    case OPTPARAM_MD_SEMANTICS: ApplySemantics(base, SemanticsValue(v, integer)); return DS_OK;
    case OPTPARAM_DISABLE_DELETES: base.SetBaseProperty(BASEPROP_DELETES_DISABLED, 1); return DS_OK;
    case OPTPARAM_DISABLE_INSERTS: base.SetBaseProperty(BASEPROP_INSERTS_DISABLED, 1); return DS_OK;
    case OPTPARAM_DISABLE_EDITS: base.SetBaseProperty(BASEPROP_EDITS_DISABLED, 1); return DS_OK;
    default: return DS_OK;  // stored as they are
  }
}

DSStatus CheckChangeLogEntries(const DSChangeLog& log, uint32_t nextRecordNo, uint32_t linkCount) {
  auto isRecord = [nextRecordNo](uint32_t r) { return r >= 1 && r < nextRecordNo; };
  for (uint32_t i = 0; i < log.Count(); ++i) {
    const ChangeLogEntry& e = log.EntryAt(i);
    // Copies: the entry is packed.
    const uint32_t record = e.record, original = e.original, action = e.action;
    if (!isRecord(record)) return DSERR_DATAPACKETMISMATCH;
    bool originalFits = false;
    if (action == ROWSTATE_DETAILUPDATED) originalFits = original >= 1 && original <= linkCount;
    else if (action & ROWSTATE_MODIFIED) originalFits = isRecord(original);
    else originalFits = original == 0 || isRecord(original);
    if (!originalFits) return DSERR_DATAPACKETMISMATCH;
  }
  return DS_OK;
}

DSStatus DSBASE::CheckLoadedChangeLog() const {
  // Detail-updated entries name links of the list by their entry number.
  const uint32_t linkCount = links ? links->Count() : 0;
  DSStatus status = changeLog ? CheckChangeLogEntries(*changeLog, nextRecordNo, linkCount) : DS_OK;
  // A detail's log names the detail's own records.
  for (uint32_t i = 1; !status && i <= linkCount; ++i)
    if (const DSBASE* detail = links->LinkAt(i)->detail) status = detail->CheckLoadedChangeLog();
  return status;
}
