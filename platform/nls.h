// Locale services: collation through ICU (one collator per locale id), the
// locale test, the version query and the local time.
#pragma once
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
// 0 on a bad argument. A length of -1 means zero-terminated. NORM_IGNORECASE
// compares at secondary strength. ANSI texts are read as Windows-1251.
// Locale ids not in our table (and the two defaults) use the user's locale,
// which is Russian; an unknown id falls back to the root collation.
int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength);
int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength);

// TRUE for a locale id our collation table knows (the defaults included).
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
// Reports the NT family, so wide comparisons take the wide path.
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
// The local time from the system clock, or from the function a test installed.
void GetLocalTime(SYSTEMTIME* out);
using LocalTimeSource = void (*)(SYSTEMTIME* out);
// Replaces the clock (null restores the system clock); answers the previous one.
LocalTimeSource SetLocalTimeSource(LocalTimeSource source);
