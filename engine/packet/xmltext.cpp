#include "engine/packet/xmltext.h"

#include <cstring>

#include "engine/packet/xmlcounted.h"
#include "platform/ansi.h"

namespace {

// What the nine specials of an attribute value are written as, in the order
// the writer tests them.
struct EscapeEntry {
  char c;
  const char* text;
};
constexpr EscapeEntry kEscapes[] = {
    {'<', "&lt;"},     {'>', "&gt;"},     {'&', "&amp;"},    {'\'', "&apos;"}, {'"', "&quot;"},
    {'\r', "&#013;"},  {'\n', "&#010;"},  {'\t', "&#009;"},  {'\\', "&#092;"},
};
// The byte WideToXmlText puts after an ampersand to make "&#".
constexpr char kNumericRefMark = 1;

// Bytes that end a run of plain text: the specials and the zero byte.
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (const auto& e : kEscapes) stop[static_cast<unsigned char>(e.c)] = true;
    stop[0] = true;
  }
};
constexpr StopTable kStops;

const char* EscapeOf(char c) {
  for (const auto& e : kEscapes)
    if (e.c == c) return e.text;
  return nullptr;
}

char* Append(char* out, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

// UTF-8 lead-byte classes: 1 a one-byte character, 2 a lead of two bytes,
// 3 the lead 0xE0 (its next byte must be 0xA0-0xBF, no overlong forms), 4 a
// lead of three bytes, 0 a byte that starts no accepted sequence.
constexpr uint8_t kUtf8LeadClass[256] = {
    // 0x00-0x7F
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x80-0xBF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xC0-0xDF
    0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // 0xE0-0xEF, then 0xF0-0xFF
    3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

bool HasHighBytes(const char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  return false;
}

// Copies a plain ASCII text, at most outSize bytes of it; no out measures.
int32_t CopyPlain(const char* text, int32_t length, char* out, int32_t outSize) {
  if (!out) return length;
  const int32_t n = length < outSize ? length : outSize;
  if (n > 0) std::memcpy(out, text, static_cast<size_t>(n));
  return n > 0 ? n : 0;
}

// Units converted per system call, so no conversion allocates.
constexpr int32_t kUnitChunk = 256;

// One UTF-16 unit of the UTF-8 sequence at text[*i], stepping *i past it.
// Continuation bytes are taken as they come; a byte that starts nothing, or
// a lead whose sequence the end cuts, is a blank of one byte.
WCHAR UnitOfUtf8(const unsigned char* text, int32_t length, int32_t* i) {
  const unsigned char c = text[*i];
  const int32_t left = length - *i - 1;
  if (c < 0x80) {
    *i += 1;
    return c;
  }
  if (InRange(c, 0xC2, 0xDF) && left >= 1) {
    const auto u = static_cast<WCHAR>(((c & 0x1F) << 6) | (text[*i + 1] & 0x3F));
    *i += 2;
    return u;
  }
  if (InRange(c, 0xE0, 0xEF) && left >= 2) {
    const auto u = static_cast<WCHAR>(((c & 0x0F) << 12) | ((text[*i + 1] & 0x3F) << 6) |
                                      (text[*i + 2] & 0x3F));
    *i += 3;
    return u;
  }
  *i += 1;
  return ' ';
}

// Converts n units to ANSI at out + *pos (no out: counts); a chunk that
// does not fit whole goes unit by unit until the buffer is full.
void UnitsToAnsi(const WCHAR* units, int n, char* out, int32_t outSize, int32_t* pos) {
  if (!out) {
    *pos += WideCharToMultiByte(CP_ACP, 0, units, n, nullptr, 0, nullptr, nullptr);
    return;
  }
  if (*pos >= outSize) return;  // a size of 0 would only measure
  const int done =
      WideCharToMultiByte(CP_ACP, 0, units, n, out + *pos, outSize - *pos, nullptr, nullptr);
  if (done > 0) {
    *pos += done;
    return;
  }
  for (int k = 0; k < n && *pos < outSize; ++k) {
    const int one =
        WideCharToMultiByte(CP_ACP, 0, units + k, 1, out + *pos, outSize - *pos, nullptr, nullptr);
    if (one <= 0) return;
    *pos += one;
  }
}

// The value of the hexadecimal digits at text[*i], stepping over them.
uint32_t HexValue(const char* text, int32_t length, int32_t* i) {
  uint32_t value = 0;
  for (; *i < length; ++*i) {
    const char c = text[*i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else break;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

char* EscapeText(char* out, const char* text, int32_t length) {
  // Windows-1251 has no lead bytes, so every byte is a character of its own
  // and a run ends at the first special.
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    while (i < length && !kStops.stop[static_cast<unsigned char>(text[i])]) ++i;
    if (i > start) {
      std::memcpy(out, text + start, static_cast<size_t>(i - start));
      out += i - start;
    }
    if (i >= length) break;
    const char c = text[i++];
    if (c == 0) continue;
    if (c == '&' && i < length && text[i] == kNumericRefMark) {
      out = Append(out, "&#");
      ++i;
      continue;
    }
    out = Append(out, EscapeOf(c));
  }
  return out;
}

char* EscapeTextUtf8(char* out, const char* text, int32_t length, XmlTextWork* work) {
  const int32_t size = AnsiTextToUtf8(text, length, nullptr, 0);
  if (size <= 0) return EscapeText(out, text, size < 0 ? length : 0);
  if (work->bytes.size() < static_cast<size_t>(size)) work->bytes.resize(static_cast<size_t>(size));
  const int32_t n = AnsiTextToUtf8(text, length, work->bytes.data(), size);
  return EscapeText(out, work->bytes.data(), n);
}

uint32_t DecodeEntityAt(const char* text, int32_t length, int32_t* i) {
  const int32_t left = length - *i;
  // Named references are known by their first letter (and "&apos;" from
  // "&amp;" by its second) and step over their usual length.
  auto named = [&](char c, int32_t size) {
    *i += size < left ? size : left;
    return static_cast<uint32_t>(static_cast<unsigned char>(c));
  };
  if (left < 2) return named('&', 1);
  switch (text[*i + 1]) {
    case '#': {
      *i += 2;
      // The reference ends at the next ";" (or with the text), which is
      // passed over too; its number is read from the bytes before it only.
      int32_t end = *i;
      while (end < length && text[end] != ';') ++end;
      uint32_t value;
      if (*i < end && text[*i] == 'x') {
        ++*i;
        value = HexValue(text, end, i);
      } else {
        value = static_cast<uint32_t>(AtolCounted(text + *i, end - *i));
      }
      *i = end < length ? end + 1 : end;
      return value;
    }
    case 'a': return left > 2 && text[*i + 2] == 'p' ? named('\'', 6) : named('&', 5);
    case 'g': return named('>', 4);
    case 'l': return named('<', 4);
    case 'q': return named('"', 6);
    default: return named('&', 1);
  }
}

int32_t Utf8OfUnit(uint32_t unit, char* out) {
  const auto put = [&](int k, uint32_t byte) { out[k] = static_cast<char>(byte); };
  if (unit < 0x80) {
    put(0, unit);
    return 1;
  }
  if (unit < 0x800) {
    put(0, 0xC0 | (unit >> 6));
    put(1, 0x80 | (unit & 0x3F));
    return 2;
  }
  put(0, 0xE0 | ((unit >> 12) & 0x0F));
  put(1, 0x80 | ((unit >> 6) & 0x3F));
  put(2, 0x80 | (unit & 0x3F));
  return 3;
}

DSStatus DecodeXmlEntities(const char* text, int32_t length, char* out, int32_t outSize,
                           int32_t* decoded, bool* blank) {
  if (blank) *blank = false;
  int64_t n = 0;  // the zero makes one more than an i32 length
  auto put = [&](char c) {
    if (out && n < outSize) out[n] = c;
    ++n;
  };
  for (int32_t i = 0; i < length;) {
    if (text[i] == '&') put(static_cast<char>(DecodeEntityAt(text, length, &i) & 0xFF));
    else put(text[i++]);
  }
  put(0);
  if (n > INT32_MAX) {
    if (decoded) *decoded = 0;
    return DSERR_OUTOFRANGE;
  }
  if (decoded) *decoded = static_cast<int32_t>(n);
  return out && n > outSize ? DSERR_INVALIDPARAM : DS_OK;
}

int32_t AnsiTextToUtf8(const char* text, int32_t length, char* out, int32_t outSize) {
  if (length <= 0) return 0;
  if (!HasHighBytes(text, length)) return CopyPlain(text, length, out, outSize);
  // A chunk may end anywhere: the code page has no lead bytes.
  WCHAR units[kUnitChunk];
  int32_t pos = 0;
  for (int32_t start = 0; start < length; start += kUnitChunk) {
    const int n = length - start < kUnitChunk ? length - start : kUnitChunk;
    const int got = MultiByteToWideChar(CP_ACP, 0, text + start, n, units, kUnitChunk);
    if (got <= 0) return -1;
    for (int k = 0; k < got; ++k) {
      char bytes[kUtf8MaxPerAnsi];
      const int32_t size = Utf8OfUnit(units[k], bytes);
      if (out) {
        if (pos + size > outSize) return pos;
        std::memcpy(out + pos, bytes, static_cast<size_t>(size));
      }
      pos += size;
    }
  }
  return pos;
}

int32_t Utf8TextToAnsi(const char* text, int32_t length, char* out, int32_t outSize) {
  if (length <= 0) return 0;
  if (!HasHighBytes(text, length)) return CopyPlain(text, length, out, outSize);
  const auto bytes = reinterpret_cast<const unsigned char*>(text);
  WCHAR units[kUnitChunk];
  int32_t pos = 0;
  int32_t i = 0;
  while (i < length && (!out || pos < outSize)) {
    int n = 0;
    while (n < kUnitChunk && i < length) units[n++] = UnitOfUtf8(bytes, length, &i);
    UnitsToAnsi(units, n, out, outSize, &pos);
  }
  return pos;
}

bool IsUtf8Text(const char* text, int32_t length) {
  const auto p = reinterpret_cast<const unsigned char*>(text);
  int32_t i = 0;
  while (i < length) {
    const int32_t left = length - i - 1;
    switch (kUtf8LeadClass[p[i]]) {
      case 1:
        i += 1;
        break;
      case 2:
        if (left < 1 || !InRange(p[i + 1], 0x80, 0xBF)) return false;
        i += 2;
        break;
      case 3:
        if (left < 2 || !InRange(p[i + 1], 0xA0, 0xBF) || !InRange(p[i + 2], 0x80, 0xBF))
          return false;
        i += 3;
        break;
      case 4:
        if (left < 2 || !InRange(p[i + 1], 0x80, 0xBF) || !InRange(p[i + 2], 0x80, 0xBF))
          return false;
        i += 3;
        break;
      default:
        return false;
    }
  }
  return true;
}

bool TextHasNumber(const char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return false;
  }
  return false;
}
