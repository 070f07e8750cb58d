// Integer, boolean, float and decimal texts.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/packet/xmlcounted.h"
#include "engine/packet/xmlvalues.h"
#include "platform/crt.h"

namespace {

// Converts stored integers, booleans, doubles and packed decimals to XML text and back. The
// renderers load the unaligned value, fill the caller's text buffer and pass a null value through
// as a null text. The parsers ask TextHasNumber first (booleans only after the T/F test), so a
// text without a usable number sets `blank` and leaves the value alone. Decimals do not go through
// the run-time's number routines: BcdToText and ParseBcdText walk the digits themselves.
constexpr int kDecimalRadix = 10;
// With 16 significant digits 0.1 prints as "0.1"; a 17th would give "0.10000000000000001".
constexpr int kFloatDigits = 16;
// The least exponent digits of a float text ("1e+20", "1e-05").
constexpr size_t kMinExponentDigits = 2;
// Digits a decimal text may carry, and the digit count of the XML form's
// integer part.
constexpr int32_t kMaxBcdTextDigits = 64;
constexpr int32_t kXmlBcdIntegerDigits = kXmlBcdPrecision - kXmlBcdPlaces;
// A stored decimal's sign and special bits, either of which writes a "-".
constexpr uint8_t kBcdNegativeBits = 0xC0;
constexpr uint8_t kBcdSign = 0x80;
constexpr uint8_t kBcdPlacesBits = 0x3F;
// Two digits in each of the 16 bytes behind the precision and sign bytes: 32.
constexpr int32_t kBcdMaxStoredDigits = (kXmlBcdBytes - 2) * 2;

template <typename T>
char* IntegerText(const void* value, char* text) {
  if (!value) return nullptr;
  return crt::itoa(static_cast<int>(LoadValue<T>(value)), text, kDecimalRadix);
}

template <typename T>
char* BooleanText(const void* value, char* text) {
  if (!value) return nullptr;
  return std::strcpy(text, LoadValue<T>(value) != 0 ? "TRUE" : "FALSE");
}

// Trims the run-time's forms to the XML ones: no bare trailing point, and
// exponents of two digits unless a third is needed.
void TidyFloatText(char* text) {
  // "1.e+020" loses its point, then the first exponent zero, and ends as "1e+20"; "5." becomes
  // "5".
  char* e = std::strchr(text, 'e');
  char* mantissaEnd = e ? e : text + std::strlen(text);
  if (mantissaEnd > text && mantissaEnd[-1] == '.') {
    std::memmove(mantissaEnd - 1, mantissaEnd, std::strlen(mantissaEnd) + 1);
    --mantissaEnd;
    // The exponent moved one byte left with the point's removal, so its pointer must follow.
    if (e) --e;
  }
  if (!e) return;
  char* digits = e + 1;
  if (*digits == '+' || *digits == '-') ++digits;
  while (std::strlen(digits) > kMinExponentDigits && *digits == '0')
    std::memmove(digits, digits + 1, std::strlen(digits));
}

// The lower bound keeps out the zero byte and, where char is signed, bytes from 128 up.
bool IsTextBlank(char c) { return c >= 1 && c <= ' '; }

}  // namespace

char* Int8ToText(const void* value, char* text) { return IntegerText<int8_t>(value, text); }
char* Int16ToText(const void* value, char* text) { return IntegerText<int16_t>(value, text); }
char* Int32ToText(const void* value, char* text) { return IntegerText<int32_t>(value, text); }

char* Int64ToText(const void* value, char* text) {
  if (!value) return nullptr;
  return crt::_i64toa(LoadValue<int64_t>(value), text, kDecimalRadix);
}

char* Bool8ToText(const void* value, char* text) { return BooleanText<uint8_t>(value, text); }
char* Bool16ToText(const void* value, char* text) { return BooleanText<uint16_t>(value, text); }
char* Bool32ToText(const void* value, char* text) { return BooleanText<uint32_t>(value, text); }

char* Float64ToText(const void* value, char* text) {
  if (!value) return nullptr;
  const double v = LoadValue<double>(value);
  if (!std::isfinite(v)) {
    const bool negative = std::signbit(v);
    return std::strcpy(text, std::isnan(v) ? (negative ? "-NAN" : "+NAN") : (negative ? "-INF" : "+INF"));
  }
  crt::gcvt(v, kFloatDigits, text);
  const size_t blanks = std::strspn(text, " ");
  if (blanks) std::memmove(text, text + blanks, std::strlen(text + blanks) + 1);
  TidyFloatText(text);
  return text;
}

