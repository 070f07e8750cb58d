// The dataset's raw comparison of two field values, with the decimal rescale
// and the SQL-timestamp order it shares with the index comparators.
#include <cstring>

#include "engine/core/dsbase.h"
#include "engine/core/fieldvalues.h"
#include "engine/expr/bcd.h"

namespace {
constexpr int kBcdHeadBytes = 2;
constexpr int kTimeStampParts = 6;
constexpr int kTimeStampFractionOffset = 12;



int32_t CompareBytes(const void* a, const void* b, int64_t n) {
  if (n <= 0) return 0;
  return std::memcmp(a, b, static_cast<size_t>(n));
}

// A value cut to zero (-0.004 to two places) is zero, not a negative zero
// that would compare and print apart from 0.
void DropSignOfZero(uint8_t* value) {
  const uint8_t* digits = value + kBcdHeadBytes;
  for (int i = 0, n = BcdDigitBytes(value[0]); i < n; ++i)
    if (digits[i]) return;
  value[1] = static_cast<uint8_t>(value[1] & ~kBcdSignBit);
}
}  // namespace

DSStatus RescaleBcd(const uint8_t* source, uint8_t* destination, int32_t p, int32_t s) {
  if (p < 1 || p > kBcdMaxDigits || s < 0 || s > kBcdMaxPlaces) return DSERR_OUTOFRANGE;
  const auto precision = static_cast<uint8_t>(p);
  uint8_t* digitBytes = destination + kBcdHeadBytes;
  // 1. The destination's digits cleared.
  std::memset(digitBytes, 0, static_cast<size_t>(BcdDigitBytes(precision)));
  const int sourcePrecision = source[0];
  const int sourcePlaces = source[1] & kBcdPlacesMask;
  if (sourcePrecision > kBcdMaxDigits) return DSERR_OUTOFRANGE;
  // 2. The same shape: copied as it is.
  if (sourcePrecision == p && sourcePlaces == s) {
    std::memcpy(destination, source, static_cast<size_t>(kBcdHeadBytes + BcdDigitBytes(precision)));
    DropSignOfZero(destination);
    return DS_OK;
  }
  // 3. Source digit i stands for 10^(integer digits - 1 - i), destination
  // digit j for 10^(p - s - 1 - j).
  uint8_t from[kBcdMaxDigits], to[kBcdMaxDigits] = {};
  UnpackNibbles(source + kBcdHeadBytes, sourcePrecision, from);
  const int sourceIntegerDigits = sourcePrecision - sourcePlaces;
  for (int i = 0; i < sourcePrecision; ++i) {
    const int power = sourceIntegerDigits - 1 - i;
    if (power >= p - s) {
      if (from[i]) return DSERR_OUTOFRANGE;
      continue;
    }
    if (power < -s) break;  // cut toward zero
    to[p - s - 1 - power] = from[i];
  }
  PackNibbles(to, p, digitBytes);
  // 4. Precision, scale and the source's sign and special bits.
  destination[0] = precision;
  destination[1] = static_cast<uint8_t>(s | (source[1] & (kBcdSignBit | kBcdSpecialBit)));
  DropSignOfZero(destination);
  return DS_OK;
}

int32_t CompareTimeStampParts(const uint8_t* a, const uint8_t* b) {
  for (int part = 0; part < kTimeStampParts; ++part) {
    const int32_t difference = int32_t{LoadUnaligned<uint16_t>(a + 2 * part)} - LoadUnaligned<uint16_t>(b + 2 * part);
    if (difference) return difference;
  }
  return OrderOf(LoadUnaligned<uint32_t>(a + kTimeStampFractionOffset), LoadUnaligned<uint32_t>(b + kTimeStampFractionOffset));
}

// The order of two 32-bit values is taken exactly: a plain difference would
// wrap for values more than 2^31 apart and give the wrong sign.
int32_t DSBASE::CompareFieldValues(int32_t fieldType, const void* value1, const void* value2,
                                   int32_t units1, int32_t) {
  if (!value1 || !value2) return (value1 ? 1 : 0) - (value2 ? 1 : 0);
  switch (fieldType) {
    case fldDATE: case fldINT32: case fldTIME: case fldBOOL32:
      return OrderOf(LoadUnaligned<int32_t>(value1), LoadUnaligned<int32_t>(value2));
    case fldUINT32:
      return OrderOf(LoadUnaligned<uint32_t>(value1), LoadUnaligned<uint32_t>(value2));
    case fldBOOL: case fldUINT16:
      return int32_t{LoadUnaligned<uint16_t>(value1)} - LoadUnaligned<uint16_t>(value2);
    case fldINT16:
      return int32_t{LoadUnaligned<int16_t>(value1)} - LoadUnaligned<int16_t>(value2);
    case fldINT8:
      return int32_t{LoadUnaligned<int8_t>(value1)} - LoadUnaligned<int8_t>(value2);
    case fldUINT8: case fldBOOL8:
      return int32_t{LoadUnaligned<uint8_t>(value1)} - LoadUnaligned<uint8_t>(value2);
    case fldFLOAT: case fldTIMESTAMP:  // equality only: no order
      return LoadUnaligned<double>(value1) == LoadUnaligned<double>(value2) ? 0 : 1;
    case fldBCD: case fldFMTBCD: {
      const int64_t n = (int64_t{units1} + 1) / 2 + kBcdHeadBytes;
      return CompareBytes(value1, value2, n < kMaxBcdValueLength ? n : kMaxBcdValueLength);
    }
    case fldVARBYTES: case fldUNICODE:
      return CompareBytes(value1, value2, int64_t{units1} + 2);
    case fldINT64: case fldUINT64:
      return CompareBytes(value1, value2, 8);
    case fldSQLTIMESTAMP:
      return CompareTimeStampParts(static_cast<const uint8_t*>(value1),
                                   static_cast<const uint8_t*>(value2));
    default:
      return CompareBytes(value1, value2, units1);
  }
}
