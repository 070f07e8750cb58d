// Empty datasets made from a dataset's fields: plain, delta, error and
// writable clones, with their details and the parameters meant for them.
#include <cstring>
#include <memory>

#include "engine/core/dsbase.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"
#include "engine/packet/optparams.h"

namespace {
enum : int32_t { kClonePlain = 0, kCloneDelta = 1, kCloneError = 2, kCloneWritable = 4 };

// Names of datasets made from another are kept in a 32-byte field.
constexpr size_t kMaxMadeName = 31;
constexpr uint32_t kDeltaParamWord = 0x20004;
constexpr uint32_t kErrorFieldCount = 6;

// The layout sizes a string from its units; a number has its length (and
// the units any number field gets, as its packet gives them back).
FieldDescriptor ErrorField(const char* name, int32_t type, int32_t units1, int32_t length) {
  FieldDescriptor f{};
  std::strncpy(f.name, name, kMaxFieldName);
  f.fieldType = type;
  f.units1 = units1;
  f.length = length;
  return f;
}

// The record number, the reconcile answer, the message, the context, the
// category and the code of one error, in front of the record's fields.
void ErrorFields(FieldDescriptor* out) {
  out[0] = ErrorField("ERROR_RECORDNO", fldUINT32, 0, 4);
  out[1] = ErrorField("ERROR_RESPONSE", fldUINT32, 0, 4);
  out[2] = ErrorField("ERROR_MESSAGE", fldZSTRING, 255, 0);
  out[3] = ErrorField("ERROR_CONTEXT", fldZSTRING, 127, 0);
  out[4] = ErrorField("ERROR_CATEGORY", fldUINT32, 0, 4);
  out[5] = ErrorField("ERROR_CODE", fldUINT32, 0, 4);
}

// The stored parameters whose flags share a bit with `bits`, into `target`
// under the same field numbers.
DSStatus CopyParams(const DSBASE& source, DSBASE& target, int32_t bits) {
  if (!source.optParams) return DS_OK;
  for (uint32_t i = 0; i < source.optParams->Count(); ++i) {
    const OptParamItem& item = source.optParams->ItemAt(i);
    if ((item.flags & bits) == 0) continue;
    DSStatus status =
        target.AddOptionalParam(item.fieldNo, item.name, item.typeWord, item.length, item.value);
    if (status) return status;
  }
  return DS_OK;
}

DSStatus AddDeltaParam(DSBASE& delta) {
  const uint32_t one = 1;
  return delta.AddOptionalParam(0, "DATASET_DELTA", kDeltaParamWord, sizeof one, &one);
}
}  // namespace

DSStatus DSBASE::CopyLinkFields(const DetailLink& link, DSBASE* detailCopy) {
  if (link.linkFieldCount == 0) return DS_OK;
  const DSBASE& d = *link.detail;
  uint32_t masterFields[kMaxKeyFields] = {}, detailFields[kMaxKeyFields] = {};
  for (uint32_t k = 0; k < link.linkFieldCount && k < kMaxKeyFields; ++k) {
    masterFields[k] = link.masterLinkFields[k];
    detailFields[k] = k < d.linkFieldCount ? d.linkFields[k] : 0;
  }
  uint32_t entryNo = detailCopy->linkEntryNo;
  return links->SetLinkFields(detailCopy, link.linkFieldCount, masterFields, detailFields, &entryNo);
}

void DSBASE::DeltaName(char* out) const {
  std::memset(out, 0, kMaxMadeName + 1);
  const char* own = name ? name : "";
  const size_t n = strnlen(own, kMaxMadeName);
  std::memcpy(out, own, n);
  static constexpr char kSuffix[] = "_DELTA";
  if (std::strlen(own) + sizeof kSuffix - 1 <= kMaxMadeName) std::memcpy(out + n, kSuffix, sizeof kSuffix);
}

DSStatus DSBASE::CreateDelta(DSBASE** out) {
  *out = nullptr;
  DSBASE* delta = new (kNoThrow) DSBASE();
  if (!delta) return DSERR_NOTSUPPORTED;
  delta->AddRef();
  *out = delta;
  char deltaName[kMaxMadeName + 1];
  DeltaName(deltaName);
  DSStatus status = delta->DefineFields(fieldCount, fields, deltaName);
  if (status) return status;
  if (streamFormat) delta->SetBaseProperty(BASEPROP_STREAM_FORMAT, streamFormat);
  status = AddDeltaParam(*delta);
  if (!status) status = CopyParams(*this, *delta, OPTFLAG_DELTA);
  return status;
}

DSStatus DSBASE::CloneBase(int32_t kind, BOOL recurse, BOOL copyParams, TDSBASE** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  // The clone's name and the dataset.
  char cloneName[kMaxMadeName + 1] = {};
  if (kind == kCloneDelta) DeltaName(cloneName);
  else if (name) std::memcpy(cloneName, name, strnlen(name, kMaxMadeName));
  DSBASE* clone = new (kNoThrow) DSBASE();
  if (!clone) return DSERR_NOTSUPPORTED;
  clone->AddRef();
  // Its descriptors: the error fields in front of an error clone's, no
  // read-only field in a writable one. The source's stay as they are.
  const uint32_t shift = kind == kCloneError ? kErrorFieldCount : 0;
  FieldDescriptor* given = fields;
  std::unique_ptr<FieldDescriptor[]> copy;
  if (kind == kCloneError || kind == kCloneWritable) {
    copy.reset(new (kNoThrow) FieldDescriptor[fieldCount + shift]());
    if (!copy) {
      clone->Release();
      return DSERR_NOMEMORY;
    }
    if (shift) ErrorFields(copy.get());
    if (fieldCount) std::memcpy(copy.get() + shift, fields, fieldCount * sizeof(FieldDescriptor));
    const uint32_t cleared =
        kind == kCloneError ? (FIELDATTR_READONLY | FIELDATTR_REQUIRED) : FIELDATTR_READONLY;
    for (uint32_t f = 0; f < fieldCount + shift; ++f) copy[f].attributes &= ~cleared;
    given = copy.get();
  }
  DSStatus status = clone->DefineFields(fieldCount + shift, given, cloneName);
  if (!status) {
    clone->streamFormat = streamFormat;
    // An error dataset logs what its user does; it numbers no rows itself.
    // A dataset without an autoincrement field refuses the second, which
    // leaves nothing to do.
    if (kind == kCloneError) {
      clone->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1);
      clone->SetBaseProperty(BASEPROP_NO_AUTOINC, 1);
    }
    if (kind == kCloneDelta) status = AddDeltaParam(*clone);
  }
  if (!status && copyParams && kind != kClonePlain && kind != kCloneError)
    status = CopyParams(*this, *clone, kind);
  // The details, each cloned the same way and attached at its nested field.
  for (uint32_t i = 1; !status && recurse && links && i <= links->Count(); ++i) {
    const DetailLink* link = links->LinkAt(i);
    // A cursor's link is not part of the dataset.
    if (!link->detail || link->nestedField == 0) continue;
    TDSBASE* made = nullptr;
    status = link->detail->CloneBase(kind, recurse, copyParams, &made);
    if (status) break;
    DSBASE* detailClone = static_cast<DSBASE*>(made);
    status = clone->AttachDetail(detailClone, link->nestedField + shift);
    if (status) {
      detailClone->Release();
      break;
    }
    if (kind == kClonePlain || kind == kCloneDelta) status = clone->CopyLinkFields(*link, detailClone);
  }
  if (status) {
    // A detail's clone goes with its master's.
    if (!clone->master) clone->Release();
    return status;
  }
  *out = clone;
  return DS_OK;
}