char* BcdToText(const void* value, char separator, char* text) {
  if (!value) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(value);
  int32_t precision = bytes[0];
  // A larger precision byte would send the digit loop past the 16 digit bytes.
  if (precision > kBcdMaxStoredDigits) precision = kBcdMaxStoredDigits;
  const int32_t pointAt = precision - (bytes[1] & kBcdPlacesBits);
  char* out = text;
  if (bytes[1] & kBcdNegativeBits) *out++ = '-';
  bool any = false;
  // The digits go by whole bytes, so an odd precision reaches the point
  // after its last digit when there are no places ("123.").
  const int32_t positions = precision + (precision & 1);
  // Precision 4, places 2 and digits 0005 put the point at 2: two zeros are skipped, then "0" and
  // the separator are written, then "05", giving "0.05".
  for (int32_t i = 0; i < positions; ++i) {
    if (i == pointAt) {
      if (!any) *out++ = '0';
      *out++ = separator;
      // From here zeros count as digits, so those behind the point are kept.
      any = true;
    }
    if (i >= precision) break;
    const uint8_t pair = bytes[2 + i / 2];
    const int digit = i % 2 == 0 ? pair >> 4 : pair & 0x0F;
    if (!any && digit == 0) continue;
    *out++ = static_cast<char>('0' + digit);
    any = true;
  }
  if (!any) *out++ = '0';
  *out = 0;
  return text;
}

void ParseIntegerText(const char* text, int32_t length, int32_t* value, bool* blank) {
  *blank = !TextHasNumber(text, length);
  if (!*blank) *value = AtolCounted(text, length);
}

void ParseInt64Text(const char* text, int32_t length, int64_t* value, bool* blank) {
  *blank = !TextHasNumber(text, length);
  if (!*blank) *value = Atoi64Counted(text, length);
}

void ParseBooleanText(const char* text, int32_t length, int32_t* value, bool* blank) {
  *blank = length <= 0;
  // Must come before the switch, which reads the first byte.
  if (*blank) return;
  switch (text[0]) {
    case 'T': case 't': *value = 1; return;
    case 'F': case 'f': *value = 0; return;
    default: break;
  }
  // The writer's own CALCULATED="1" must stay calculated.
  *blank = !TextHasNumber(text, length);
  // Read as a float so that a fraction such as "0.5" counts as true.
  if (!*blank) *value = AtofCounted(text, length) != 0 ? 1 : 0;
}

void ParseFloatText(const char* text, int32_t length, double* value, bool* blank) {
  *blank = !TextHasNumber(text, length);
  if (!*blank) *value = AtofCounted(text, length);
}

DSStatus ParseBcdText(const char* text, int32_t length, char separator, uint8_t* out, bool* blank) {
  *blank = !TextHasNumber(text, length);
  if (*blank) return DS_OK;
  uint8_t digits[kMaxBcdTextDigits];
  int32_t count = 0;
  int32_t integerDigits = -1;  // digits before the separator; -1 without one
  bool negative = false;
  for (int32_t i = 0; i < length && text[i] != 0 && count < kMaxBcdTextDigits; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') digits[count++] = static_cast<uint8_t>(c - '0');
    else if (c == '-' && count == 0) negative = true;
    else if (c == separator && integerDigits < 0) integerDigits = count;
    else if (!IsTextBlank(c)) break;
  }
  // TextHasNumber passes over signs that end the scan here: "$5" has a number for it but yields no
  // digit.
  if (count == 0) {
    *blank = true;
    return DS_OK;
  }
  if (integerDigits < 0) integerDigits = count;
  int32_t first = 0;
  while (first < integerDigits && digits[first] == 0) ++first;
  // Checked before the first write to `out`, and needed to keep `lead` from going negative.
  if (integerDigits - first > kXmlBcdIntegerDigits) return DSERR_OUTOFRANGE;
  uint8_t nibbles[kXmlBcdPrecision] = {};
  // Lines up the integer part to end at nibble 15. "12.5" has two integer digits, so lead is 14
  // and 1, 2, 5 land in nibbles 14, 15 and 16.
  const int32_t lead = kXmlBcdIntegerDigits - (integerDigits - first);
  // The second bound drops digits beyond the 16th place without rounding.
  for (int32_t k = first; k < count && lead + k - first < kXmlBcdPrecision; ++k)
    nibbles[lead + k - first] = digits[k];
  out[0] = kXmlBcdPrecision;
  out[1] = static_cast<uint8_t>(kXmlBcdPlaces | (negative ? kBcdSign : 0));
  // Packs the high digit first, as BcdToText reads it: "12.5" gives 0x12 in out[9] and 0x50 in
  // out[10].
  for (int32_t b = 0; b < kXmlBcdPrecision / 2; ++b)
    out[2 + b] = static_cast<uint8_t>((nibbles[2 * b] << 4) | nibbles[2 * b + 1]);
  return DS_OK;
}
