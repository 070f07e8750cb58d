#include "engine/expr/bcd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// A double carries at most this many significant decimal digits worth keeping.
constexpr int32_t kMaxFloatDigits = 18;
// A sum of digits accumulates in 32 bits for this many digits, then in
// extended precision up to the next limit; later digits only scale.
constexpr int kIntegerHeadDigits = 9;
constexpr int kSignificantDigits = 19;
// log10(2) as 16-bit fixed point, rounded down: 0x4D10 / 65536.
constexpr int64_t kLog10Of2Fixed = 0x4D10;
constexpr int kFixedShift = 16;
// The largest power of ten applied at once (10^4932 is near the extended maximum).
constexpr int32_t kMaxPowerStep = 4932;
// 2^64: the rounded digits must stay below it.
constexpr long double kTwoTo64 = 18446744073709551616.0L;

// The marker of an invalid decimal: exponent field 0x3FFF, every mantissa bit set.
constexpr Float80 kInvalidBcdFloat = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}};

int Places(const BcdValue& value) { return value.signPlaces & kBcdPlacesMask; }

// About the number of digits before the decimal point of x > 0 (the ceiling
// of log10 x): the binary exponent plus the top 16 mantissa bits as a linear
// stand-in for log2 of the mantissa, times log10(2), rounded up. Never more
// than one away from the true count; FloatToBcd corrects it.
int32_t EstimateIntegerDigits(long double x) {
  int exponent = 0;
  const long double mantissa = frexpl(x, &exponent);  // x = mantissa * 2^exponent, mantissa in [0.5, 1)
  const auto top = static_cast<int64_t>((2 * mantissa - 1) * (1 << kFixedShift));
  const int64_t log2Fixed = int64_t{exponent - 1} * (1 << kFixedShift) + top;
  const int64_t log10Fixed = log2Fixed * kLog10Of2Fixed;  // 32 fraction bits
  constexpr int64_t kRoundUp = (int64_t{1} << (2 * kFixedShift)) - 1;
  return static_cast<int32_t>((log10Fixed + kRoundUp) >> (2 * kFixedShift));
}

// x * 10^k, in steps that stay within the extended range.
long double ScaleByPowerOfTen(long double x, int32_t k) {
  while (k > kMaxPowerStep) {
    x *= PowerOfTen(kMaxPowerStep);
    k -= kMaxPowerStep;
  }
  while (k < -kMaxPowerStep) {
    x /= PowerOfTen(kMaxPowerStep);
    k += kMaxPowerStep;
  }
  return k >= 0 ? x * PowerOfTen(static_cast<int16_t>(k)) : x / PowerOfTen(static_cast<int16_t>(-k));
}

// y >= 0 and below 2^64, rounded to the nearest integer, halves to even.
uint64_t RoundHalfEven(long double y) {
  const long double whole = floorl(y);
  const long double fraction = y - whole;
  auto n = static_cast<uint64_t>(whole);
  if (fraction > 0.5L || (fraction == 0.5L && (n & 1) != 0)) ++n;
  return n;
}

// The d lowest decimal digits of n into digits[], most significant first,
// with a 1 in front when they are all 0 (rounding carried into 10^d).
// Answers the number of digits written: d or d + 1.
int TakeDigits(uint64_t n, int32_t d, uint8_t* digits) {
  bool allZero = true;
  for (int32_t i = d; i > 0; --i) {
    digits[i] = static_cast<uint8_t>(DivideBy10(&n));
    allZero = allZero && digits[i] == 0;
  }
  if (allZero) {
    digits[0] = 1;
    return d + 1;
  }
  std::memmove(digits, digits + 1, static_cast<size_t>(d));
  return d;
}

uint16_t MarkSpecial(BcdValue* out) {
  out->signPlaces |= kBcdSpecialBit;
  return kBcdInvalid;
}
}  // namespace

long double Float80ToLongDouble(const Float80& value) {
  long double x = 0;
  std::memcpy(&x, value.bytes, sizeof value.bytes);
  return x;
}

Float80 LongDoubleToFloat80(long double value) {
  Float80 out;
  std::memcpy(out.bytes, &value, sizeof out.bytes);
  return out;
}

int BcdDigitBytes(uint8_t precision) { return std::min((precision + 1) / 2, kBcdMaxDigitBytes); }

void BcdSetZero(BcdValue* value) {
  value->signPlaces &= static_cast<uint8_t>(~(kBcdSignBit | kBcdSpecialBit));
  std::memset(value->digits, 0, static_cast<size_t>(BcdDigitBytes(value->precision)));
}

