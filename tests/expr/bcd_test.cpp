/*
 * Checks the conversions between long double and packed decimal, and the nibble, power-of-ten,
 * division and Float80 helpers. Most tests walk a table of cases: decimals are written as raw byte
 * lists, and results are compared as hex text so that a failure prints readable bytes. Those bytes
 * fix the layout: the precision, then the places together with the sign and special flags, then
 * two digits per byte. The last test takes its expected digits from snprintf instead of a table.
 */
#include "engine/expr/bcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// The bytes of a decimal that its precision covers, head included.
Bytes Head(const BcdValue& v) {
  // The length comes from the precision stored in the value, so it must already be set: 5 digits
  // give 2 + 3 bytes. Whatever lies behind those bytes is not compared.
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  return Bytes(p, p + 2 + BcdDigitBytes(v.precision));
}

// Clearing the value first gives the bytes after a short list a defined content, as with the
// two-byte cases below. The copy has no bound of its own, so a list must not be longer than
// BcdValue.
BcdValue FromBytes(const Bytes& bytes) {
  BcdValue v;
  std::memset(&v, 0, sizeof v);
  std::memcpy(&v, bytes.data(), bytes.size());
  return v;
}

std::string Hex(const Bytes& bytes) {
  std::string s;
  // Two hex digits, the blank and the terminating null fill the four bytes exactly.
  char buffer[4];
  for (uint8_t b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", b);
    s += buffer;
  }
  return s;
}

// Takes the head by value and appends to that copy, so calls can be nested to build long decimals:
// a 3-byte head with 31 more bytes gives the 34 bytes of a 64-digit value.
Bytes Repeat(Bytes head, size_t n, uint8_t b) {
  head.insert(head.end(), n, b);
  return head;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

long double ToFloat(const BcdValue& v, uint16_t* status = nullptr) {
  Float80 out;
  // The fill makes a byte that BcdToFloat fails to write show up in the result instead of passing
  // as a lucky zero.
  std::memset(&out, 0xAA, sizeof out);
  const uint16_t s = BcdToFloat(&out, v);
  if (status) *status = s;
  return Float80ToLongDouble(out);
}

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
constexpr long double kInf = std::numeric_limits<long double>::infinity();
// Low byte first: eight mantissa bytes with every bit set, then the exponent 0x3FFF, which stands
// for a factor of 1.
const Float80 kMarker = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}};
}  // namespace

