// The platform's calculated fields: its handler fills them in a record
// buffer, and the dataset stores them back into the record.
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxfilt.h"
#include "engine/core/memory.h"

namespace {
// A handler's status travels in the low 16 bits of its result.
constexpr DSStatus kStatusMask = 0xFFFF;
// True when one of the index's key fields is calculated: its order may
// change with the values the handler gives.
bool KeyedOnCalculatedField(const DSIDX& index, const DSBASE& base) {
  for (uint32_t k = 0; k < index.KeyCount(); ++k) {
    const auto f = static_cast<uint32_t>(index.descriptor.fields[k]);
    if (f >= 1 && f <= base.fieldCount && base.Field(f).calcKind != 0) return true;
  }
  return false;
}
}  // namespace

DSStatus DSBASE::SetCalcFieldsHandler(ClientData client, CalcFieldsHandler handler) {
  CriticalSectionGuard guard(Lock());
  if (!handler) {
    calcHandler = nullptr;
    calcClient = 0;
    return DS_OK;
  }
  calcHandler = handler;
  calcClient = client;
  // Every live record gets its calculated fields now.
  uint8_t* work = nullptr;
  DSStatus status = AllocBlock(recordSize ? recordSize : 1, reinterpret_cast<void**>(&work), true);
  if (status) return status;
  DSStatus kept = DS_OK;
  for (uint32_t r = 1; r < nextRecordNo && r <= capacity; ++r) {
    if (stateColumn[r - 1] & ROWSTATE_NOT_LIVE) continue;  // old versions, deleted, free
    ReadRecordSlot(r, work);
    kept = RunCalcFields(r, work);
  }
  // Orders that depend on calculated values are brought up to date; a
  // filter index's filters may read them too.
  for (DSIDX* index = firstIndex; index; index = index->next) {
    if (index->kind == IDXKIND_FILTER) {
      auto* filtered = static_cast<DSIDXFILT*>(index);
      if (filtered->filterList) filtered->filterList->RecompileAll();
      filtered->BuildOrder(nullptr, nullptr);
    } else if (KeyedOnCalculatedField(*index, *this)) {
      index->BuildOrder(nullptr, nullptr);
    }
  }
  FreeBlock(work);
  return kept;
}

DSStatus DSBASE::CallCalcHandler(uint8_t* record) {
  if (!calcHandler) return DS_OK;
  return calcHandler(calcClient, record) & kStatusMask;
}

DSStatus DSBASE::RunCalcFields(uint32_t recordNo, uint8_t* record) {
  // 1. Nothing without a handler or a record.
  if (!calcHandler || recordNo == 0) return DS_OK;
  // 2. The stored record, read into a buffer of its own when none is given.
  uint8_t* own = nullptr;
  if (!record) {
    DSStatus status = AllocBlock(recordSize, reinterpret_cast<void**>(&own), true);
    if (!status && !own) status = DSERR_NOMEMORY;  // a record of size 0
    if (!status) status = ReadRecordSlot(recordNo, own);
    if (status) {
      FreeBlock(own);
      return status;
    }
    record = own;
  }
  // 3-4. The handler, then its calculated fields stored.
  DSStatus status = CallCalcHandler(record);
  for (uint32_t f = 1; !status && f <= fieldCount; ++f) {
    const FieldDescriptor& d = Field(f);
    if (d.calcKind == 0 || (d.attributes & FIELDATTR_LINKFIELD)) continue;
    const bool present = record[d.blankOffset] == BLANKSTATE_VALUE;
    WriteStoredField(recordNo, f, present ? record + d.offset : nullptr);
  }
  // 5. The own buffer freed.
  FreeBlock(own);
  return status;
}
