#include "engine/expr/bytes.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char kBlank = 0x20;

bool AllDigits(const char* text, size_t n) {
  return std::all_of(text, text + n, [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

void FillBytes(void* buffer, uint16_t n, uint8_t value) { std::memset(buffer, value, n); }

void CopyBytes(const void* source, void* destination, uint16_t n) {
  // Byte by byte on purpose: an overlapping copy repeats bytes, unlike memmove.
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  for (uint16_t i = 0; i < n; ++i) to[i] = from[i];
}

int32_t CompareBytes(const void* a, const void* b, size_t n) {
  return std::memcmp(a, b, n) == 0 ? 0 : -1;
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
  if (!AllDigits(text, integerLength) || !AllDigits(fraction, fractionLength)) return false;
  if (integerLength > width - places || fractionLength > places) return false;
  std::memset(out, '0', width);
  std::memcpy(out + (width - places - integerLength), text, integerLength);
  std::memcpy(out + (width - places), fraction, fractionLength);
  out[width] = 0;
  return true;
}
