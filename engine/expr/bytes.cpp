/*
 * Handles raw bytes and zero-terminated text in buffers the caller supplies, keeping no state
 * between calls. Text comparison folds both sides through UpperCaseOf one character at a time.
 * PadDecimalText checks the whole text before it writes digits, so a refusal leaves only the
 * terminator in its output.
 */
#include "engine/expr/bytes.h"

#include <algorithm>
#include <cstring>

#include "platform/ansi.h"

namespace {
constexpr char kBlank = 0x20;

bool AllDigits(const char* text, size_t n) {
  return std::all_of(text, text + n, [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

void FillBytes(void* buffer, uint16_t n, uint8_t value) {
  if (n > 0) std::memset(buffer, value, n);
}

void CopyBytes(const void* source, void* destination, uint16_t n) {
  // Byte by byte on purpose: an overlapping copy repeats bytes, unlike memmove.
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  // With "abcd", a destination one byte above the source and n = 3, the buffer becomes "aaaa".
  for (uint16_t i = 0; i < n; ++i) to[i] = from[i];
}

int32_t CompareBytes(const void* a, const void* b, size_t n) {
  // Testing n first keeps memcmp from seeing null pointers for an empty range. The result tells
  // equality only, not order.
  return n == 0 || std::memcmp(a, b, n) == 0 ? 0 : -1;
}

// The character travels in the low byte of a pointer value, as the platform takes it.
uint8_t UpperCaseOf(uint8_t c) {
  return static_cast<uint8_t>(
      reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(uintptr_t{c}))));
}

uint8_t LowerCaseOf(uint8_t c) {
  return static_cast<uint8_t>(
      reinterpret_cast<uintptr_t>(CharLowerA(reinterpret_cast<LPSTR>(uintptr_t{c}))));
}

int32_t CompareTextsInUpperCase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    const uint8_t ca = UpperCaseOf(static_cast<uint8_t>(*a));
    // A shorter text differs here at its terminator, so neither pointer runs past its end.
    if (ca != UpperCaseOf(static_cast<uint8_t>(*b))) return 1;
    if (ca == 0) return 0;
  }
}

size_t TrimmedLength(const char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == kBlank) --n;
  return n;
}

size_t MaxTrimmedLength(const char* a, const char* b) {
  return std::max(TrimmedLength(a), TrimmedLength(b));
}

bool PadDecimalText(const char* text, size_t width, size_t places, char* out) {
  out[0] = 0;
  if (!text || places > width) return false;
  const char* point = std::strchr(text, '.');
  const size_t integerLength = point ? static_cast<size_t>(point - text) : std::strlen(text);
  const char* fraction = point ? point + 1 : text + integerLength;
  const size_t fractionLength = std::strlen(fraction);
  // A sign or a second point fails here; an empty text or a lone "." passes and gives all zeros.
  if (!AllDigits(text, integerLength) || !AllDigits(fraction, fractionLength)) return false;
  // The earlier places > width test keeps this unsigned subtraction from wrapping.
  if (integerLength > width - places || fractionLength > places) return false;
  // "12.5" with width 6 and places 2 puts "12" at offset 2 and "5" at offset 4, giving "001250".
  std::memset(out, '0', width);
  std::memcpy(out + (width - places - integerLength), text, integerLength);
  std::memcpy(out + (width - places), fraction, fractionLength);
  out[width] = 0;
  return true;
}
