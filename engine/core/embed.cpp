// Embedding a dataset as the nested detail of another: every master record
// gets a link id, and the detail rows whose link fields hold its values take
// it in their link field.
#include <cstring>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"

namespace {
constexpr char kLinkIndexName[] = "LINK_INDEX";
constexpr char kLinkFieldName[] = "LINK_FIELD";
constexpr int32_t kLinkWidth = 4;
// A field embedding adds is a stored one: calculation kind 1, not the kind
// fields added one at a time are given, which a save leaves out.
constexpr int32_t kEmbeddedCalcKind = 1;

bool Within(uint32_t n, const uint32_t* fields, uint32_t count) {
  for (uint32_t i = 0; i < n; ++i)
    if (fields[i] == 0 || fields[i] > count) return false;
  return true;
}

// Appends a field of `type` named `name` (cut to fit) and gives it kind 1.
DSStatus AddStoredField(DSBASE& base, const char* name, int32_t type, int32_t attributes, uint32_t* fieldNo) {
  FieldDescriptor d{};
  std::strncpy(d.name, name, kMaxFieldName);
  d.fieldType = type;
  d.attributes = attributes;
  d.units1 = kLinkWidth;
  d.length = kLinkWidth;
  const uint32_t before = base.fieldCount;
  DSStatus status = base.AddFieldDescriptor(&d);
  if (!status && base.fieldCount == before) status = DSERR_NAMENOTUNIQUE;
  if (status) return status;
  *fieldNo = base.fieldCount;
  base.Field(*fieldNo).calcKind = kEmbeddedCalcKind;
  return DS_OK;
}

uint32_t FirstLinkField(const DSBASE& d) {
  for (uint32_t f = 1; f <= d.fieldCount; ++f)
    if (d.Field(f).attributes & FIELDATTR_LINKFIELD) return f;
  return 0;
}

// The detail's index on the link fields, then its default order's keys.
DSStatus DefineLinkIndex(DSBASE& d, uint32_t k, const uint32_t* detailFields, DSIDX** index) {
  IndexDescriptor key{};
  std::memcpy(key.name, kLinkIndexName, sizeof kLinkIndexName);
  for (uint32_t i = 0; i < k; ++i) key.fields[i] = static_cast<int32_t>(detailFields[i]);
  uint32_t n = k;
  if (const DSIDX* order = d.defaultIndex) {
    for (uint32_t i = 0; i < order->KeyCount() && n < kMaxKeyFields; ++i, ++n) {
      key.fields[n] = order->descriptor.fields[i];
      key.descending[n] = order->descriptor.descending[i];
      key.caseInsensitive[n] = order->descriptor.caseInsensitive[i];
    }
    key.unique = order->descriptor.unique;
  }
  key.fieldCount = static_cast<int32_t>(n);
  DSStatus status = d.DefineIndex(&key);
  if (!status) status = d.FindIndexByName(kLinkIndexName, index);
  return status;
}
}  // namespace

DSStatus DSBASE::EmbedDetail(TDSBASE* detailBase, uint32_t k, const uint32_t* masterFields,
                             const uint32_t* detailFields, const char* masterFieldName,
                             const char* detailFieldName) {
  auto* detail = static_cast<DSBASE*>(detailBase);
  // Link values are copied from the master's fields into the detail's: both
  // lists are needed, of at most 16 fields that lie in their datasets.
  if (!detail || detail == this || detail->master || k == 0 || k > kMaxKeyFields || !masterFields ||
      !detailFields || !Within(k, masterFields, fieldCount) || !Within(k, detailFields, detail->fieldCount))
    return DSERR_INVALIDPARAM;
  CriticalSectionGuard guard(Lock());
  // 1-2. Link ids are given out afresh: not while changes are pending.
  if (changeLog && changeLog->Count() != 0) return DSERR_NOTSUPPORTED;
  std::vector<uint8_t> scratch(detail->recordSize, 0);
  // 3. The master's nested field: the one named, or a new one.
  uint32_t nested = 0, linkField = 0;
  DSStatus status = DS_OK;
  if (k == 1 && Field(masterFields[0]).fieldType == fldTABLE) {
    nested = masterFields[0];
    linkField = detailFields[0];
  } else {
    status = AddStoredField(*this, masterFieldName ? masterFieldName : "", fldTABLE, 0, &nested);
    if (status) return status;
  }
  // 4. The detail's link field: its own, or a hidden one added.
  if (linkField == 0) linkField = FirstLinkField(*detail);
  if (linkField == 0) {
    status = AddStoredField(*detail, detailFieldName ? detailFieldName : kLinkFieldName, fldUINT32,
                            FIELDATTR_HIDDEN | FIELDATTR_LINKFIELD, &linkField);
    if (status) return status;
    scratch.assign(detail->recordSize, 0);
  }
  // 5. The detail's rows by their link values.
  DSIDX* index = nullptr;
  status = DefineLinkIndex(*detail, k, detailFields, &index);
  if (status) return status;
  // 6. One link id per master record, into its details.
  for (uint32_t j = 1; j < nextRecordNo; ++j) {
    const uint32_t id = nextLinkId;
    status = WriteStoredField(j, nested, &id);
    if (status) return status;
    for (uint32_t i = 0; i < k && !status; ++i) {
      std::vector<uint8_t> value(Field(masterFields[i]).length > 0 ? Field(masterFields[i]).length : 1, 0);
      uint8_t blank = 0;
      status = ReadStoredField(j, masterFields[i], value.data(), &blank);
      if (!status) {
        status = blank != BLANKSTATE_VALUE ? detail->SetBlankState(scratch.data(), 0, detailFields[i], blank)
                                           : detail->WriteBufferField(scratch.data(), detailFields[i], value.data());
      }
    }
    if (status) return status;
    uint32_t p = 0;
    if (index->SearchKey(k, 0, &p, TRUE, scratch.data()) == DS_OK) {
      for (; p <= index->entryCount && index->CompareKeyToEntry(scratch.data(), k, p, 0) == 0; ++p) {
        status = detail->WriteStoredField(index->RecordAt(p), linkField, &id);
        if (status) return status;
      }
    }
    ++nextLinkId;
  }
  // 7-8. The detail joins the master's links, with its link fields; the
  // list holds a reference of its own.
  detail->AddRef();
  status = AttachDetail(detail, nested);
  if (status) {
    detail->Release();
    return status;
  }
  return links->SetLinkFields(detail, k, masterFields, detailFields, &detail->linkEntryNo);
}
