// The record layout: value lengths and offsets packed in field order, then one
// BlankState byte per field.
#include "engine/core/layout.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"

namespace {
// The scratch buffer starts with 258 usable bytes and 4 spare.
constexpr uint32_t kInitialScratchCapacity = 258;
constexpr uint32_t kScratchSpare = 4;

bool IsBlobSubtype(int32_t subtype) {
  return (subtype >= fldstMEMO && subtype <= fldstTYPEDBINARY) || subtype == fldstHMEMO ||
         subtype == fldstHBINARY;
}

// units1 + extra, in 64 bits: a units1 near the top of its range must not
// wrap into a small length, nor a negative one make a length too short for
// the count word. What cannot be a length comes out as -1, which the layout
// refuses.
int32_t UnitsPlus(int32_t units1, int32_t extra) {
  const int64_t length = int64_t{units1} + extra;
  return (units1 < 0 || length > kMaxFieldLength) ? -1 : static_cast<int32_t>(length);
}

// A field laid out from a units1 of 0, which the layout then made 1: its
// descriptor comes back (a clone's, a delta's, a packet's) with units1 1 and
// the length the 0 gave. Deriving from the 1 would lay its records out
// otherwise than the records copied into it.
bool LaidOutFromNoUnits(const FieldDescriptor& f, int32_t lengthOfNoUnits) {
  return f.units1 == 1 && f.length == lengthOfNoUnits;
}

// Step 2 of the layout for one field: its length from its type.
DSStatus DeriveLength(FieldDescriptor& f, uint32_t streamFormat) {
  switch (f.fieldType) {
    case fldZSTRING:
      if (f.length) f.units1 = static_cast<int32_t>(int64_t{f.length} - 1);
      else if (f.units1) f.length = UnitsPlus(f.units1, 1);
      else return DSERR_INVALIDPARAM;
      return DS_OK;
    case fldVARBYTES:
      if (f.subtype == fldstMEMO || (streamFormat != 0 && IsBlobSubtype(f.subtype))) {
        f.fieldType = fldBLOB;
        f.length = 4;
        return DS_OK;
      }
      if (streamFormat != 0 && f.subtype == 0) {
        // The XML form writes a blob without a subtype as bytes without a
        // width: without one they are that blob again, not bytes of no size.
        if (f.length == 0 && f.units1 == 0) {
          f.fieldType = fldBLOB;
          f.length = 4;
          return DS_OK;
        }
        f.fieldType = fldBYTES;
        return DeriveLength(f, streamFormat);
      }
      if (!LaidOutFromNoUnits(f, 2)) f.length = UnitsPlus(f.units1, 2);
      return DS_OK;
    case fldBYTES:
      if (f.length) f.units1 = f.length;
      else if (f.units1) f.length = f.units1;
      else return DSERR_INVALIDPARAM;
      return DS_OK;
    case fldUNICODE:
      if (!LaidOutFromNoUnits(f, 2)) f.length = UnitsPlus(f.units1, 2);
      return DS_OK;
    case fldBCD:
    case fldFMTBCD:
      if (f.units1 < 0 || f.units1 > kMaxBcdPrecision) return DSERR_INVALIDFLDTYPE;
      if (!LaidOutFromNoUnits(f, BcdValueLength(0))) f.length = BcdValueLength(f.units1);
      return DS_OK;
    case fldADT:
      if (f.units1 == 0) return DSERR_INVALIDFLDTYPE;
      f.length = 0;
      return DS_OK;
    case fldARRAY:
      if (f.units1 == 0) return DSERR_INVALIDFLDTYPE;
      return DS_OK;
    case fldTABLE:
      if (f.units1 == 0) return DSERR_INVALIDFLDTYPE;
      f.length = 4;
      return DS_OK;
    case fldBLOB: case fldDATE: case fldINT32: case fldTIME: case fldUINT32: case fldBOOL32:
      f.length = 4;
      return DS_OK;
    case fldBOOL: case fldINT16: case fldUINT16: case fldINT8: case fldUINT8: case fldBOOL8:
      f.length = 2;
      return DS_OK;
    case fldFLOAT: case fldTIMESTAMP: case fldINT64: case fldUINT64:
      f.length = 8;
      return DS_OK;
    case fldFLOATIEEE:
      f.length = 10;
      return DS_OK;
    case fldSQLTIMESTAMP:
      f.length = 16;
      return DS_OK;
    default:
      return DS_OK;  // keeps the length it was given
  }
}
}  // namespace

int32_t BcdValueLength(int32_t precision) {
  return precision == 0 ? 34 : (precision + 1) / 2 + 2;
}

