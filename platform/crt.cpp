#include "platform/crt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <type_traits>

#include "platform/ansi.h"

namespace {

constexpr int kMinRadix = 2;
constexpr int kMaxRadix = 36;
constexpr int kDecimal = 10;
constexpr char kDigitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kMaxDigits64 = 64;  // radix 2 of a 64-bit value

// Writes the digits of `value` (most significant first) after an optional '-'.
char* UnsignedToText(uint64_t value, bool negative, char* buffer, int radix) {
  char reversed[kMaxDigits64];
  int n = 0;
  const auto base = static_cast<uint64_t>(radix);
  do {
    reversed[n++] = kDigitChars[value % base];
    value /= base;
  } while (value != 0);
  char* p = buffer;
  if (negative) *p++ = '-';
  while (n > 0) *p++ = reversed[--n];
  *p = 0;
  return buffer;
}

// The run-time writes a sign only in radix 10; elsewhere the bits as unsigned.
template <typename Signed>
char* SignedToText(Signed value, char* buffer, int radix) {
  using Unsigned = std::make_unsigned_t<Signed>;
  if (!buffer) return nullptr;
  if (radix < kMinRadix || radix > kMaxRadix) {
    buffer[0] = 0;
    return buffer;
  }
  const bool negative = radix == kDecimal && value < 0;
  auto magnitude = static_cast<Unsigned>(value);
  if (negative) magnitude = static_cast<Unsigned>(Unsigned{0} - magnitude);
  return UnsignedToText(magnitude, negative, buffer, radix);
}

// The "C" locale's isspace, independent of the process locale.
bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Blanks, sign, digits, accumulated in unsigned arithmetic so that overflow
// wraps as the run-time's does instead of being undefined.
template <typename Unsigned>
Unsigned ParseWrapping(const char* text) {
  if (!text) return 0;
  auto p = reinterpret_cast<const unsigned char*>(text);
  while (IsBlank(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  Unsigned total = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    total = static_cast<Unsigned>(total * kDecimal + static_cast<Unsigned>(*p - '0'));
  return negative ? static_cast<Unsigned>(Unsigned{0} - total) : total;
}

constexpr int kMaxGcvtDigits = 40;
constexpr int kLowestFixedExponent = -4;               // as %g: 0.0001 is still fixed
constexpr int kExponentWidth = 3;                      // the old Windows run-time's "e+020"
constexpr size_t kGcvtScratch = kMaxGcvtDigits + 400;  // %f of the largest fixed value and more

// Removes the fraction's trailing zeros; a point left bare stays only when asked.
void DropTrailingZeros(char* text, bool keepPoint) {
  char* point = std::strchr(text, '.');
  if (!point) return;
  char* end = text + std::strlen(text);
  while (end > point + 1 && end[-1] == '0') --end;
  if (end == point + 1 && !keepPoint) end = point;
  *end = 0;
}

// The longest prefix of `p` that the run-time's atof reads: digits with an
// optional point, then an exponent only when digits follow its sign. Zero
// when there is no mantissa digit.
size_t DecimalPrefix(const unsigned char* p) {
  size_t n = 0;
  size_t digits = 0;
  while (p[n] >= '0' && p[n] <= '9') ++n, ++digits;
  if (p[n] == '.') {
    ++n;
    while (p[n] >= '0' && p[n] <= '9') ++n, ++digits;
  }
  if (digits == 0) return 0;
  if (p[n] == 'e' || p[n] == 'E') {
    size_t e = n + 1;
    if (p[e] == '+' || p[e] == '-') ++e;
    if (p[e] >= '0' && p[e] <= '9') {
      while (p[e] >= '0' && p[e] <= '9') ++e;
      n = e;
    }
  }
  return n;
}

// The "C" locale, so that a process locale with a decimal comma (Qt sets the
// user's) does not change how numbers read.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The C locale for the calling thread while it lives: the formatting calls
// then write a point whatever locale the process runs in.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// Blanks, a sign and the decimal prefix, handed to the C locale's reader.
template <typename Float, typename Reader>
Float ParseDecimal(const char* text, Reader reader) {
  if (!text) return 0;
  auto p = reinterpret_cast<const unsigned char*>(text);
  while (IsBlank(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (DecimalPrefix(p) == 0) return 0;
  // The C reader takes the same prefix, except that it would read "0x..."
  // as hexadecimal: that text is the number 0 here.
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  const Float value = hex ? Float{0} : reader(reinterpret_cast<const char*>(p), nullptr, CLocale());
  return negative ? -value : value;
}

char* NonFiniteText(double value, char* buffer) {
  const char* text = std::isnan(value) ? (std::signbit(value) ? "-1.#QNAN" : "1.#QNAN")
                                       : (value < 0 ? "-1.#INF" : "1.#INF");
  return std::strcpy(buffer, text);
}

}  // namespace

namespace crt {

char* itoa(int value, char* buffer, int radix) { return SignedToText(value, buffer, radix); }

char* _i64toa(int64_t value, char* buffer, int radix) { return SignedToText(value, buffer, radix); }

int32_t atol(const char* text) { return static_cast<int32_t>(ParseWrapping<uint32_t>(text)); }

int64_t _atoi64(const char* text) { return static_cast<int64_t>(ParseWrapping<uint64_t>(text)); }

double atof(const char* text) { return ParseDecimal<double>(text, strtod_l); }

long double _atold(const char* text) { return ParseDecimal<long double>(text, strtold_l); }

// %e gives the correctly rounded significant digits and the decimal exponent
// after rounding (9.99...e2 may become 1e3); the form follows the %g rule on
// that exponent, and %f at the same last digit gives the same rounding. An
// exact tie rounds to even here; the old run-time rounded it away from zero,
// which only a double with exactly digits + 1 significant digits can show.
char* gcvt(double value, int digits, char* buffer) {
  if (!buffer) return nullptr;
  if (!std::isfinite(value)) return NonFiniteText(value, buffer);
  digits = std::clamp(digits, 1, kMaxGcvtDigits);
  const CLocaleScope cLocale;
  char scratch[kGcvtScratch];
  std::snprintf(scratch, sizeof scratch, "%.*e", digits - 1, value);
  char* e = std::strchr(scratch, 'e');
  const int exponent = static_cast<int>(std::strtol(e + 1, nullptr, kDecimal));
  if (exponent < kLowestFixedExponent || exponent >= digits) {
    *e = 0;
    DropTrailingZeros(scratch, false);
    std::snprintf(buffer, static_cast<size_t>(digits) + 9, "%se%c%0*d", scratch,
                  exponent < 0 ? '-' : '+', kExponentWidth, std::abs(exponent));
    return buffer;
  }
  std::snprintf(scratch, sizeof scratch, "%.*f", digits - 1 - exponent, value);
  if (!std::strchr(scratch, '.')) std::strcat(scratch, ".");
  DropTrailingZeros(scratch, true);
  return std::strcpy(buffer, scratch);
}

int stricmp(const char* a, const char* b) {
  if (!a || !b) return (a != nullptr) - (b != nullptr);
  auto pa = reinterpret_cast<const unsigned char*>(a);
  auto pb = reinterpret_cast<const unsigned char*>(b);
  for (;; ++pa, ++pb) {
    const int ca = AnsiLower(*pa);
    const int cb = AnsiLower(*pb);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

size_t _mbscspn(const unsigned char* s, const unsigned char* reject) {
  if (!s) return 0;
  const auto text = reinterpret_cast<const char*>(s);
  if (!reject) return std::strlen(text);
  return std::strcspn(text, reinterpret_cast<const char*>(reject));
}

namespace {
const bool* gLeadBytes = nullptr;  // null: 1251, which has none
}  // namespace

bool _ismbblead(unsigned int c) { return gLeadBytes && c < 256 && gLeadBytes[c]; }

void SetLeadByteTable(const bool* table) { gLeadBytes = table; }

}  // namespace crt
