// Routines on the stored encodings of decimal and SQL-timestamp values,
// shared by the field write rule, the dataset's field comparison and the
// index comparators. Decimal values are laid out as engine/expr/bcd.h says;
// an SQL timestamp is 16 bytes: year, month, day, hour, minute, second as
// u16, then a u32 fraction in milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/expr/bcd.h"

// Reads a T from bytes that need not be aligned for it.
template <typename T>
inline T LoadUnaligned(const void* p) {
  T v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// Copies a field value, inline for the common widths: reads and loads move
// millions of values of a few bytes, where a library call costs more than
// the copy.
// Up to 32 bytes move as two fixed-size copies that may overlap in the
// middle (the two buffers must not overlap each other).
[[gnu::always_inline]] inline void CopyValueBytes(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  if (n >= 16) {
    if (n > 32) {
      __builtin_memcpy(d, s, n);
      return;
    }
    __builtin_memcpy(d, s, 16);
    __builtin_memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    __builtin_memcpy(d, s, 8);
    __builtin_memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    __builtin_memcpy(d, s, 4);
    __builtin_memcpy(d + n - 4, s + n - 4, 4);
  } else if (n >= 2) {
    __builtin_memcpy(d, s, 2);
    __builtin_memcpy(d + n - 2, s + n - 2, 2);
  } else if (n == 1) {
    *d = *s;
  }
}

// Zeroes n bytes, inline up to 32 the same way.
inline void ZeroValueBytes(void* to, size_t n) {
  static constexpr uint8_t kZeros[32] = {};
  if (n > sizeof kZeros) __builtin_memset(to, 0, n);
  else CopyValueBytes(to, kZeros, n);
}

// -1, 0 or 1 for the order of two numbers of any width.
template <typename T>
inline int32_t OrderOf(T a, T b) {
  return (a > b) - (a < b);
}

// The longest decimal value: 64 digits and the two head bytes.
constexpr int kMaxBcdValueLength = sizeof(BcdValue);

// Writes `source` re-expressed with p - s digits before the decimal point and
// s after it into `destination` (precision p, places s, the source's sign and
// flag bits); fraction digits beyond s are cut. 9985 when a non-zero digit
// does not fit or the source's precision is above 64: the destination's
// digit bytes are then zero and its head bytes untouched. 9985 with nothing
// written when p is not 1 to 64 or s not 0 to 63.
DSStatus RescaleBcd(const uint8_t* source, uint8_t* destination, int32_t precision, int32_t scale);

// Orders two SQL timestamps part by part (each part unsigned, so a negative
// year orders after every positive one), then by fraction: 0 when equal,
// else a value with the sign of the first difference.
int32_t CompareTimeStampParts(const uint8_t* a, const uint8_t* b);
