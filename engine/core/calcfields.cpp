// The platform's calculated fields: its handler fills them in a record
// buffer, and the dataset stores them back into the record.
#include "engine/core/dsbase.h"
#include "engine/core/memory.h"

namespace {
// A handler's status travels in the low 16 bits of its result.
constexpr DSStatus kStatusMask = 0xFFFF;
}  // namespace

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
