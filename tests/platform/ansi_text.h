// Tests write Russian texts as UTF-16 literals; this turns one into the bytes
// of the ANSI code page (every character used must have a 1251 byte).
#pragma once
#include <string>
#include <string_view>

#include "platform/ansi.h"

inline std::string Ansi(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) bytes.push_back(static_cast<char>(WideToAnsiChar(unit)));
  return bytes;
}
