/*
 * Gives a field value of any supported type an order and a copy. CreateKeyComparator vets the type
 * and the key position, then NewComparator picks the class whose rule matches the stored encoding.
 * Each CompareValues hands the inherited Ordered a rule for two present values; Ordered settles
 * blanks and direction around it, so the rules never see a null. CopyValue has no such guard and
 * needs both pointers. The objects share one piece of process-wide state, the wide-text comparison
 * function, which must be settled before a wide comparison reads it.
 */
#include "engine/core/fldobj.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/fieldvalues.h"
#include "engine/core/memory.h"
#include "engine/expr/bcd.h"
#include "platform/nls.h"

namespace {
constexpr int32_t kCountBytes = 2;      // the u16 count of wide strings and varbytes
constexpr int32_t kBcdHeadBytes = 2;    // precision, then sign and places
// Copied whatever the field's declared length is, as with the fixed-width numbers.
constexpr int32_t kBlobHandleBytes = 4;
constexpr int32_t kTimeStampBytes = 16;
// CompareStringA/W answer 1, 2 or 3; this brings them to -1, 0 or 1.
constexpr int32_t kCollationEqual = CSTR_EQUAL;



// Values are loaded byte by byte because they need not be aligned for T. Comparing rather than
// subtracting keeps extremes right: INT32_MIN against 1 gives -1, where a subtraction would
// overflow.
template <typename T>
int32_t OrderAs(const uint8_t* a, const uint8_t* b) {
  return OrderOf(LoadUnaligned<T>(a), LoadUnaligned<T>(b));
}

// Turns a negative length into 0 before the conversion to size_t, which would otherwise make it
// huge. A field length of 1 less the count word is -1, so its room is 0.
size_t Bytes(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// The sign of memcmp over n bytes (memcmp's own result may be any int).
int32_t CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n == 0) return 0;
  const int r = std::memcmp(a, b, n);
  return (r > 0) - (r < 0);
}

// A counted value's count, no more than the room its field has after the count.
size_t CountedLength(const uint8_t* value, int32_t fieldLength) {
  // The stored count is data and may exceed the field. With a field length of 10 the room is 8, so
  // a count of 50 is taken as 8 and a count of 3 stays 3.
  const size_t count = LoadUnaligned<uint16_t>(value);
  const size_t room = Bytes(fieldLength - kCountBytes);
  return count < room ? count : room;
}

// Unsigned bytes over the shorter count, then the shorter value first.
int32_t CompareCounted(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
  // "ab" against "abc" ties over two bytes, and the lengths 2 and 3 then give -1.
  const int32_t r = CompareBytes(a, b, aLength < bLength ? aLength : bLength);
  return r ? r : OrderOf(aLength, bLength);
}

// Writes the clamped count and that many bytes.
void CopyCounted(void* destination, const uint8_t* source, int32_t fieldLength) {
  // The count word is read and written whatever the field length, so the field must hold at least
  // 2 bytes. Destination bytes beyond the copied length keep their old content.
  const size_t length = CountedLength(source, fieldLength);
  const auto count = static_cast<uint16_t>(length);
  auto* out = static_cast<uint8_t*>(destination);
  std::memcpy(out, &count, sizeof count);
  std::memcpy(out + kCountBytes, source + kCountBytes, length);
}

// A stored decimal as far as its field holds it: digit i (most significant
// first) stands for 10^(integerDigits - 1 - i); digits past `count` are not
// stored and count as zeros.
struct DecimalDigits {
  // Keeps a pointer into the value, which must outlive this object, and needs valueBytes of at
  // least 2. Precision 5 with 2 places and digits 01234 gives integerDigits 3, count 5 and first
  // 1, which is 12.34.
  DecimalDigits(const uint8_t* value, int32_t valueBytes)
      : digits(value + kBcdHeadBytes), integerDigits(value[0] - (value[1] & kBcdPlacesMask)) {
    const int32_t stored = 2 * (valueBytes - kBcdHeadBytes);
    // A precision byte larger than the field can store is cut here so that no digit is read past
    // the value. integerDigits still uses the stated precision, so the digits that are present
    // keep their place values.
    count = value[0] < stored ? value[0] : stored;
    while (first < count && Digit(first) == 0) ++first;
  }
  // The even digit of a pair sits in the high half of its byte. The index must be below count, as
  // nothing is checked here.
  int32_t Digit(int32_t i) const {
    const uint8_t pair = digits[i / 2];
    return (i % 2) ? (pair & 0x0F) : (pair >> 4);
  }
  int32_t DigitOrZero(int32_t i) const { return i < count ? Digit(i) : 0; }
  bool IsZero() const { return first == count; }
  // The power of ten of the first non-zero digit: for 012.34 it is 3 - 1 - 1 = 1, the tens. It has
  // no meaning for a zero, where first equals count.
  int32_t LeadingPower() const { return integerDigits - 1 - first; }

