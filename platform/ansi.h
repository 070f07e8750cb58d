// The ANSI code page (Windows-1251) and the platform's ANSI string routines.
// One 256-entry table maps every byte to UTF-16 and back (0x98, unassigned in
// 1251, maps to U+0098), so every string survives a round trip; the case
// functions fold with the same table.
#pragma once
#include "platform/wintypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr UINT kAnsiCodePage = 1251;

// The UTF-16 unit of a 1251 byte.
WCHAR AnsiToWideChar(unsigned char c);
// The UTF-16 units of n 1251 bytes, one for one, into dst (room for n); the
// loop that conversions and comparisons share.
void AnsiToWideChars(LPCSTR src, int n, WCHAR* dst);
// The 1251 byte of a UTF-16 unit; `ok` (when given) is false when the unit has
// no byte, and the answer is then '?'.
unsigned char WideToAnsiChar(WCHAR w, bool* ok = nullptr);

// Upper and lower case of one 1251 byte (Latin and Cyrillic letters, Ё/ё and
// the other 1251 letter pairs); every other byte comes back unchanged.
unsigned char AnsiUpper(unsigned char c);
unsigned char AnsiLower(unsigned char c);

// The platform's forms: a pointer whose value is at most 0xFFFF is one
// character in its low byte and the converted character comes back the same
// way; otherwise the zero-terminated string is converted in place and returned.
LPSTR CharUpperA(LPSTR s);
LPSTR CharLowerA(LPSTR s);

int lstrlenA(LPCSTR s);                 // null counts as 0
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);  // dst; null when either is null
// At most max-1 chars and a zero (null src copies ""); max <= 0 writes nothing.
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max);
LPSTR lstrcatA(LPSTR dst, LPCSTR src);  // dst; null when either is null
// Locale comparison of the user's default locale (CompareStringA - 2): < 0,
// 0, > 0; a null string sorts before every other, two nulls are equal.
int lstrcmpA(LPCSTR a, LPCSTR b);
// As lstrcmpA, ignoring letter case (NORM_IGNORECASE).
int lstrcmpiA(LPCSTR a, LPCSTR b);

// Conversions between the ANSI code page (CP_ACP or 1251) and UTF-16, with the
// platform's rules: a length of -1 means zero-terminated and counts the zero;
// an output size of 0 asks for the length needed; answers the units written,
// or 0 on failure (a buffer too small, which is then left untouched; an
// unknown code page, CP_UTF8 included; a null source or a length of 0).
// Flags are accepted and ignored: every 1251 byte has a UTF-16 unit.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLength, LPWSTR dst,
                        int dstLength);
// A unit without a 1251 byte becomes the first byte of `defaultChar` (or '?'
// when null) and sets *usedDefault; *usedDefault (when given) is set in the
// length query too.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLength, LPSTR dst,
                        int dstLength, LPCSTR defaultChar, BOOL* usedDefault);
