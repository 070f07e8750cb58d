#include "platform/ansi.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/nls.h"

namespace {

constexpr unsigned kAsciiLimit = 0x80;  // bytes below this are the same in 1251 and UTF-16
constexpr unsigned kByteCount = 256;
constexpr uintptr_t kCharArgLimit = 0xFFFF;  // CharUpperA/CharLowerA: at most this is a character
constexpr uintptr_t kCharArgByte = 0xFF;     // ...held in the low byte
constexpr char kDefaultChar = '?';
constexpr unsigned kLatinLetters = 26;

// The upper half of Windows-1251, byte 0x80 first. 0x98 is unassigned in the
// code page; it maps to the C1 control U+0098 so that it survives a round trip.
constexpr WCHAR kUpperHalf[kByteCount - kAsciiLimit] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88-8F
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98-9F
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0-A7
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8-AF
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0-B7
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8-BF
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0-C7
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8-CF
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0-D7
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8-DF
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0-E7
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8-EF
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0-F7
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8-FF
};

struct WideToByte {
  WCHAR wide;
  unsigned char byte;
};
using ReverseTable = std::array<WideToByte, kByteCount - kAsciiLimit>;

// The upper half sorted by UTF-16 unit, for a binary search back to the byte.
constexpr ReverseTable MakeReverseTable() {
  ReverseTable table{};
  for (unsigned i = 0; i < table.size(); ++i)
    table[i] = {kUpperHalf[i], static_cast<unsigned char>(kAsciiLimit + i)};
  std::sort(table.begin(), table.end(),
            [](const WideToByte& a, const WideToByte& b) { return a.wide < b.wide; });
  return table;
}
constexpr ReverseTable kReverse = MakeReverseTable();

// Upper/lower pairs of the letters outside A-Z and the А-Я/а-я block.
struct CasePair {
  unsigned char upper;
  unsigned char lower;
};
constexpr CasePair kOtherLetterPairs[] = {
    {0x80, 0x90},  // Ђ ђ
    {0x81, 0x83},  // Ѓ ѓ
    {0x8A, 0x9A},  // Љ љ
    {0x8C, 0x9C},  // Њ њ
    {0x8D, 0x9D},  // Ќ ќ
    {0x8E, 0x9E},  // Ћ ћ
    {0x8F, 0x9F},  // Џ џ
    {0xA1, 0xA2},  // Ў ў
    {0xA3, 0xBC},  // Ј ј
    {0xA5, 0xB4},  // Ґ ґ
    {0xA8, 0xB8},  // Ё ё
    {0xAA, 0xBA},  // Є є
    {0xAF, 0xBF},  // Ї ї
    {0xB2, 0xB3},  // І і
    {0xBD, 0xBE},  // Ѕ ѕ
};
constexpr unsigned char kCyrillicUpperFirst = 0xC0;  // А
constexpr unsigned char kCyrillicLowerFirst = 0xE0;  // а
constexpr unsigned kCyrillicBlockSize = 32;          // А-Я

using ByteMap = std::array<unsigned char, kByteCount>;

constexpr ByteMap MakeCaseMap(bool toUpper) {
  ByteMap map{};
  for (unsigned b = 0; b < kByteCount; ++b) map[b] = static_cast<unsigned char>(b);
  auto pair = [&map, toUpper](unsigned upper, unsigned lower) {
    if (toUpper)
      map[lower] = static_cast<unsigned char>(upper);
    else
      map[upper] = static_cast<unsigned char>(lower);
  };
  for (unsigned i = 0; i < kLatinLetters; ++i) pair('A' + i, 'a' + i);
  for (unsigned i = 0; i < kCyrillicBlockSize; ++i)
    pair(kCyrillicUpperFirst + i, kCyrillicLowerFirst + i);
  for (const CasePair& p : kOtherLetterPairs) pair(p.upper, p.lower);
  return map;
}
constexpr ByteMap kToUpper = MakeCaseMap(true);
constexpr ByteMap kToLower = MakeCaseMap(false);

// The argument checks both conversions share: our code page only, a source
// of -1 or a positive length, and a buffer whenever a size is given.
bool ConversionArgsValid(UINT codePage, const void* src, int srcLength, const void* dst,
                         int dstLength) {
  return (codePage == CP_ACP || codePage == kAnsiCodePage) && src &&
         (srcLength == -1 || srcLength > 0) && dstLength >= 0 && (dstLength == 0 || dst);
}