  const uint8_t* digits;
  int32_t integerDigits;
  int32_t count;
  int32_t first = 0;  // the first non-zero digit, or count
};

// The order of two magnitudes aligned on the decimal point: leading zeros and
// trailing fraction zeros do not count.
int32_t CompareMagnitudes(const DecimalDigits& a, const DecimalDigits& b) {
  // Zeros are settled before the powers are compared, since a zero has no leading digit. Two zeros
  // are equal whatever their precision and places.
  if (a.IsZero() || b.IsZero()) return OrderOf(!a.IsZero(), !b.IsZero());
  if (a.LeadingPower() != b.LeadingPower()) return OrderOf(a.LeadingPower(), b.LeadingPower());
  // Both indexes start at digits of the same power and advance together, so each step compares
  // equal place values. 1.5 and 1.50 match on 1 and 5, then the missing third digit counts as 0
  // and they are equal.
  for (int32_t i = a.first, j = b.first; i < a.count || j < b.count; ++i, ++j) {
    const int32_t r = OrderOf(a.DigitOrZero(i), b.DigitOrZero(j));
    if (r) return r;
  }
  return 0;
}

// Settled at the first wide-string comparator: the platform's wide collation
// on the NT family, else none (bytewise).
std::atomic<bool> gWideCompareSettled{false};
// Null is a valid settled answer meaning bytewise, so a separate flag is needed to tell it from a
// choice not yet made.
std::atomic<WideCompareFunction> gWideCompare{nullptr};

// Threads that arrive together may each run the detection; they reach the same answer, so no lock
// is needed.
void SettleWideCompare() {
  if (gWideCompareSettled.load(std::memory_order_acquire)) return;
  OSVERSIONINFOA info{};
  // GetVersionExA rejects a structure whose size field is not filled in.
  info.dwOSVersionInfoSize = sizeof info;
  WideCompareFunction compare = nullptr;
  // If the version query fails, compare stays null and wide text is ordered bytewise.
  if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT) compare = CompareStringW;
  // The function is stored before the flag is released. A thread that sees the flag through its
  // acquire load therefore also sees the function, which is why this store can be relaxed.
  gWideCompare.store(compare, std::memory_order_relaxed);
  gWideCompareSettled.store(true, std::memory_order_release);
}

DWORD CaseFlags(int32_t caseInsensitive) { return caseInsensitive ? NORM_IGNORECASE : 0; }
}  // namespace

// ---- FLDObj -------------------------------------------------------------------

FLDObj::FLDObj(const FieldDescriptor& field, int32_t descendingFlag)
    : fieldType(field.fieldType), fieldLength(field.length), descending(descendingFlag) {}

// A length of zero or less makes any two present values equal.
int32_t FLDObj::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, [this](const uint8_t* x, const uint8_t* y) {
    return CompareBytes(x, y, Bytes(fieldLength));
  });
}

// FLDBcd and FLDExtended inherit this copy, so they move the whole field length, including any
// bytes their value does not use.
int32_t FLDObj::CopyValue(void* destination, const void* source) const {
  std::memcpy(destination, source, Bytes(fieldLength));
  return 0;
}

// ---- integers -----------------------------------------------------------------

int32_t FLDInt8::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, OrderAs<int8_t>);
}
// The width comes from the type, not from fieldLength. The unsigned class inherits this copy,
// since signedness changes the order but not the bytes.
int32_t FLDInt8::CopyValue(void* destination, const void* source) const {
  std::memcpy(destination, source, sizeof(int8_t));
  return 0;
}
// The same byte orders differently from FLDInt8: 0xFF is 255 here and above 1, but -1 and below 1
// there.
int32_t FLDUInt8::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, OrderAs<uint8_t>);
}

int32_t FLDInt16::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, OrderAs<int16_t>);
}
int32_t FLDInt16::CopyValue(void* destination, const void* source) const {
  std::memcpy(destination, source, sizeof(int16_t));
  return 0;
}
int32_t FLDUInt16::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, OrderAs<uint16_t>);
}

