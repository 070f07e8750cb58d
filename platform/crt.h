// The C run-time quirks the engine relies on, as small functions of our own.
#pragma once
#include <cstdint>

// Decimal (or any radix 2..36) text of a 32-bit value; negative only in radix 10.
char* itoa(int value, char* buffer, int radix);
char* _i64toa(int64_t value, char* buffer, int radix);
// Leading blanks, optional sign, digits; wraps like the 32-bit run-time on overflow.
int32_t atol(const char* text);
int64_t _atoi64(const char* text);
// Shortest form with at most `digits` significant digits, as the run-time's gcvt
// (exponent form "1e+20" beyond the digits, a trailing "." kept as it does).
char* gcvt(double value, int digits, char* buffer);
// Byte comparison ignoring letter case of the ANSI code page.
int stricmp(const char* a, const char* b);
// Length of the initial run of `s` holding no character of `reject`; 1251 has
// no lead bytes, so this is strcspn.
size_t _mbscspn(const unsigned char* s, const unsigned char* reject);