// Applies a byte map to one character (pointer value <= 0xFFFF) or in place
// to a zero-terminated string.
LPSTR MapCharOrString(LPSTR s, const ByteMap& map) {
  const auto value = reinterpret_cast<uintptr_t>(s);
  if (value <= kCharArgLimit)
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(map[value & kCharArgByte]));
  for (char* p = s; *p; ++p) *p = static_cast<char>(map[static_cast<unsigned char>(*p)]);
  return s;
}

// The lstrcmp family: the user's locale, with null before every string (as
// the platform's lstrcmp answers instead of failing).
int CompareOrNull(LPCSTR a, LPCSTR b, DWORD flags) {
  if (!a || !b) return (a != nullptr) - (b != nullptr);
  return CompareStringA(LOCALE_USER_DEFAULT, flags, a, -1, b, -1) - CSTR_EQUAL;
}

}  // namespace

WCHAR AnsiToWideChar(unsigned char c) {
  return c < kAsciiLimit ? static_cast<WCHAR>(c) : kUpperHalf[c - kAsciiLimit];
}

void AnsiToWideChars(LPCSTR src, int n, WCHAR* dst) {
  for (int i = 0; i < n; ++i) dst[i] = AnsiToWideChar(static_cast<unsigned char>(src[i]));
}

unsigned char WideToAnsiChar(WCHAR w, bool* ok) {
  if (ok) *ok = true;
  if (w < kAsciiLimit) return static_cast<unsigned char>(w);
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), w,
                             [](const WideToByte& e, WCHAR key) { return e.wide < key; });
  if (it != kReverse.end() && it->wide == w) return it->byte;
  if (ok) *ok = false;
  return static_cast<unsigned char>(kDefaultChar);
}

unsigned char AnsiUpper(unsigned char c) { return kToUpper[c]; }
unsigned char AnsiLower(unsigned char c) { return kToLower[c]; }

LPSTR CharUpperA(LPSTR s) { return MapCharOrString(s, kToUpper); }
LPSTR CharLowerA(LPSTR s) { return MapCharOrString(s, kToLower); }

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPSTR lstrcpyA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  return std::strcpy(dst, src);
}

LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max) {
  if (!dst) return nullptr;
  if (max <= 0) return dst;
  int n = 0;
  if (src)
    while (n < max - 1 && src[n]) {
      dst[n] = src[n];
      ++n;
    }
  dst[n] = 0;
  return dst;
}

LPSTR lstrcatA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  return std::strcat(dst, src);
}

int lstrcmpA(LPCSTR a, LPCSTR b) { return CompareOrNull(a, b, 0); }
int lstrcmpiA(LPCSTR a, LPCSTR b) { return CompareOrNull(a, b, NORM_IGNORECASE); }

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR src, int srcLength, LPWSTR dst,
                        int dstLength) {
  if (!ConversionArgsValid(codePage, src, srcLength, dst, dstLength)) return 0;
  const int n = srcLength == -1 ? static_cast<int>(std::strlen(src)) + 1 : srcLength;
  if (dstLength == 0) return n;
  if (dstLength < n) return 0;
  AnsiToWideChars(src, n, dst);
  return n;
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR src, int srcLength, LPSTR dst,
                        int dstLength, LPCSTR defaultChar, BOOL* usedDefault) {
  if (!ConversionArgsValid(codePage, src, srcLength, dst, dstLength)) return 0;
  int n = srcLength;
  if (n == -1) {
    n = 0;
    while (src[n]) ++n;
    ++n;  // the terminator is converted too
  }
  if (dstLength > 0 && dstLength < n) return 0;
  const char fallback = defaultChar ? *defaultChar : kDefaultChar;
  bool defaulted = false;
  for (int i = 0; i < n; ++i) {
    bool ok = true;
    const unsigned char byte = WideToAnsiChar(src[i], &ok);
    defaulted = defaulted || !ok;
    if (dstLength > 0) dst[i] = ok ? static_cast<char>(byte) : fallback;
  }
  if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
  return n;
}