int32_t FLDInt32::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, OrderAs<int32_t>);
}
int32_t FLDInt32::CopyValue(void* destination, const void* source) const {
  std::memcpy(destination, source, sizeof(int32_t));
  return 0;
}
// Also serves dates and times, which the factory sends here.
int32_t FLDUInt32::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, OrderAs<uint32_t>);
}

int32_t FLDInt64::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, OrderAs<int64_t>);
}
int32_t FLDInt64::CopyValue(void* destination, const void* source) const {
  std::memcpy(destination, source, sizeof(int64_t));
  return 0;
}
int32_t FLDUInt64::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, OrderAs<uint64_t>);
}

// ---- floats and timestamps ----------------------------------------------------

// A NaN equal to every number would make equal keys of 1 and 2 and break the
// sorted order an index searches; it orders last instead.
int32_t FLDFloat::CompareValues(const void* a, const void* b) const {
  // With one NaN the two flags are compared instead of the numbers: NaN against 5 gives
  // OrderOf(true, false), which is 1. Two NaNs give 0, and -0.0 equals 0.0.
  return Ordered(a, b, [](const uint8_t* x, const uint8_t* y) {
    const double u = LoadUnaligned<double>(x), v = LoadUnaligned<double>(y);
    if (std::isnan(u) || std::isnan(v)) return OrderOf(std::isnan(u), std::isnan(v));
    return OrderOf(u, v);
  });
}
int32_t FLDFloat::CopyValue(void* destination, const void* source) const {
  std::memcpy(destination, source, sizeof(double));
  return 0;
}

int32_t FLDTimeStamp::CompareValues(const void* a, const void* b) const {
  // CompareTimeStampParts promises only a sign, so its answer is reduced to -1, 0 or 1.
  return Ordered(a, b, [](const uint8_t* x, const uint8_t* y) {
    return OrderOf(CompareTimeStampParts(x, y), 0);
  });
}
int32_t FLDTimeStamp::CopyValue(void* destination, const void* source) const {
  std::memcpy(destination, source, kTimeStampBytes);
  return 0;
}

// ---- decimals -----------------------------------------------------------------

FLDBcd::FLDBcd(const FieldDescriptor& field, int32_t descendingFlag)
    : FLDObj(field, descendingFlag), precision(field.units1), scale(field.units2) {}

// Values are read up to the field length or 34 bytes, whichever is less. The field must hold the
// two head bytes, because the sign byte is read without a check; the factory ensures this.
int32_t FLDBcd::CompareValues(const void* a, const void* b) const {
  const int32_t valueBytes = fieldLength < kMaxBcdValueLength ? fieldLength : kMaxBcdValueLength;
  return Ordered(a, b, [valueBytes](const uint8_t* x, const uint8_t* y) {
    // 1. The same bytes are equal.
    if (CompareBytes(x, y, Bytes(valueBytes)) == 0) return 0;
    // 2. A negative zero is below a positive zero.
    const bool xNegative = x[1] & kBcdSignBit, yNegative = y[1] & kBcdSignBit;
    // Past this line both signs agree, so xNegative speaks for both values. For -2 against -3 the
    // magnitudes give -1, which is then reversed to 1.
    if (xNegative != yNegative) return xNegative ? -1 : 1;
    // 3-4. Otherwise by magnitude.
    const int32_t r = CompareMagnitudes(DecimalDigits(x, valueBytes), DecimalDigits(y, valueBytes));
    // 5. A negative pair in reverse.
    return xNegative ? -r : r;
  });
}

// ---- strings ------------------------------------------------------------------

FLDString::FLDString(const FieldDescriptor& field, int32_t descendingFlag, LCID locale, int32_t caseFlag)
    : FLDObj(field, descendingFlag),
      caseInsensitive(caseFlag),
      localeId(locale),
      collation_(AnsiCollationFor(locale, CaseFlags(caseFlag))),
      collationLocale_(locale),
      collationCase_(caseFlag) {}

