/*
 * Formats a GUID as braced uppercase hex text; a null or too small buffer stays untouched and
 * gives 0, never a cut text.
 */
#include <cstdio>

#include "platform/com.h"

int StringFromGUID2A(const GUID& g, char* out, int max) {
  constexpr int kLength = 39;  // 38 characters and the zero
  if (!out || max < kLength) return 0;
  std::snprintf(out, static_cast<size_t>(max), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return kLength;
}