uint16_t FloatToBcd(BcdValue* out, long double x, uint16_t precision, uint16_t places) {
  // 1. The shape of the result, and the value 0 in it.
  if (precision == 0 && places == 0) {
    precision = kBcdDefaultPrecision;
    places = kBcdDefaultPlaces;
  }
  precision = std::min<uint16_t>(precision, kBcdMaxDigits);
  places = std::min<uint16_t>({places, precision, static_cast<uint16_t>(kBcdMaxPlaces)});
  out->precision = static_cast<uint8_t>(precision);
  out->signPlaces = static_cast<uint8_t>(places);
  BcdSetZero(out);
  // 2. What has no digits.
  if (!std::isfinite(x)) return MarkSpecial(out);
  if (x == 0) return kBcdOk;
  // 3. Magnitude and sign; the digits before the point, estimated.
  const bool negative = std::signbit(x);
  x = fabsl(x);
  const int32_t e = EstimateIntegerDigits(x);
  // 4. The digits to produce.
  int32_t d = e + places;
  if (d < 0) return kBcdOk;
  // 5. Only the top digits come from the float.
  int32_t extra = 0;
  if (d > kMaxFloatDigits) {
    extra = d - kMaxFloatDigits;
    d = kMaxFloatDigits;
  }
  // 6. Scale the digits to produce into the integer part.
  const long double y = ScaleByPowerOfTen(x, d - e);
  // 7. Correct the estimate by one digit either way.
  if (y >= PowerOfTen(static_cast<int16_t>(d)))
    ++d;
  else if (y < PowerOfTen(static_cast<int16_t>(d - 1)))
    --d;
  if (d < 0) return kBcdOk;
  if (!(y < kTwoTo64)) return MarkSpecial(out);  // the estimate bounds y; kept as a guard
  // 8. Round.
  const uint64_t n = RoundHalfEven(y);
  // 9. The digits.
  uint8_t digits[kSignificantDigits + 2];
  int count = 0;
  if (d == 0) {
    if (n != 1) return kBcdOk;
    digits[0] = 1;
    count = 1;
  } else {
    count = TakeDigits(n, d, digits);
  }
  // 10. More integer digits than the precision leaves.
  if (count + extra > precision) return MarkSpecial(out);
  // 11. Right-aligned, zeros after them for the extra places and before them.
  uint8_t all[kBcdMaxDigits] = {};
  std::memcpy(all + precision - extra - count, digits, static_cast<size_t>(count));
  PackNibbles(all, precision, out->digits);
  if (negative) out->signPlaces |= kBcdSignBit;
  return kBcdOk;
}

uint16_t BcdToFloat(Float80* out, const BcdValue& value) {
  // 1. Values that are no number.
  const int precision = value.precision;
  const int places = Places(value);
  if ((value.signPlaces & kBcdSpecialBit) != 0 || precision > kBcdMaxDigits || places > precision) {
    *out = kInvalidBcdFloat;
    return kBcdInvalid;
  }
  // 2. Zero, and the significant digits.
  uint8_t digits[kBcdMaxDigits];
  UnpackNibbles(value.digits, precision, digits);
  int first = 0;
  while (first < precision && digits[first] == 0) ++first;
  if (first == precision) {
    *out = LongDoubleToFloat80(0.0L);
    return kBcdOk;
  }
  // 3. Accumulate: 9 digits in 32 bits, up to the 19th in extended precision.
  uint32_t head = 0;
  int i = first;
  for (; i < precision && i - first < kIntegerHeadDigits; ++i) head = head * 10 + digits[i];
  long double x = head;
  for (; i < precision; ++i)
    x = i - first < kSignificantDigits ? x * 10 + digits[i] : x * 10;
  // 4. Sign and decimal point.
  if ((value.signPlaces & kBcdSignBit) != 0) x = -x;
  *out = LongDoubleToFloat80(x / PowerOfTen(static_cast<int16_t>(places)));
  return kBcdOk;
}

long double PowerOfTen(int16_t n) {
  int32_t k = n < 0 ? -int32_t{n} : n;
  long double result = 1;
  long double base = 10;
  while (k != 0) {
    if ((k & 1) != 0) result *= base;
    base *= base;
    k >>= 1;
  }
  return n < 0 ? 1 / result : result;
}

uint32_t DivideBy10(uint64_t* value) {
  const auto remainder = static_cast<uint32_t>(*value % 10);
  *value /= 10;
  return remainder;
}

void PackNibbles(const uint8_t* digits, int n, uint8_t* packed) {
  for (int i = 0; i < n; ++i) {
    const auto nibble = static_cast<uint8_t>(digits[i] & 0x0F);
    if (i % 2 == 0)
      packed[i / 2] = static_cast<uint8_t>(nibble << 4);
    else
      packed[i / 2] |= nibble;
  }
}

void UnpackNibbles(const uint8_t* packed, int n, uint8_t* digits) {
  for (int i = 0; i < n; ++i)
    digits[i] = i % 2 == 0 ? static_cast<uint8_t>(packed[i / 2] >> 4)
                           : static_cast<uint8_t>(packed[i / 2] & 0x0F);
}