TEST(FloatToBcd, RoundsToThePlacesHalvesToEven) {
  struct Case {
    long double x;
    uint16_t precision, places;
    Bytes expected;
    uint16_t status;
  };
  // Digits are right-aligned to the places and padded with zeros on the left: 1.5 as 4,2 is 0150,
  // so 01 50. An odd precision leaves the last low nibble zero. A value that doesn't fit answers
  // kBcdInvalid, sets 0x40 beside the places and has zero digits and no sign, even for minus
  // infinity. With 6,9 the places become 6, which leaves no room for the integer digits of 12.
  const Case cases[] = {
      {1.5L, 4, 2, {0x04, 0x02, 0x01, 0x50}, kBcdOk},
      {123.456L, 5, 2, {0x05, 0x02, 0x12, 0x34, 0x60}, kBcdOk},
      {123.45L, 5, 2, {0x05, 0x02, 0x12, 0x34, 0x50}, kBcdOk},
      {-123.45L, 5, 2, {0x05, 0x82, 0x12, 0x34, 0x50}, kBcdOk},
      {0.125L, 5, 2, {0x05, 0x02, 0x00, 0x01, 0x20}, kBcdOk},   // 0.12: the half goes to even
      {0.375L, 5, 2, {0x05, 0x02, 0x00, 0x03, 0x80}, kBcdOk},   // 0.38
      {2.5L, 1, 0, {0x01, 0x00, 0x20}, kBcdOk},
      {3.5L, 1, 0, {0x01, 0x00, 0x40}, kBcdOk},
      {0.7L, 1, 0, {0x01, 0x00, 0x10}, kBcdOk},                 // no digit before rounding
      {0.5L, 1, 0, {0x01, 0x00, 0x00}, kBcdOk},
      {-0.004L, 5, 2, {0x05, 0x02, 0x00, 0x00, 0x00}, kBcdOk},  // zero carries no sign
      {-0.0L, 5, 2, {0x05, 0x02, 0x00, 0x00, 0x00}, kBcdOk},
      {1e-4940L, 5, 2, {0x05, 0x02, 0x00, 0x00, 0x00}, kBcdOk},
      {9.9999L, 4, 2, {0x04, 0x02, 0x10, 0x00}, kBcdOk},        // rounding carries a digit
      {999.0L, 3, 0, {0x03, 0x00, 0x99, 0x90}, kBcdOk},
      {1000.0L, 3, 0, {0x03, 0x40, 0x00, 0x00}, kBcdInvalid},
      {9.9999L, 3, 2, {0x03, 0x42, 0x00, 0x00}, kBcdInvalid},
      {12.0L, 6, 9, {0x06, 0x46, 0x00, 0x00, 0x00}, kBcdInvalid},  // places capped at precision
      {0.5L, 64, 64, Repeat({0x40, 0x3F, 0x05}, 31, 0x00), kBcdOk},  // places capped at 63
      {123.0L, 70, 0, Concat(Repeat({0x40, 0x00}, 30, 0x00), {0x01, 0x23}), kBcdOk},  // precision 64
      {kNaN, 5, 2, {0x05, 0x42, 0x00, 0x00, 0x00}, kBcdInvalid},
      {kInf, 5, 2, {0x05, 0x42, 0x00, 0x00, 0x00}, kBcdInvalid},
      {-kInf, 5, 2, {0x05, 0x42, 0x00, 0x00, 0x00}, kBcdInvalid},
      {std::numeric_limits<long double>::max(), 64, 0, Repeat({0x40, 0x40}, 32, 0), kBcdInvalid},
  };
  for (const auto& c : cases) {
    BcdValue v;
    // A non-zero fill proves that the digit bytes of zero and invalid results are really written.
    std::memset(&v, 0xEE, sizeof v);
    EXPECT_EQ(FloatToBcd(&v, c.x, c.precision, c.places), c.status) << c.x;
    EXPECT_EQ(Hex(Head(v)), Hex(c.expected)) << c.x << " " << c.precision << "," << c.places;
  }
}

// The defaults are tested with both arguments zero. Zero places beside a given precision stay
// zero, as the cases 1,0 and 3,0 above show. The defaults leave 32 - 15 = 17 integer digits, so
// 1e17 with its 18 digits is refused.
TEST(FloatToBcd, PrecisionAndPlacesZeroMeanThirtyTwoAndFifteen) {
  BcdValue v;
  EXPECT_EQ(FloatToBcd(&v, 1.5L, 0, 0), kBcdOk);
  // 17 integer digits "0...01", then "5" and 14 zeros.
  EXPECT_EQ(Hex(Head(v)), Hex(Repeat(Concat(Repeat({0x20, 0x0F}, 8, 0x00), {0x15}), 7, 0x00)));
  EXPECT_EQ(FloatToBcd(&v, 1e16L, 0, 0), kBcdOk);  // 17 + 15 digits: just fits
  EXPECT_EQ(Hex(Head(v)), Hex(Repeat({0x20, 0x0F, 0x10}, 15, 0x00)));
  EXPECT_EQ(FloatToBcd(&v, 1e17L, 0, 0), kBcdInvalid);
}

TEST(FloatToBcd, OnlyEighteenSignificantDigitsComeFromTheFloat) {
  BcdValue v;
  // The double nearest 123456789012345678901234567890 is 1.23456789012345677877...e29.
  EXPECT_EQ(FloatToBcd(&v, 123456789012345678901234567890.0, 32, 0), kBcdOk);
  // Two leading zeros, 18 digits taken from the float and 12 zeros make up the 32 digits. The 18th
  // digit is rounded: ...677877 becomes ...678.
  const Bytes expected = {0x20, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34,
                          0x56, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Hex(Head(v)), Hex(expected));
}

