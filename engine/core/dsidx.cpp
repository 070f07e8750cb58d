#include "engine/core/dsidx.h"
#include "engine/core/dsidxchg.h"

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"

DSIDX::DSIDX(DSBASE* ownerBase) : owner(ownerBase) {}

DSIDX::~DSIDX() { FreeLocked(entries); }

DSStatus DSIDX::SetKeyDescription(const IndexDescriptor& d) {
  if (d.fieldCount < 0 || d.fieldCount > kMaxKeyFields) return DSERR_INVALIDPARAM;
  int32_t keyLength = 0;
  for (int32_t k = 0; k < d.fieldCount; ++k) {
    int32_t f = d.fields[k];
    if (f < 1 || static_cast<uint32_t>(f) > owner->fieldCount) return DSERR_INVALIDPARAM;
    switch (owner->Field(static_cast<uint32_t>(f)).fieldType) {
      case fldBLOB:
      case fldADT:
      case fldARRAY:
      case fldREF:
      case fldTABLE:
        return DSERR_INVALIDFLDTYPE;
      default:
        keyLength += owner->Field(static_cast<uint32_t>(f)).length;
    }
  }
  descriptor = d;
  descriptor.keyLength = keyLength;
  return DS_OK;
}

// The dataset cannot hold records until the column store exists, so a build
// only takes the description and starts empty.
DSStatus DSIDX::BuildOrder(const IndexDescriptor* d, DSIDX*) {
  if (d) {
    DSStatus status = SetKeyDescription(*d);
    if (status) return status;
  }
  changeCounter = 0;
  entryCount = 0;
  return DS_OK;
}

DSStatus DSIDX::InsertEntry(uint32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSIDX::RemoveEntry(uint32_t) { return DSERR_NOTSUPPORTED; }
DSStatus DSIDX::ReplaceEntry(uint32_t, uint32_t) { return DSERR_NOTSUPPORTED; }

void DSIDX::Empty() {
  changeCounter += entryCount;
  entryCount = 0;
}

uint32_t DSIDX::DropUser() {
  if (userCount > 0) --userCount;
  uint32_t left = userCount;
  if (left == 0) owner->ReleaseIndex(this);
  return left;
}

DSIDXCHG::DSIDXCHG(DSBASE* ownerBase) {
  owner = ownerBase;
  kind = IDXKIND_CHANGE;
}
