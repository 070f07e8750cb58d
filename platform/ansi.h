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
// The 1251 byte of a UTF-16 unit; `ok` (when given) is false when the unit has
// no byte, and the answer is then '?'.
unsigned char WideToAnsiChar(WCHAR w, bool* ok = nullptr);

// Upper and lower case of one 1251 byte (Latin and Cyrillic letters, Ё/ё and
// the other 1251 letter pairs).
unsigned char AnsiUpper(unsigned char c);
unsigned char AnsiLower(unsigned char c);

// The platform's forms: a pointer whose value is at most 0xFFFF is one
// character in its low byte and the converted character comes back the same
// way; otherwise the zero-terminated string is converted in place and returned.
LPSTR CharUpperA(LPSTR s);
LPSTR CharLowerA(LPSTR s);

int lstrlenA(LPCSTR s);                       // null counts as 0
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max);  // at most max-1 chars, always terminated
LPSTR lstrcatA(LPSTR dst, LPCSTR src);
// Locale comparison of the user's default locale: < 0, 0, > 0.
int lstrcmpA(LPCSTR a, LPCSTR b);
// As lstrcmpA, ignoring letter case.
int lstrcmpiA(LPCSTR a, LPCSTR b);

// Conversions between the ANSI code page (CP_ACP or 1251) and UTF-16, with the
// platform's rules: a length of -1 means zero-terminated and counts the zero;
// an output size of 0 asks for the length needed; answers the units written,
// or 0 on failure (a buffer too small, an unknown code page).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLength, LPWSTR dst,
                        int dstLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLength, LPSTR dst,
                        int dstLength, LPCSTR defaultChar, BOOL* usedDefault);