TEST(BcdToFloat, ReadsDigitsSignAndPlaces) {
  struct Case {
    Bytes bytes;
    long double value;
  };
  // The results are compared exactly. The quotients are a single rounded division of two integers
  // that long double holds exactly, so the conversion has to hit the nearest value. Digits 001
  // with three places are 1/1000.
  const Case cases[] = {
      {{0x05, 0x02, 0x12, 0x34, 0x50}, 12345.0L / 100},
      {{0x05, 0x82, 0x12, 0x34, 0x50}, -12345.0L / 100},
      {{0x04, 0x02, 0x01, 0x50}, 1.5L},
      {{0x01, 0x00, 0x70}, 7.0L},
      {{0x03, 0x03, 0x00, 0x10}, 1.0L / 1000},
      {{0x03, 0x80, 0x00, 0x00}, 0.0L},  // a negative zero is zero
      {{0x00, 0x00}, 0.0L},
      {Repeat({0x12, 0x00}, 9, 0x11), 111111111111111111.0L},  // 18 digits, 9 in 32 bits
      // 20 digits: the 20th counts as 0.
      {Repeat({0x14, 0x00}, 10, 0x99), 99999999999999999990.0L},
  };
  for (const auto& c : cases) {
    uint16_t status = 99;
    const long double value = ToFloat(FromBytes(c.bytes), &status);
    EXPECT_EQ(status, kBcdOk) << Hex(c.bytes);
    EXPECT_EQ(value, c.value) << Hex(c.bytes);
  }
  // Zero is all ten bytes zero, not a negative zero.
  Float80 out;
  // Comparing with == can't tell -0 from 0, so the bytes are checked as well. A sign left over
  // would appear as 0x80 in the last one.
  BcdToFloat(&out, FromBytes({0x03, 0x80, 0x00, 0x00}));
  EXPECT_EQ(Hex(Bytes(out.bytes, out.bytes + 10)), Hex(Bytes(10, 0)));
}

TEST(BcdToFloat, SixtyFourNines) {
  // The largest precision holds far more digits than a 64-bit mantissa, so this result is compared
  // within a tolerance, scaled to about 1 first.
  const long double value = ToFloat(FromBytes(Repeat({0x40, 0x00}, 32, 0x99)));
  EXPECT_NEAR(static_cast<double>(value / 1e64L), 1.0, 1e-15);
}

TEST(BcdToFloat, InvalidValuesGiveTheMarker) {
  // The places rule holds for precision 0 too: 00 00 reads as zero in the test above, while 00 01
  // is refused. The last two cases need no digit bytes, since the precision alone rules them out.
  const Bytes cases[] = {
      {0x05, 0x42, 0x12, 0x34, 0x50},  // special
      {0x02, 0x03, 0x12},              // places above precision
      {0x00, 0x01},
      {0x41, 0x00},                    // precision 65
      {0xFF, 0x00},
  };
  for (const auto& bytes : cases) {
    Float80 out;
    EXPECT_EQ(BcdToFloat(&out, FromBytes(bytes)), kBcdInvalid) << Hex(bytes);
    EXPECT_EQ(Hex(Bytes(out.bytes, out.bytes + 10)), Hex(Bytes(kMarker.bytes, kMarker.bytes + 10)));
  }
  // The marker is just below 2 and becomes 2.0 as a double.
  EXPECT_EQ(Float80ToLongDouble(kMarker), 2.0L - std::ldexp(1.0L, -63));
  EXPECT_EQ(static_cast<double>(Float80ToLongDouble(kMarker)), 2.0);
}

