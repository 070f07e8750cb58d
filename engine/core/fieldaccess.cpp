// Single fields, in the store and in a caller's RecordBuffer, with the write
// rule and the blank rules of containers.
//
// A record's BlankState bytes form one row indexed by field number - 1: in a
// RecordBuffer it starts at the value-area size, in the store it is the
// slot's blank-state row. So the rule that walks ancestors and descendants
// is written once, on the row.
#include <cstring>

#include "engine/core/dsbase.h"
#include "engine/core/fieldvalues.h"
#include "engine/core/layout.h"

namespace {
bool IsDecimal(int32_t type) { return type == fldBCD || type == fldFMTBCD; }
}  // namespace

// Each field has its own column, with the records' values packed f.length bytes apart: record 3 of
// a 4-byte field starts at byte 8. A field of length 0 has no bytes to point at and gives null.
// Neither number is checked here, so callers do that first.
uint8_t* DSBASE::StoredValue(uint32_t recordNo, uint32_t fieldNo) const {
  const FieldDescriptor& f = Field(fieldNo);
  if (f.length <= 0) return nullptr;
  return columns[fieldNo - 1] + size_t{recordNo - 1} * static_cast<uint32_t>(f.length);
}

// Widening to size_t before multiplying keeps large stores from wrapping at 32 bits. With 12
// fields, the row of record 3 starts at byte 24.
uint8_t* DSBASE::StoredBlankRow(uint32_t recordNo) const {
  return blankRows + size_t{recordNo - 1} * fieldCount;
}

DSStatus DSBASE::CheckFieldNumber(uint32_t fieldNo) const {
  if (fieldNo < 1 || fieldNo > fieldCount) return DSERR_OUTOFRANGE;
  const FieldDescriptor& f = Field(fieldNo);
  // A container's descendants must lie inside the field list, because blanking it later clears
  // that many bytes of the row. In a dataset of 7 fields, container 5 with units2 of 3 would reach
  // field 8 and is refused. The 64-bit sum cannot wrap.
  if (IsContainerType(f.fieldType) &&
      (f.units2 < 0 || uint64_t{fieldNo} + static_cast<uint32_t>(f.units2) > fieldCount))
    return DSERR_OUTOFRANGE;
  return DS_OK;
}

// On failure the destination keeps its old bytes. Only decimals can fail, since they are fitted to
// the field's units1 and units2; other types are copied for f.length bytes, which the source must
// supply.
DSStatus DSBASE::CopyFieldValue(const FieldDescriptor& f, uint8_t* value, const void* source) {
  if (!IsDecimal(f.fieldType)) {
    std::memcpy(value, source, static_cast<size_t>(f.length));
    return DS_OK;
  }
  // The rescale clears the digits before it knows whether the value fits.
  uint8_t rescaled[kMaxBcdValueLength];
  const size_t length = static_cast<size_t>(f.length);
  std::memcpy(rescaled, value, length);
  DSStatus status = RescaleBcd(static_cast<const uint8_t*>(source), rescaled, f.units1, f.units2);
  if (status) return status;
  std::memcpy(value, rescaled, length);
  return DS_OK;
}

void DSBASE::SetBlankInRow(uint32_t fieldNo, uint8_t* row, uint8_t state) {
  const FieldDescriptor& f = Field(fieldNo);
  row[fieldNo - 1] = state;
  // Descendants directly follow their container, so blanking field 2 with units2 of 3 also clears
  // row bytes 2 to 4, which belong to fields 3 to 5. Other states change the container's own byte
  // only.
  if (state == BLANKSTATE_BLANK && IsContainerType(f.fieldType) && f.units2 > 0)
    std::memset(row + fieldNo, BLANKSTATE_BLANK, static_cast<uint32_t>(f.units2));
}