// localeId and caseInsensitive are public and may change after construction. The stored collation
// is used only while both match what it was looked up for; otherwise the current values go to
// CompareStringA.
int32_t FLDString::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, [this](const uint8_t* x, const uint8_t* y) {
    const auto* s = reinterpret_cast<const char*>(x);
    const auto* t = reinterpret_cast<const char*>(y);
    // The collation fetched once answers as CompareStringA below, without
    // the per-call lookups and with one pass over the shared prefix.
    if (collation_ && localeId == collationLocale_ && caseInsensitive == collationCase_)
      return CompareAnsiCollated(*collation_, s, t, Bytes(fieldLength)) - kCollationEqual;
    // Explicit lengths are passed because a string that fills its field has no zero to stop at.
    const auto sLength = static_cast<int>(strnlen(s, Bytes(fieldLength)));
    const auto tLength = static_cast<int>(strnlen(t, Bytes(fieldLength)));
    return CompareStringA(localeId, CaseFlags(caseInsensitive), s, sLength, t, tLength) -
           kCollationEqual;
  });
}

// In a field of 5 bytes, "abc" writes four bytes including the zero, while "abcde" fills the field
// and gets no zero. Bytes after the zero are left as they were.
int32_t FLDString::CopyValue(void* destination, const void* source) const {
  const size_t room = Bytes(fieldLength);
  const size_t length = strnlen(static_cast<const char*>(source), room);
  std::memcpy(destination, source, length);
  if (length < room) static_cast<char*>(destination)[length] = 0;
  return 0;
}

FLDUniCode::FLDUniCode(const FieldDescriptor& field, int32_t descendingFlag, LCID locale)
    : FLDObj(field, descendingFlag), localeId(locale) {
  // Settling here lets CompareValues load the function without checking the flag on each
  // comparison.
  SettleWideCompare();
}

int32_t FLDUniCode::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, [this](const uint8_t* x, const uint8_t* y) {
    // These lengths are in bytes. The collation call takes UTF-16 units, so they are halved below,
    // and an odd count of 7 gives 3 units with the last byte ignored.
    const size_t xLength = CountedLength(x, fieldLength), yLength = CountedLength(y, fieldLength);
    // Loaded once, so the null test and the call use the same function even if the choice is
    // replaced in between.
    const WideCompareFunction compare = gWideCompare.load(std::memory_order_relaxed);
    if (!compare) return CompareCounted(x + kCountBytes, xLength, y + kCountBytes, yLength);
    const auto* s = reinterpret_cast<LPCWSTR>(x + kCountBytes);
    const auto* t = reinterpret_cast<LPCWSTR>(y + kCountBytes);
    return compare(localeId, CaseFlags(caseInsensitive), s, static_cast<int>(xLength / 2), t,
                   static_cast<int>(yLength / 2)) -
           kCollationEqual;
  });
}

int32_t FLDUniCode::CopyValue(void* destination, const void* source) const {
  CopyCounted(destination, static_cast<const uint8_t*>(source), fieldLength);
  return 0;
}

WideCompareFunction BoundWideCompare() {
  SettleWideCompare();
  return gWideCompare.load(std::memory_order_relaxed);
}

WideCompareFunction SetWideCompareForTest(WideCompareFunction compare) {
  // Must come before the exchange: a later first use would otherwise run the detection and
  // overwrite the replacement.
  SettleWideCompare();
  return gWideCompare.exchange(compare, std::memory_order_acq_rel);
}

// ---- varying bytes, blobs, extended and composite values ----------------------

int32_t FLDVarBytes::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, [this](const uint8_t* x, const uint8_t* y) {
    return CompareCounted(x + kCountBytes, CountedLength(x, fieldLength), y + kCountBytes,
                          CountedLength(y, fieldLength));
  });
}
int32_t FLDVarBytes::CopyValue(void* destination, const void* source) const {
  CopyCounted(destination, static_cast<const uint8_t*>(source), fieldLength);
  return 0;
}

int32_t FLDBlob::CompareValues(const void* a, const void* b) const {
  // The handle bytes are not looked at, so two different blobs count as equal.
  return Ordered(a, b, [](const uint8_t*, const uint8_t*) { return 0; });
}
int32_t FLDBlob::CopyValue(void* destination, const void* source) const {
  std::memcpy(destination, source, kBlobHandleBytes);
  return 0;
}

// The function and data pointers are kept as given; callerData is not freed here and must stay
// usable for as long as values are compared.
FLDExtended::FLDExtended(const FieldDescriptor& field, int32_t descendingFlag,
                         ExtendedCompareFunction function, void* data)
    : FLDObj(field, descendingFlag), compare(function), callerData(data) {}

