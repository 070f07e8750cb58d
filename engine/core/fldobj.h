// FLDObj: the comparators of key-field values. An index owns one per key
// field, chosen by the field's type; each answers how two values of that field
// order when either may be blank (a null pointer) and the key field may be
// descending. Comparators take no lock and allocate nothing: they run in the
// inner loops of an index's sort and search, under the dataset's lock.
//
// Value encodings read here (little-endian):
//   decimal     precision byte, sign/places byte, digits two per byte
//               (engine/expr/bcd.h); only the bytes the field holds are read
//   timestamp   16 bytes, ordered by CompareTimeStampParts (fieldvalues.h)
//   wide string u16 byte count, then UTF-16LE text
//   varbytes    u16 byte count, then the bytes
//   string      ANSI text ending at a zero byte or at the field's end
#pragma once
#include <cstdint>
#include <memory>

#include "engine/core/dsrecords.h"
#include "platform/wintypes.h"

struct AnsiCollation;

// The base of the family, and the comparator of every type without one of its
// own (bytes, 10-byte floats, unknown codes): unsigned bytes over the field
// length. Results: only the sign and zero count.
class FLDObj {
 public:
  // Takes the field's type and length and the key field's descending flag.
  FLDObj(const FieldDescriptor& field, int32_t descending);
  virtual ~FLDObj() = default;
  FLDObj(const FLDObj&) = delete;
  FLDObj& operator=(const FLDObj&) = delete;

  // Orders value a against value b (null = blank): two blanks are equal, a
  // blank is below any value; the result is negated when descending.
  virtual int32_t CompareValues(const void* a, const void* b) const;
  // Copies one present value into a destination of the field's length; 0.
  virtual int32_t CopyValue(void* destination, const void* source) const;

  int32_t fieldType;    // DSFieldType
  int32_t fieldLength;  // bytes of the value in a record
  int32_t descending;   // non-zero: descending key field

 protected:
  // The blank rule and the direction around `order`, a member's rule for two
  // present values; inlined into each member's CompareValues.
  template <typename Order>
  int32_t Ordered(const void* a, const void* b, Order order) const {
    int32_t r;
    if (a && b) r = order(static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b));
    else r = (a ? 1 : 0) - (b ? 1 : 0);
    return descending ? Negated(r) : r;
  }
  // -r, kept in range for the most negative value.
  static int32_t Negated(int32_t r) { return r == INT32_MIN ? INT32_MAX : -r; }
};

// Signed 8-bit values (int8); copies 1 byte.
class FLDInt8 : public FLDObj {
 public:
  using FLDObj::FLDObj;
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;
};
// Unsigned 8-bit values (uint8, 8-bit boolean).
class FLDUInt8 : public FLDInt8 {
 public:
  using FLDInt8::FLDInt8;
  int32_t CompareValues(const void* a, const void* b) const override;
};

// Signed 16-bit values (int16); copies 2 bytes.
class FLDInt16 : public FLDObj {
 public:
  using FLDObj::FLDObj;
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;
};
// Unsigned 16-bit values (16-bit boolean, uint16).
class FLDUInt16 : public FLDInt16 {
 public:
  using FLDInt16::FLDInt16;
  int32_t CompareValues(const void* a, const void* b) const override;
};

// Signed 32-bit values (int32); copies 4 bytes.
class FLDInt32 : public FLDObj {
 public:
  using FLDObj::FLDObj;
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;
};
// Unsigned 32-bit values (date, time, uint32, 32-bit boolean).
class FLDUInt32 : public FLDInt32 {
 public:
  using FLDInt32::FLDInt32;
  int32_t CompareValues(const void* a, const void* b) const override;
};

// Signed 64-bit values (int64); copies 8 bytes.
class FLDInt64 : public FLDObj {
 public:
  using FLDObj::FLDObj;
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;
};
// Unsigned 64-bit values (uint64).
class FLDUInt64 : public FLDInt64 {
 public:
  using FLDInt64::FLDInt64;
  int32_t CompareValues(const void* a, const void* b) const override;
};

// 8-byte doubles (float, datetime): -1, 0 or 1. A NaN equals another NaN and
// orders after every number, so the order stays total; copies 8 bytes.
class FLDFloat : public FLDObj {
 public:
  using FLDObj::FLDObj;
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;
};

// SQL timestamps, part by part: -1, 0 or 1; copies 16 bytes.
class FLDTimeStamp : public FLDObj {
 public:
  using FLDObj::FLDObj;
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;
};