// Shared by the store and record buffers; a null source blanks the field. The value is written
// before the row is touched, so a decimal that does not fit leaves every blank state as it was.
DSStatus DSBASE::WriteFieldValue(uint32_t fieldNo, uint8_t* value, uint8_t* row, const void* source) {
  const FieldDescriptor& f = Field(fieldNo);
  // 1-2. A field of length 0 only notes whether it has a value.
  if (f.length > 0) {
    if (source) {
      DSStatus status = CopyFieldValue(f, value, source);
      if (status) return status;
    } else {
      std::memset(value, 0, static_cast<size_t>(f.length));
    }
  }
  // 3. A value makes its blank ancestors present; unchanged ones stay so.
  if (source) {
    // The walk goes up to the top level without stopping at an ancestor that is already present,
    // since one above it may still be blank.
    for (uint32_t p = f.parentNo; p != 0; p = Field(p).parentNo)
      if (row[p - 1] == BLANKSTATE_BLANK) row[p - 1] = BLANKSTATE_VALUE;
  }
  // 4-5. The field's blank state, and its descendants' when it is a blank container.
  SetBlankInRow(fieldNo, row, source ? BLANKSTATE_VALUE : BLANKSTATE_BLANK);
  return DS_OK;
}

DSStatus DSBASE::ReadStoredField(uint32_t recordNo, uint32_t fieldNo, void* value, uint8_t* blankState) {
  CriticalSectionGuard guard(Lock());
  // Field 0 stands for the record's state byte. It skips the field check, which would refuse it.
  if (!IsAccessibleSlot(recordNo) || (fieldNo && CheckFieldNumber(fieldNo))) return DSERR_OUTOFRANGE;
  if (fieldNo == 0) {
    if (value) *static_cast<uint8_t*>(value) = stateColumn[recordNo - 1];
    return DS_OK;
  }
  const FieldDescriptor& f = Field(fieldNo);
  // The bytes are copied even when the field is blank, so a caller that cares must also ask for
  // blankState.
  if (value && f.length > 0) CopyValueBytes(value, StoredValue(recordNo, fieldNo), static_cast<size_t>(f.length));
  if (blankState) *blankState = StoredBlankRow(recordNo)[fieldNo - 1];
  return DS_OK;
}

// A null value blanks an ordinary field, but for field 0 it leaves the record state unchanged.
DSStatus DSBASE::WriteStoredField(uint32_t recordNo, uint32_t fieldNo, const void* value) {
  CriticalSectionGuard guard(Lock());
  if (!IsAccessibleSlot(recordNo) || (fieldNo && CheckFieldNumber(fieldNo))) return DSERR_OUTOFRANGE;
  if (fieldNo == 0) {
    if (value) stateColumn[recordNo - 1] = *static_cast<const uint8_t*>(value);
    return DS_OK;
  }
  return WriteFieldValue(fieldNo, StoredValue(recordNo, fieldNo), StoredBlankRow(recordNo), value);
}

// Gives an address inside the store, not a copy, so writing through it bypasses the blank-state
// rules.
DSStatus DSBASE::StoredFieldPtr(uint32_t recordNo, uint32_t fieldNo, uint8_t** address,
                                uint8_t* blankState) {
  if (!IsAccessibleSlot(recordNo) || (fieldNo && CheckFieldNumber(fieldNo))) return DSERR_OUTOFRANGE;
  uint8_t* where = nullptr;
  uint8_t state = BLANKSTATE_VALUE;
  if (fieldNo == 0) {
    where = &stateColumn[recordNo - 1];
  } else {
    where = StoredValue(recordNo, fieldNo);
    state = StoredBlankRow(recordNo)[fieldNo - 1];
  }
  if (blankState) {
    *blankState = state;
    // The address is withheld only when the caller asks for the blank state; without that
    // argument, a blank field's address is still returned.
    if (state != BLANKSTATE_VALUE) where = nullptr;
  }
  if (address) *address = where;
  return DS_OK;
}