int32_t FLDExtended::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, [this](const uint8_t* x, const uint8_t* y) {
    // The function may return any int32_t, INT32_MIN included, because Ordered negates through
    // Negated.
    return compare ? compare(callerData, x, y) : 0;
  });
}

FLDComposite::FLDComposite(const FieldDescriptor& field, int32_t descendingFlag)
    : FLDObj(field, descendingFlag) {
  // Overrides the descriptor's length, so code that goes by fieldLength sees a value without
  // bytes.
  fieldLength = 0;
}

int32_t FLDComposite::CompareValues(const void* a, const void* b) const {
  return Ordered(a, b, [](const uint8_t*, const uint8_t*) { return 0; });
}
int32_t FLDComposite::CopyValue(void*, const void*) const { return 0; }

// ---- the factory --------------------------------------------------------------

bool IsKeyFieldType(int32_t fieldType) {
  // Type codes not listed here count as keyable, and NewComparator gives those it does not know
  // the bytewise base.
  switch (fieldType) {
    case fldBLOB: case fldADT: case fldARRAY: case fldREF: case fldTABLE:
      return false;
    default:
      return true;
  }
}

namespace {
// The member for a key field's type; the bytewise base where the field is too
// short for the count word or the decimal head the member reads.
FLDObj* NewComparator(const FieldDescriptor& f, int32_t descending, int32_t caseInsensitive,
                      LCID locale) {
  // The counted and decimal classes read two bytes before any length check. A wide-string field of
  // length 1 therefore falls through to the bytewise base at the end.
  const bool counted = f.length >= kCountBytes, decimal = f.length >= kBcdHeadBytes;
  switch (f.fieldType) {
    case fldINT8: return new (kNoThrow) FLDInt8(f, descending);
    case fldUINT8: case fldBOOL8: return new (kNoThrow) FLDUInt8(f, descending);
    case fldINT16: return new (kNoThrow) FLDInt16(f, descending);
    case fldBOOL: case fldUINT16: return new (kNoThrow) FLDUInt16(f, descending);
    case fldINT32: return new (kNoThrow) FLDInt32(f, descending);
    case fldDATE: case fldTIME: case fldUINT32: case fldBOOL32:
      return new (kNoThrow) FLDUInt32(f, descending);
    case fldINT64: return new (kNoThrow) FLDInt64(f, descending);
    case fldUINT64: return new (kNoThrow) FLDUInt64(f, descending);
    // Both types are stored as doubles; the 16-byte SQL timestamp has its own class below.
    case fldFLOAT: case fldTIMESTAMP: return new (kNoThrow) FLDFloat(f, descending);
    case fldSQLTIMESTAMP: return new (kNoThrow) FLDTimeStamp(f, descending);
    case fldBCD: case fldFMTBCD:
      if (decimal) return new (kNoThrow) FLDBcd(f, descending);
      break;
    case fldZSTRING: return new (kNoThrow) FLDString(f, descending, locale, caseInsensitive);
    case fldUNICODE: {
      if (!counted) break;
      auto* c = new (kNoThrow) FLDUniCode(f, descending, locale);
      // The constructor takes no case flag, so it is set here, after the null test that a
      // non-throwing allocation needs.
      if (c) c->caseInsensitive = caseInsensitive;
      return c;
    }
    case fldVARBYTES:
      if (counted) return new (kNoThrow) FLDVarBytes(f, descending);
      break;
    default:
      break;
  }
  // Reached by unlisted types and by the cases that break because their field is too short.
  return new (kNoThrow) FLDObj(f, descending);
}
}  // namespace

DSStatus CreateKeyComparator(const FieldDescriptor& field, const IndexDescriptor& index,
                             int32_t keyField, LCID localeId, std::unique_ptr<FLDObj>& comparator) {
  // Emptied first, so an early error return cannot leave the caller with a comparator from a
  // previous call.
  comparator.reset();
  if (!IsKeyFieldType(field.fieldType)) return DSERR_INVALIDFLDTYPE;
  // Must precede the two array reads below, which use keyField as their index.
  if (keyField < 0 || keyField >= kMaxKeyFields) return DSERR_INVALIDPARAM;
  const int32_t descending = index.descending[keyField];
  const int32_t caseInsensitive = index.caseInsensitive[keyField];
  comparator.reset(NewComparator(field, descending, caseInsensitive, localeId));
  // The allocation reports failure as null rather than by throwing, so an empty pointer here means
  // memory ran out.
  return comparator ? DS_OK : DSERR_NOMEMORY;
}