TEST(Bcd, FloatsSurviveTheRoundTrip) {
  struct Case {
    long double x;
    uint16_t precision, places;
    long double back;
  };
  // The value that comes back is the nearest long double to the decimal, not necessarily the exact
  // input, hence the quotients. Each input fits its precision and places without losing a digit.
  const Case cases[] = {
      {123.45L, 5, 2, 12345.0L / 100}, {-0.5L, 3, 1, -5.0L / 10},  {42.0L, 2, 0, 42.0L},
      {1e18L, 19, 0, 1e18L},           {-7.25L, 32, 15, -7.25L},   {0.001L, 10, 3, 1.0L / 1000},
  };
  for (const auto& c : cases) {
    BcdValue v;
    ASSERT_EQ(FloatToBcd(&v, c.x, c.precision, c.places), kBcdOk) << c.x;
    uint16_t status = 99;
    EXPECT_EQ(ToFloat(v, &status), c.back) << c.x;
    EXPECT_EQ(status, kBcdOk);
  }
}

TEST(Bcd, SetZeroKeepsTheShapeAndTouchesOnlyCoveredBytes) {
  struct Case {
    uint8_t precision;
    int clearedBytes;
  };
  // The cleared bytes are half the precision rounded up, so 5 digits give 3. A precision of 200
  // would ask for 100 bytes and must stop at the 32 that the value has.
  const Case cases[] = {{5, 3}, {4, 2}, {1, 1}, {0, 0}, {64, 32}, {200, 32}};
  for (const auto& c : cases) {
    // Four spare bytes behind the value catch a write past its end.
    uint8_t buffer[sizeof(BcdValue) + 4];
    std::memset(buffer, 0x99, sizeof buffer);
    buffer[0] = c.precision;
    // Both flags must go while the 7 places stay.
    buffer[1] = kBcdSignBit | kBcdSpecialBit | 7;
    auto* v = reinterpret_cast<BcdValue*>(buffer);
    BcdSetZero(v);
    EXPECT_EQ(buffer[0], c.precision);
    EXPECT_EQ(buffer[1], 7);
    for (int i = 0; i < static_cast<int>(sizeof buffer) - 2; ++i)
      EXPECT_EQ(buffer[2 + i], i < c.clearedBytes ? 0x00 : 0x99) << int{c.precision} << " byte " << i;
  }
}

TEST(Bcd, NibblesPackHighFirst) {
  struct Case {
    Bytes digits;
    Bytes packed;
  };
  // With an odd count the last digit sits in the high nibble and the low one is zero. The 0xEE
  // fill below shows that PackNibbles writes that zero itself. In the empty case data() may be
  // null, so a count of zero must touch nothing.
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, {0x12, 0x34, 0x50}},
      {{9, 0}, {0x90}},
      {{7}, {0x70}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    Bytes packed(c.packed.size(), 0xEE);
    PackNibbles(c.digits.data(), static_cast<int>(c.digits.size()), packed.data());
    EXPECT_EQ(Hex(packed), Hex(c.packed));
    Bytes digits(c.digits.size(), 0xEE);
    UnpackNibbles(c.packed.data(), static_cast<int>(c.digits.size()), digits.data());
    EXPECT_EQ(Hex(digits), Hex(c.digits));
  }
}

TEST(Bcd, PowersOfTen) {
  struct Case {
    int16_t n;
    long double value;
  };
  // 10^27 is the largest power of ten that a 64-bit mantissa holds exactly. Long double ends near
  // 1.19e4932, so 4933 overflows to infinity. -32768 has no positive counterpart in 16 bits, so an
  // implementation must not negate it within int16_t.
  const Case cases[] = {
      {0, 1.0L},
      {1, 10.0L},
      {2, 100.0L},
      {19, 10000000000000000000.0L},
      {27, 1000000000000000000000000000.0L},
      {-1, 1.0L / 10},
      {-2, 1.0L / 100},
      {4933, kInf},
      {32767, kInf},
      {-32768, 0.0L},
  };
  for (const auto& c : cases) EXPECT_EQ(PowerOfTen(c.n), c.value) << c.n;
  EXPECT_TRUE(std::isfinite(PowerOfTen(4932)));
  EXPECT_NEAR(static_cast<double>(PowerOfTen(300) / 1e300L), 1.0, 1e-15);
}

