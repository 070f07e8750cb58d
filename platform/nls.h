// Locale services: collation through ICU (one collator per locale id), the
// locale test, the version query and the local time.
#pragma once
#include <cstddef>

#include "platform/wintypes.h"

constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID kLocaleRussian = 1049;
constexpr LCID kLocaleEnglishUS = 1033;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;
constexpr DWORD LCID_INSTALLED = 0x00000001;
constexpr DWORD LCID_SUPPORTED = 0x00000002;

// Compares two texts by the locale's collation: 1 less, 2 equal, 3 greater;
// 0 on a bad argument (a null text with a length other than 0, a length below
// -1, a flag other than NORM_IGNORECASE). A length of -1 means zero-terminated;
// a positive one counts characters, a zero among them included (it weighs
// nothing). NORM_IGNORECASE compares at secondary strength, else tertiary
// (lower case before upper). ANSI texts are read as Windows-1251. 0 and the
// two defaults stand for the user's locale, Russian; an id not in our table
// collates by the root collation. Scripts keep the platform's order in every
// locale: Latin before Cyrillic.
int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength);
// Turns CompareStringA's comparison by the ANSI weight tables off (false) or
// on, so tests can compare it with ICU's; answers the previous setting.
bool SetTableCompareForTest(bool enabled);
// Turns the shorter walk of the table comparison off (false), so that tests can
// compare it with the plain walk it must equal; answers the previous setting.
bool SetQuickTableOrderForTest(bool enabled);

// The collation CompareStringA uses for a locale id and NORM_IGNORECASE flag,
// for a caller comparing many texts by one: looked up once, kept for the life
// of the process. Null on another flag, without memory, or where ICU cannot
// open the collator.
struct AnsiCollation;
const AnsiCollation* AnsiCollationFor(LCID locale, DWORD flags);
// CompareStringA(locale, flags, a, strnlen(a, room), b, strnlen(b, room)) for
// the collation's locale and flags: each text ends at its first zero byte or
// after `room` bytes.
int CompareAnsiCollated(const AnsiCollation& collation, LPCSTR a, LPCSTR b, size_t room);
int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength);

// The sort key of a text: bytes whose unsigned order (memcmp, the shorter
// first where one is a prefix of the other) is CompareString's order with the
// same locale and NORM_IGNORECASE flag, equal keys exactly for the texts it
// finds equal. Keys of LCMapStringA compare with one another, those of
// LCMapStringW likewise; no key is a proper prefix of another of its function.
// The ANSI text is read as Windows-1251 as CompareStringA reads it. `flags`
// must hold LCMAP_SORTKEY, optionally with NORM_IGNORECASE; lengths as in
// CompareString. Answers the bytes written; with a `size` of 0 the bytes
// needed; 0 on a bad argument or when `size` is too small.
constexpr DWORD LCMAP_SORTKEY = 0x00000400;
int LCMapStringA(LCID locale, DWORD flags, LPCSTR text, int length, LPSTR key, int size);
int LCMapStringW(LCID locale, DWORD flags, LPCWSTR text, int length, LPSTR key, int size);

// TRUE for a locale id our collation table knows (the two defaults included)
// with LCID_INSTALLED or LCID_SUPPORTED; FALSE for any other flags.
BOOL IsValidLocale(LCID locale, DWORD flags);
// The locale id that LOCALE_USER_DEFAULT stands for (1049).
LCID GetUserDefaultLCID();

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
// Reports the NT family, version 5.1, so wide comparisons take the wide path;
// FALSE unless dwOSVersionInfoSize is sizeof(OSVERSIONINFOA).
BOOL GetVersionExA(OSVERSIONINFOA* info);

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
// The local time from the system clock, or from the function a test installed;
// a null out is ignored.
void GetLocalTime(SYSTEMTIME* out);
using LocalTimeSource = void (*)(SYSTEMTIME* out);
// Replaces the clock (null restores the system clock); answers the previous one.
LocalTimeSource SetLocalTimeSource(LocalTimeSource source);