DSStatus FillDescendantCounts(FieldDescriptor* fields, uint32_t count) {
  for (uint32_t i = count; i-- > 0;) {
    FieldDescriptor& f = fields[i];
    if (!IsContainerType(f.fieldType)) continue;
    if (f.units1 <= 0) {
      if (f.fieldType == fldARRAY) return DSERR_INVALIDPARAM;
      continue;  // an ADT without children is refused by the layout
    }
    if (f.fieldType == fldARRAY) {
      if (i + 1 >= count) return DSERR_INVALIDPARAM;
      const FieldDescriptor& element = fields[i + 1];
      int64_t group = 1 + (IsContainerType(element.fieldType) ? element.units2 : 0);
      int64_t wanted = group * f.units1;
      if (f.units2 == 0 && wanted <= INT32_MAX) f.units2 = static_cast<int32_t>(wanted);
      if (f.units2 != wanted) return DSERR_INVALIDPARAM;
    } else if (f.units2 == 0) {
      uint64_t next = i + 1;
      for (int32_t child = 0; child < f.units1; ++child) {
        if (next >= count) return DSERR_INVALIDPARAM;
        const FieldDescriptor& c = fields[next];
        next += 1 + (IsContainerType(c.fieldType) ? static_cast<uint32_t>(c.units2) : 0);
      }
      f.units2 = static_cast<int32_t>(next - i - 1);
    }
    if (f.units2 < 0 || static_cast<uint64_t>(i) + static_cast<uint64_t>(f.units2) >= count)
      return DSERR_INVALIDPARAM;
  }
  return DS_OK;
}

DSStatus DSBASE::ComputeLayout(uint32_t keptFields) {
  // Whoever worked something out from the descriptors sees they may differ now.
  ++layoutCount;
  // Field and parent numbers are 16 bits wide.
  if (fieldCount > UINT16_MAX) return DSERR_INVALIDFLDTYPE;
  // 1. The column pointer array and the scratch buffer.
  if (!columns && fieldCount) {
    columns = static_cast<uint8_t**>(TryCalloc(fieldCount, sizeof(uint8_t*)));
    if (!columns) return DSERR_NOMEMORY;
  }
  if (!scratch) {
    scratch = static_cast<uint8_t*>(TryCalloc(kInitialScratchCapacity + kScratchSpare, 1));
    if (!scratch) return DSERR_NOMEMORY;
    scratchCapacity = kInitialScratchCapacity;
  }
  // 2-6. Lengths and offsets in field order.
  uint64_t offset = 0;
  uint32_t blobs = 0;
  for (uint32_t i = 0; i < fieldCount; ++i) {
    FieldDescriptor& f = fields[i];
    f.offset = static_cast<int32_t>(offset);
    // A units1 of 0 made 1, and a stream format set since, would derive
    // another length or type for a field already laid out.
    if (i >= keptFields) {
      DSStatus status = DeriveLength(f, streamFormat);
      if (status) return status;
      if (f.units1 == 0 && f.fieldType != fldBLOB) f.units1 = 1;
    }
    if (f.length < 0 || f.length > kMaxFieldLength) return DSERR_INVALIDFLDTYPE;
    if (static_cast<uint32_t>(f.length) > scratchCapacity) {
      auto* bigger = static_cast<uint8_t*>(TryCalloc(f.length + kScratchSpare, 1));
      if (!bigger) return DSERR_NOMEMORY;
      std::free(scratch);
      scratch = bigger;
      scratchCapacity = static_cast<uint32_t>(f.length);
    }
    if (f.length == 0 && !IsContainerType(f.fieldType)) return DSERR_INVALIDFLDTYPE;
    offset += static_cast<uint32_t>(f.length);
    if (f.fieldType == fldBLOB) ++blobs;
  }
  // 7. Sizes of the record; a record must stay addressable by a 32-bit offset.
  if (offset + fieldCount > INT32_MAX) return DSERR_INVALIDFLDTYPE;
  valueAreaSize = static_cast<uint32_t>(offset);
  blankRowSize = fieldCount;
  recordSize = valueAreaSize + fieldCount;
  blobFieldCount = blobs;
  if (blobs && !EnsureBlobStore()) return DSERR_NOMEMORY;
  // 8. Descendant counts, checked against the descriptors that exist.
  DSStatus status = FillDescendantCounts(fields, fieldCount);
  if (status) return status;
  // 9. BlankState offsets, field numbers and innermost parents.
  for (uint32_t i = 0; i < fieldCount; ++i) fields[i].parentNo = 0;
  for (uint32_t i = 0; i < fieldCount; ++i) {
    FieldDescriptor& f = fields[i];
    f.blankOffset = static_cast<int32_t>(valueAreaSize + i);
    f.fieldNo = static_cast<uint16_t>(i + 1);
    if (IsContainerType(f.fieldType))
      for (uint32_t d = i + 1; d <= i + static_cast<uint32_t>(f.units2); ++d)
        fields[d].parentNo = static_cast<uint16_t>(i + 1);
  }
  return DS_OK;
}