// The quotient replaces the value in place and the remainder is returned, which yields decimal
// digits from the last to the first. The largest 64-bit value, 18446744073709551615, guards
// against a shortcut that overflows.
TEST(Bcd, DivideBy10AnswersTheRemainder) {
  struct Case {
    uint64_t value, quotient;
    uint32_t remainder;
  };
  const Case cases[] = {
      {0, 0, 0},
      {9, 0, 9},
      {123, 12, 3},
      {std::numeric_limits<uint64_t>::max(), 1844674407370955161ull, 5},
  };
  for (const auto& c : cases) {
    uint64_t v = c.value;
    EXPECT_EQ(DivideBy10(&v), c.remainder);
    EXPECT_EQ(v, c.quotient);
  }
}

TEST(Bcd, Float80HoldsTheTenSignificantBytes) {
  const Float80 one = LongDoubleToFloat80(1.0L);
  // 1.0 has the explicit integer bit at the top of its mantissa, so byte 7 is 0x80, followed by
  // the biased exponent 0x3FFF, low byte first. A long double may occupy more bytes in memory, but
  // those are padding.
  const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(Hex(Bytes(one.bytes, one.bytes + 10)), Hex(expected));
  EXPECT_EQ(Float80ToLongDouble(LongDoubleToFloat80(-123.25L)), -123.25L);
}

namespace {
// The digits of a decimal as one integer (at most 19 digits).
uint64_t DigitsAsInteger(const BcdValue& v) {
  uint8_t digits[kBcdMaxDigits];
  UnpackNibbles(v.digits, v.precision, digits);
  uint64_t n = 0;
  // Leading zeros drop out and the places are ignored: the digits 0150 give 150, whatever the
  // point's position.
  for (int i = 0; i < v.precision; ++i) n = n * 10 + digits[i];
  return n;
}

// The correctly rounded text of |x| with the places, without its point, and
// the number of its integer digits (0 for a value below 1).
std::string PrintedDigits(double x, int places, int* integerDigits) {
  // Room enough for the 309 integer digits of the largest double.
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", places, std::fabs(x));
  const char* point = std::strchr(text, '.');
  *integerDigits = static_cast<int>(point ? point - text : std::strlen(text));
  // Counted on the rounded text, so a carry is included: 0.9999 without places prints as 1 and has
  // one integer digit, while 0.50 has none although its 0 stays in the digits.
  if (text[0] == '0') *integerDigits = 0;
  std::string digits;
  for (const char* p = text; *p; ++p)
    if (*p != '.') digits += *p;
  return digits;
}
}  // namespace

// Values next to powers of ten are where the digit estimate is off by one.
TEST(FloatToBcd, DigitsAgreeWithPrintedRoundingAroundPowersOfTen) {
  // With 18 digits both sides fit into 64 bits. 1e17 fills them all without places and must be
  // refused as soon as one place is asked for.
  constexpr uint16_t kPrecision = 18;
  for (int k = -12; k <= 17; ++k) {
    const double power = std::pow(10.0, k);
    for (double x : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300), power * 0.999,
                     power * 1.001, power * 5.5, -power * 3.25}) {
      for (int places = 0; places <= 6; ++places) {
        BcdValue v;
        const uint16_t status = FloatToBcd(&v, x, kPrecision, static_cast<uint16_t>(places));
        int integerDigits = 0;
        const std::string text = PrintedDigits(x, places, &integerDigits);
        if (integerDigits + places > kPrecision) {
          EXPECT_EQ(status, kBcdInvalid) << x << " places " << places;
          continue;
        }
        ASSERT_EQ(status, kBcdOk) << x << " places " << places;
        const uint64_t printed = std::stoull(text);
        const uint64_t got = DigitsAsInteger(v);
        // Only the last digit may differ, where the scaled value sits within a
        // rounding error of a half.
        EXPECT_LE(got > printed ? got - printed : printed - got, 1u) << x << " places " << places;
        // A negative value that rounds to zero loses its sign: -3.25e-12 with six places is plain
        // zero.
        EXPECT_EQ((v.signPlaces & kBcdSignBit) != 0, x < 0 && got != 0) << x;
      }
    }
  }
}