// Decimal values (BCD, formatted BCD) by numeric value, whatever the
// precision and places of each; a negative zero is below a positive one.
// Reads at most the field length (at most 34 bytes, 64 digits) of each value,
// which needs a field length of at least 2; copies the field length.
class FLDBcd : public FLDObj {
 public:
  FLDBcd(const FieldDescriptor& field, int32_t descending);
  int32_t CompareValues(const void* a, const void* b) const override;

  int32_t precision;  // the field's units1; the comparison reads each value's own
  int32_t scale;      // the field's units2
};

// Zero-terminated ANSI strings by the locale's collation (CompareStringA);
// the result is its answer minus 2, so a failed comparison (-2) counts as
// less. A string without a zero ends at the field's end; copies the string
// and its zero, within the field length.
class FLDString : public FLDObj {
 public:
  // Looks up the collation of the locale and case flag once.
  FLDString(const FieldDescriptor& field, int32_t descending, LCID localeId, int32_t caseInsensitive = 0);
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;

  int32_t caseInsensitive;  // the key field's flag
  LCID localeId;            // the owning dataset's locale

 private:
  // The collation of localeId and caseInsensitive as they were at
  // construction (null without one); used only while both stay so.
  const AnsiCollation* collation_;
  LCID collationLocale_;
  int32_t collationCase_;
};

// Wide strings (count + UTF-16LE) by the locale's collation (CompareStringW,
// answer minus 2) where the platform has it, else by unsigned bytes over the
// shorter count, the shorter value first on a tie. A count above the field's
// room (length - 2) counts as that room; copies the clamped count and text.
class FLDUniCode : public FLDObj {
 public:
  // The first construction in the process settles whether CompareStringW is used.
  FLDUniCode(const FieldDescriptor& field, int32_t descending, LCID localeId);
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;

  int32_t caseInsensitive = 0;  // set by the index after construction
  LCID localeId;                // the owning dataset's locale
};

// The locale comparison of wide texts, with CompareStringW's arguments.
using WideCompareFunction = int (*)(LCID, DWORD, LPCWSTR, int, LPCWSTR, int);
// The process-wide choice, settled on first use: CompareStringW on the NT
// family, else null (bytewise). Wide comparisons of expressions share it.
WideCompareFunction BoundWideCompare();
// Replaces the process-wide choice of FLDUniCode (null: bytewise) and answers
// the previous one, settling it first when no comparator has; for tests.
WideCompareFunction SetWideCompareForTest(WideCompareFunction compare);

// Varying bytes (count + bytes): unsigned bytes over the shorter count, then
// the shorter value first. Counts are clamped to the field's room (length - 2);
// copies the clamped count and bytes.
class FLDVarBytes : public FLDObj {
 public:
  using FLDObj::FLDObj;
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;
};

// Blob handles: orders blanks only, two present values are equal; copies 4 bytes.
class FLDBlob : public FLDObj {
 public:
  using FLDObj::FLDObj;
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;
};

// A caller's order of two present values, given its data first.
using ExtendedCompareFunction = int32_t (*)(void* callerData, const void* a, const void* b);

// Present values ordered by the caller's function (equal when there is none);
// copies the field length.
class FLDExtended : public FLDObj {
 public:
  FLDExtended(const FieldDescriptor& field, int32_t descending, ExtendedCompareFunction compare,
              void* callerData);
  int32_t CompareValues(const void* a, const void* b) const override;

  ExtendedCompareFunction compare;
  void* callerData;
};

// A value of length 0 (a container): orders blanks only; copies nothing.
class FLDComposite : public FLDObj {
 public:
  FLDComposite(const FieldDescriptor& field, int32_t descending);
  int32_t CompareValues(const void* a, const void* b) const override;
  int32_t CopyValue(void* destination, const void* source) const override;
};

// False for the types no index can key on: blob, ADT, array, reference and
// nested dataset.
bool IsKeyFieldType(int32_t fieldType);

// Makes the comparator of key field `keyField` (0-based) of `index`, whose
// field is `field`: the family member for its type, with that key field's
// descending and case-insensitive flags and the dataset's locale (the bytewise
// base where the field length cannot hold a count or decimal head). 10000 for a
// type no index keys on, 9986 for a key field outside 0 to 15, 9473 without
// memory; `comparator` is then empty.
DSStatus CreateKeyComparator(const FieldDescriptor& field, const IndexDescriptor& index,
                             int32_t keyField, LCID localeId, std::unique_ptr<FLDObj>& comparator);
