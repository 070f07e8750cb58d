// Field-for-field equality of two stored records, in one dataset or across
// two: whether a change left a record as it was.
#include <cstring>

#include "engine/core/blobstore.h"
#include "engine/core/dsbase.h"

namespace {
// Fields that hold no value of their own to compare.
bool LeftOut(const FieldDescriptor& f) {
  return f.calcKind != 0 || (f.attributes & FIELDATTR_LINKFIELD) || f.fieldType == fldTABLE ||
         f.length <= 0;
}

// Fields that the raw comparison, having no rule for their type, would
// compare over units1 bytes while units1 is not their stored length: a
// 10-byte float keeps units1 at 1, and a type whose length the layout keeps
// as given (a reference among them, or a type it does not know) may have
// any. Their stored bytes decide; the first byte alone takes 1.5 for -2.0.
bool StoredBytesDecide(const FieldDescriptor& f) {
  switch (f.fieldType) {
    // A rule of their own, within the stored length. A string's units1 is
    // its text, the byte after it the terminator.
    case fldZSTRING: case fldDATE: case fldBOOL: case fldINT16: case fldINT32: case fldFLOAT:
    case fldBCD: case fldTIME: case fldTIMESTAMP: case fldUINT16: case fldUINT32: case fldVARBYTES:
    case fldINT64: case fldUINT64: case fldSQLTIMESTAMP: case fldFMTBCD: case fldINT8: case fldUINT8:
    case fldBOOL8: case fldBOOL32: case fldUNICODE:
      return false;
    default:
      return f.units1 != f.length;
  }
}

// Two present values of one field.
bool ValuesEqual(DSBASE* base, const FieldDescriptor& f, const uint8_t* x, const uint8_t* y) {
  if (StoredBytesDecide(f)) return std::memcmp(x, y, static_cast<size_t>(f.length)) == 0;
  return base->CompareFieldValues(f.fieldType, x, y, f.units1, f.units2) == 0;
}

BlobHandle HandleOf(const uint8_t* value, uint8_t blankState) {
  BlobHandle handle = 0;
  if (blankState == BLANKSTATE_VALUE) std::memcpy(&handle, value, sizeof handle);
  return handle;
}
// One record's values and BlankState row: a stored slot or a buffer.
struct RecordSide {
  DSBASE* base;
  const uint8_t* buffer;  // null: the slot
  uint32_t recordNo;
  const uint8_t* row;
  const uint8_t* Value(uint32_t f) const {
    if (buffer) return buffer + base->Field(f).offset;
    uint8_t* address = nullptr;
    base->StoredFieldPtr(recordNo, f, &address, nullptr);
    return address;
  }
};

// Field-by-field equality over the smaller field count; a field marked not
// changed in b counts as equal.
int32_t SidesEqual(const RecordSide& a, const RecordSide& b, BOOL compareBlobs, uint8_t* flags) {
  DSBASE* mine = a.base;
  DSBASE* other = b.base;
  const uint32_t n = mine->fieldCount < other->fieldCount ? mine->fieldCount : other->fieldCount;
  int32_t equal = 1;
  for (uint32_t f = 1; f <= n; ++f) {
    const FieldDescriptor& d = mine->Field(f);
    const FieldDescriptor& theirs = other->Field(f);
    bool same = true;
    if (LeftOut(d) || b.row[f - 1] == BLANKSTATE_UNCHANGED) {
      same = true;
    } else if (d.fieldType != theirs.fieldType || d.length != theirs.length) {
      same = false;
    } else if (d.fieldType == fldBLOB && d.length == sizeof(BlobHandle)) {
      const BlobHandle x = HandleOf(a.Value(f), a.row[f - 1]);
      const BlobHandle y = HandleOf(b.Value(f), b.row[f - 1]);
      uint32_t length = 0;
      const uint8_t* bytes = nullptr;
      if (!compareBlobs || (x == y && (other == mine || x == 0))) same = true;
      else if (x > 0 && y > 0 && mine->blobStore && other->blobStore &&
               mine->blobStore->BlobData(x, &length, &bytes) == DS_OK)
        same = other->blobStore->BlobEquals(length, bytes, y) != 0;
      else same = false;
    } else {
      const bool presentA = a.row[f - 1] == BLANKSTATE_VALUE;
      const bool presentB = b.row[f - 1] == BLANKSTATE_VALUE;
      same = presentA == presentB && (!presentA || ValuesEqual(mine, d, a.Value(f), b.Value(f)));
    }
    if (flags) flags[f - 1] = same ? 1 : 0;
    if (!same) {
      equal = 0;
      if (!flags) break;
    }
  }
  return equal;
}
}  // namespace

int32_t DSBASE::RecordsEqualAcross(uint32_t a, DSBASE* other, uint32_t b, BOOL compareBlobs,
                                   uint8_t* flags) {
  if (!other || !IsAccessibleSlot(a) || !other->IsAccessibleSlot(b)) return 0;
  return SidesEqual({this, nullptr, a, StoredBlankRow(a)},
                    {other, nullptr, b, other->StoredBlankRow(b)}, compareBlobs, flags);
}

int32_t DSBASE::RecordEqualsBuffer(const uint8_t* buffer, DSBASE* other, const uint8_t* otherBuffer,
                                   BOOL compareBlobs, uint8_t* flags) {
  if (!other || !buffer || !otherBuffer) return 0;
  return SidesEqual({this, buffer, 0, buffer + valueAreaSize},
                    {other, otherBuffer, 0, otherBuffer + other->valueAreaSize}, compareBlobs, flags);
}

DSStatus DSBASE::ApplyCorrection(uint32_t fillRecord, uint32_t target, uint8_t* buffer) {
  if (!buffer || !HoldsRecord(fillRecord)) return DSERR_OUTOFRANGE;
  uint8_t* row = buffer + valueAreaSize;
  const uint8_t* fillRow = StoredBlankRow(fillRecord);
  for (uint32_t f = 1; f <= fieldCount; ++f) {
    if (row[f - 1] != BLANKSTATE_UNCHANGED) continue;
    // The field the correction left alone keeps the filling record's value.
    const FieldDescriptor& d = Field(f);
    if (d.length > 0) std::memcpy(buffer + d.offset, StoredValue(fillRecord, f), static_cast<size_t>(d.length));
    row[f - 1] = fillRow[f - 1] == BLANKSTATE_VALUE ? BLANKSTATE_VALUE : BLANKSTATE_BLANK;
  }
  return ModifyStored(target, buffer, nullptr);
}
