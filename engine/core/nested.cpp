// Nested datasets: details made from field descriptors, registered with
// their master, and handed out by field.
#include <cstring>
#include <new>

#include "engine/core/dsbase.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"

namespace {
// The hidden link field a nested detail gets when it has none of its own.
constexpr char kLinkFieldName[] = "LINK_FIELD";
constexpr int32_t kLinkFieldAttributes = FIELDATTR_HIDDEN | FIELDATTR_LINKFIELD;
constexpr int32_t kLinkFieldLength = 4;

// The detail's field marked as its link field (0 for none), and how many
// fields carry the mark.
uint32_t LinkFieldOf(const DSBASE& d, uint32_t* marked) {
  uint32_t first = 0;
  *marked = 0;
  for (uint32_t f = 1; f <= d.fieldCount; ++f) {
    if (!(d.Field(f).attributes & FIELDATTR_LINKFIELD)) continue;
    if (++*marked == 1) first = f;
  }
  return first;
}

// The detail defined from the k descriptors after `nested`, attached as the
// nested detail of `fieldNo`; destroyed again on failure.
DSStatus MakeNestedBase(DSBASE& master, uint32_t fieldNo, const FieldDescriptor* descendants, uint32_t k) {
  // 1. A new dataset, with one reference.
  auto* detail = new (kNoThrow) DSBASE();
  if (!detail) return DSERR_NOMEMORY;
  detail->AddRef();
  // 2-4. DefineFields takes a writable array.
  FieldDescriptor* copy = new (kNoThrow) FieldDescriptor[k];
  DSStatus status = copy ? DS_OK : DSERR_NOMEMORY;
  if (copy) {
    std::memcpy(copy, descendants, size_t{k} * sizeof(FieldDescriptor));
    status = detail->DefineFields(k, copy, nullptr);
    delete[] copy;
  }
  if (!status) {
    detail->streamFormat = master.streamFormat;
    status = master.AttachDetail(detail, fieldNo);
  }
  if (status) detail->Release();
  return status;
}

}  // namespace

// Whether the master record with this link id has details through the
// link: details not fetched count, and so do the rows the detail lists as
// it shows them. Listed with the view flag clear, free slots and the old
// and deleted versions a detail keeps would count too, also once it logs
// nothing: a master whose last detail row was deleted under a log could
// then never be erased without one.
DSStatus LinkHasDetails(DetailLink* link, uint32_t linkId, bool* has) {
  *has = (linkId & kLinkIdNotFetched) != 0;
  if (*has) return DS_OK;
  uint32_t count = 0;
  uint32_t* rows = nullptr;
  DSStatus status = ListDetailRows(link, TRUE, linkId, &count, &rows);
  *has = count != 0;
  return status;
}

DSStatus DSBASE::AttachDetail(DSBASE* detail, uint32_t nestedField) {
  // 1. The detail's link field: its own, or a hidden one added.
  uint32_t linkFields = 0;
  uint32_t linkField = LinkFieldOf(*detail, &linkFields);
  // One field carries the master's link id; a second would be taken for it
  // by the next load of what this one saves.
  if (linkFields > 1) return DSERR_INVALIDFLDTYPE;
  if (linkField != 0) {
    // Link ids and slot numbers are 32-bit values: a link column of another
    // width would cut them or be written past.
    const FieldDescriptor& f = detail->Field(linkField);
    if ((f.fieldType != fldUINT32 && f.fieldType != fldINT32) || f.length != kLinkFieldLength)
      return DSERR_INVALIDFLDTYPE;
  } else {
    FieldDescriptor d{};
    std::memcpy(d.name, kLinkFieldName, sizeof kLinkFieldName);
    d.fieldType = fldUINT32;
    d.attributes = kLinkFieldAttributes;
    d.units1 = kLinkFieldLength;
    d.length = kLinkFieldLength;
    d.calcKind = 1;
    const uint32_t before = detail->fieldCount;
    DSStatus status = detail->AddFieldDescriptor(&d);
    if (!status && detail->fieldCount == before) status = DSERR_NAMENOTUNIQUE;
    if (status) return status;
    linkField = detail->fieldCount;
  }
  // 2. The link field leads every index of the detail.
  DSStatus status = detail->ShiftIndexFields(linkField, nullptr, TRUE);
  if (status) return status;
  // 3. A link in the master's list.
  if (!links) {
    links = new (kNoThrow) DSLinkList(this);
    if (!links) return DSERR_NOMEMORY;
  }
  status = links->AddNestedLink(detail, nestedField, linkField, &detail->linkEntryNo);
  if (status) return status;
  // 4. Both sides know each other; their link flags are set.
  detail->master = this;
  linkFlags |= LINKFLAG_HAS_DETAILS;
  detail->linkFlags |= LINKFLAG_IS_DETAIL | LINKFLAG_NESTED;
  return DS_OK;
}

DSStatus DSBASE::CreateNestedBases(uint32_t* count, uint32_t* defined, FieldDescriptor* descriptors) {
  DSStatus status = DS_OK;
  for (uint32_t i = 0; i < *count; ++i) {
    FieldDescriptor& nested = descriptors[i];
    if (nested.fieldType != fldTABLE || nested.units2 <= 0) continue;
    const uint32_t k = static_cast<uint32_t>(nested.units2);
    if (k > *count - i - 1) return DSERR_INVALIDPARAM;  // fewer descendants than it claims
    status = MakeNestedBase(*this, i + 1, descriptors + i + 1, k);
    if (status) break;
    // 5. The detail holds them now.
    const uint32_t after = *count - i - 1 - k;
    std::memmove(descriptors + i + 1, descriptors + i + 1 + k, size_t{after} * sizeof(FieldDescriptor));
    *count -= k;
    *defined = *defined >= k ? *defined - k : 0;
    nested.units2 = 0;
  }
  return status;
}

DSStatus DSBASE::GetNestedBase(uint32_t fieldNo, TDSBASE** detail) {
  CriticalSectionGuard guard(Lock());
  if (detail) *detail = nullptr;
  if (fieldNo == 0) {
    for (uint32_t f = 1; f <= fieldCount && fieldNo == 0; ++f)
      if (Field(f).fieldType == fldTABLE) fieldNo = f;
  }
  if (fieldNo == 0 || fieldNo > fieldCount || Field(fieldNo).fieldType != fldTABLE || !links)
    return DSERR_NOTSUPPORTED;
  DetailLink* link = links->LinkOfField(fieldNo);
  if (!link || !link->detail) return DSERR_NOTSUPPORTED;
  if (detail) {
    link->detail->AddRef();
    *detail = link->detail;
  }
  return DS_OK;
}

DSStatus DSBASE::CheckDeleteMaster(uint32_t recordNo) {
  // 1. Nothing to check without details.
  if (!(linkFlags & LINKFLAG_HAS_DETAILS) || !links) return DS_OK;
  // 2. Each link: a record with details refuses unless deletes cascade.
  if (linkFlags & LINKFLAG_CASCADE_DELETES) return DS_OK;
  for (uint32_t i = 1; i <= links->Count(); ++i) {
    DetailLink* link = links->LinkAt(i);
    const uint32_t f = link->nestedField;
    if (!link->detail || (f != 0 && (f > fieldCount || Field(f).subtype == fldstREFERENCE))) continue;
    bool hasDetails = false;
    DSStatus status = MasterRecordHasDetails(*this, link, recordNo, &hasDetails, nullptr);
    if (status) return status;
    if (hasDetails) return DSERR_DETAILRECORDSEXIST;
  }
  // 3. No link refused.
  return DS_OK;
}