// Unlike WriteStoredField, storing a value here marks only the field itself present and leaves its
// ancestors' blank states alone. A state other than BLANKSTATE_VALUE changes the row but not the
// stored bytes. A null value for field 0 ends in DSERR_OUTOFRANGE, because SetBlankState accepts
// no field 0.
DSStatus DSBASE::SetStoredValue(uint32_t recordNo, uint32_t fieldNo, const void* value,
                                uint8_t blankState) {
  if (!value) blankState = BLANKSTATE_BLANK;
  if (blankState != BLANKSTATE_VALUE) return SetBlankState(nullptr, recordNo, fieldNo, blankState);
  if (!IsAccessibleSlot(recordNo) || (fieldNo && CheckFieldNumber(fieldNo))) return DSERR_OUTOFRANGE;
  if (fieldNo == 0) {
    stateColumn[recordNo - 1] = *static_cast<const uint8_t*>(value);
    return DS_OK;
  }
  const FieldDescriptor& f = Field(fieldNo);
  if (f.length > 0) {
    DSStatus status = CopyFieldValue(f, StoredValue(recordNo, fieldNo), value);
    if (status) return status;
  }
  StoredBlankRow(recordNo)[fieldNo - 1] = BLANKSTATE_VALUE;
  return DS_OK;
}

// A given record buffer takes precedence, and recordNo is then ignored; without one, the slot in
// the store is changed.
DSStatus DSBASE::SetBlankState(uint8_t* record, uint32_t recordNo, uint32_t fieldNo, uint32_t state) {
  CriticalSectionGuard guard(Lock());
  if (!record && !IsAccessibleSlot(recordNo)) return DSERR_OUTOFRANGE;
  DSStatus status = CheckFieldNumber(fieldNo);
  if (status) return status;
  // Tested at full width before the cast to a byte, so 256 is refused instead of turning into 0.
  if (state > BLANKSTATE_UNCHANGED) return DSERR_INVALIDPARAM;
  uint8_t* row = record ? record + valueAreaSize : StoredBlankRow(recordNo);
  SetBlankInRow(fieldNo, row, static_cast<uint8_t>(state));
  return DS_OK;
}

DSStatus DSBASE::ReadBufferField(const uint8_t* record, uint32_t fieldNo, void* value,
                                 uint8_t* blankState) {
  if (!record) return DSERR_INVALIDPARAM;
  DSStatus status = CheckFieldNumber(fieldNo);
  if (status) return status;
  const FieldDescriptor& f = Field(fieldNo);
  if (value && f.length > 0) std::memcpy(value, record + f.offset, static_cast<size_t>(f.length));
  // This must be the byte WriteBufferField sets, so the layout has to keep blankOffset equal to
  // valueAreaSize + fieldNo - 1.
  if (blankState) *blankState = record[f.blankOffset];
  return DS_OK;
}

// Field 0 is refused, as a buffer's numbering has no record state.
DSStatus DSBASE::WriteBufferField(uint8_t* record, uint32_t fieldNo, const void* value) {
  if (!record) return DSERR_INVALIDPARAM;
  DSStatus status = CheckFieldNumber(fieldNo);
  if (status) return status;
  return WriteFieldValue(fieldNo, record + Field(fieldNo).offset, record + valueAreaSize, value);
}

// A field of length 0 that has a value still gets a non-null address here, whereas StoredFieldPtr
// gives null for it.
DSStatus DSBASE::BufferFieldPtr(uint8_t* record, uint32_t fieldNo, uint8_t** address,
                                uint8_t* blankState) {
  if (!record) return DSERR_INVALIDPARAM;
  DSStatus status = CheckFieldNumber(fieldNo);
  if (status) return status;
  const FieldDescriptor& f = Field(fieldNo);
  uint8_t* where = record + f.offset;
  if (blankState) {
    *blankState = record[f.blankOffset];
    if (*blankState != BLANKSTATE_VALUE) where = nullptr;
  }
  if (address) *address = where;
  return DS_OK;
}
