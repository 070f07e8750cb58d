// The C run-time quirks the engine relies on, as small functions of our own.
// They live in namespace crt: the C library here already declares atol (with
// a 64-bit long and saturation) and gcvt (with "%g" output) at global scope,
// so global ones would clash with <cstdlib> or, worse, silently bind to the C
// library's versions depending on include order. Call them as crt::atol.
#pragma once
#include <cstddef>
#include <cstdint>

namespace crt {

// Text of a 32-bit value in radix 2..36 (lower-case letters): negative with a
// '-' only in radix 10, other radixes show the unsigned 32-bit pattern. Another
// radix writes "". Answers buffer (33 bytes are always enough).
char* itoa(int value, char* buffer, int radix);
// As itoa for 64 bits (65 bytes are enough).
char* _i64toa(int64_t value, char* buffer, int radix);
// Leading blanks (space, \t \n \v \f \r), an optional sign, decimal digits up
// to the first non-digit; wraps modulo 2^32 on overflow as the 32-bit run-time
// does. Null or no digits: 0.
int32_t atol(const char* text);
// As atol, wrapping modulo 2^64.
int64_t _atoi64(const char* text);
// Leading blanks, an optional sign, decimal digits with an optional point
// (always '.', whatever the process locale), then an optional exponent ('e' or
// 'E', a sign, digits), read up to the first character that does not fit; no
// hexadecimal, infinity or NaN texts. Null or no digit: 0. Too large: an
// infinity of the sign; too small: 0 or the nearest subnormal.
double atof(const char* text);
// As atof, into the 80-bit extended type.
long double _atold(const char* text);
// The run-time's g-style text with at most `digits` significant digits
// (clamped to 1..40; the buffer needs digits + 9 bytes). Trailing zeros of the
// fraction go; fixed form keeps the point of a whole number ("5."), exponent
// form (decimal exponent below -4 or at least `digits`) drops a bare point and
// writes a sign and three digits ("1e+020"), as the old Windows run-time that
// wrote the files did. The point is '.' whatever the process locale (Qt
// sets the user's, which may write a comma). Non-finite: "1.#INF",
// "-1.#INF", "1.#QNAN", "-1.#QNAN".
char* gcvt(double value, int digits, char* buffer);
// Byte comparison after folding both texts to lower case through the ANSI
// code page: < 0, 0, > 0. A null text sorts first; two nulls are equal.
int stricmp(const char* a, const char* b);
// Length of the initial run of `s` holding no character of `reject`; 1251 has
// no lead bytes, so this is strcspn. Null `s`: 0; null `reject`: the length.
size_t _mbscspn(const unsigned char* s, const unsigned char* reject);
// True when `c` is a lead byte of the ANSI code page's double-byte
// characters: never in 1251. Tests set a table of 256 flags to stand for a
// double-byte code page (null restores 1251's).
bool _ismbblead(unsigned int c);
void SetLeadByteTable(const bool* table);

}  // namespace crt
