// Decimal (BCD) values and their conversions to and from 10-byte extended
// floats.
//
//   offset  width      field
//   0       1          precision: number of digits, 1 to 64
//   1       1          bit 7 sign (1 = negative), bit 6 special (the value is
//                      not representable), bits 0-5 places (digits after the
//                      decimal point)
//   2       (p + 1)/2  the digits, two per byte, high nibble first, most
//                      significant first; an odd last digit leaves its low
//                      nibble 0
//
// So 123.45 with precision 5 and places 2 is 05 02 12 34 50, and -123.45 the
// same with 82 as the second byte. Expression buffers give a value all 34
// bytes; a record gives it only the bytes its precision needs, and the
// routines touch no digit byte beyond the precision.
#pragma once
#include <cstdint>
#include <limits>

constexpr int kBcdMaxDigits = 64;
constexpr int kBcdMaxDigitBytes = kBcdMaxDigits / 2;
constexpr int kBcdMaxPlaces = 63;  // the most that bits 0-5 of byte 1 hold
constexpr uint8_t kBcdSignBit = 0x80;
constexpr uint8_t kBcdSpecialBit = 0x40;
constexpr uint8_t kBcdPlacesMask = 0x3F;
// What precision 0 with places 0 stands for when a float becomes a decimal.
constexpr uint16_t kBcdDefaultPrecision = 32;
constexpr uint16_t kBcdDefaultPlaces = 15;

// Answers of FloatToBcd and BcdToFloat.
constexpr uint16_t kBcdOk = 0;
constexpr uint16_t kBcdInvalid = 1;  // special value made, or invalid value read

#pragma pack(push, 1)
// A decimal value with room for 64 digits.
struct BcdValue {
  uint8_t precision;
  uint8_t signPlaces;
  uint8_t digits[kBcdMaxDigitBytes];
};
static_assert(sizeof(BcdValue) == 34);

// A 10-byte extended float as stored: 64-bit mantissa with explicit integer
// bit, then sign and 15-bit exponent, little-endian.
struct Float80 {
  uint8_t bytes[10];
};
static_assert(sizeof(Float80) == 10);
#pragma pack(pop)

// Our extended type is the x87 80-bit format, whose first ten bytes are a Float80.
static_assert(std::numeric_limits<long double>::digits == 64);
static_assert(std::numeric_limits<long double>::max_exponent == 16384);

// The value of a stored 10-byte float, and the other way round.
long double Float80ToLongDouble(const Float80& value);
Float80 LongDoubleToFloat80(long double value);

// Digit bytes that a precision covers: (precision + 1) / 2, at most 32.
int BcdDigitBytes(uint8_t precision);

// Makes the value 0: clears the sign and special bits and the digit bytes the
// precision covers; precision and places stay.
void BcdSetZero(BcdValue* value);

// Writes x as a decimal of the precision and places (both 0: 32 and 15;
// precision at most 64, places at most the precision and 63), rounded half
// to even at the last place. At most 18 significant digits come from x; the
// lower ones are zeros. Answers kBcdOk, or kBcdInvalid with only the special
// bit set when x is infinite, not a number, or has more integer digits than
// the precision leaves. A value that rounds to zero carries no sign.
uint16_t FloatToBcd(BcdValue* out, long double x, uint16_t precision, uint16_t places);

// Writes the float of a decimal into *out and answers kBcdOk. A value with the
// special bit, or with places above its precision or a precision above 64,
// gives the marker 2 - 2^-63 (exponent field 0x3FFF, all mantissa bits set)
// and answers kBcdInvalid. Digits past the 19th significant one count as 0.
uint16_t BcdToFloat(Float80* out, const BcdValue& value);

// 10 to the power n by repeated squaring in extended precision; for negative
// n, 1 divided by 10 to the power -n. Exact up to 10^27.
long double PowerOfTen(int16_t n);

// Divides *value by 10 in place and answers the remainder.
uint32_t DivideBy10(uint64_t* value);

// Packs n digit bytes two to a byte, high nibble first; an odd last digit
// gets a low nibble of 0. Writes (n + 1) / 2 bytes.
void PackNibbles(const uint8_t* digits, int n, uint8_t* packed);
// Unpacks n digits, one to a byte, from (n + 1) / 2 packed bytes.
void UnpackNibbles(const uint8_t* packed, int n, uint8_t* digits);
