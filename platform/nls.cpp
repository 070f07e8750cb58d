#include "platform/nls.h"

#include <unicode/ucol.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "platform/ansi.h"

namespace {

// The locale ids we meet and the ICU locale that collates each (the
// platform's ids: language in the low 16 bits, default sort order).
struct LocaleName {
  LCID id;
  const char* icu;
};
constexpr LCID kLocaleInvariant = 0x007F;
constexpr LocaleName kLocaleNames[] = {
    {kLocaleRussian, "ru"},       // the user's locale
    {kLocaleEnglishUS, "en_US"},  // English, United States
    {1058, "uk"},                 // Ukrainian
    {1059, "be"},                 // Belarusian
    {1026, "bg"},                 // Bulgarian
    {1031, "de"},                 // German
    {1036, "fr"},                 // French
    {2057, "en_GB"},              // English, United Kingdom
    {1040, "it"},                 // Italian
    {3082, "es"},                 // Spanish, modern sort
    {1045, "pl"},                 // Polish
    {kLocaleInvariant, "root"},   // the invariant locale
};
constexpr size_t kKnownLocales = sizeof kLocaleNames / sizeof kLocaleNames[0];
constexpr size_t kRootSlot = kKnownLocales;  // where an unknown id collates
constexpr const char* kRootLocale = "root";

// Lazily opened collators, one per locale id and strength, kept for the life
// of the process. ucol_strcoll only reads a collator, so sharing is safe.
enum Strength { kCaseSensitive, kIgnoreCase, kStrengths };
std::atomic<UCollator*> gCollators[kKnownLocales + 1][kStrengths];

static_assert(sizeof(UChar) == sizeof(WCHAR), "ICU's units are UTF-16");
constexpr size_t kStackUnits = 256;  // ANSI texts up to this length convert without the heap

// The table entry of an id as it stands, or kRootSlot.
size_t TableSlot(LCID locale) {
  for (size_t i = 0; i < kKnownLocales; ++i)
    if (kLocaleNames[i].id == locale) return i;
  return kRootSlot;
}

bool IsDefaultLocale(LCID locale) {
  return locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT;
}

// The collator slot of an id: 0 (the neutral locale) and the defaults are the user's.
size_t SlotOf(LCID locale) {
  return TableSlot(locale == 0 || IsDefaultLocale(locale) ? GetUserDefaultLCID() : locale);
}

// Windows orders the scripts the same way in every locale (Latin before
// Cyrillic); ICU's Cyrillic tailorings move Cyrillic first. That reordering is
// cleared, so that tables sort as their users know them.
UCollator* OpenCollator(size_t slot, Strength strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(slot == kRootSlot ? kRootLocale : kLocaleNames[slot].icu, &status);
  if (U_SUCCESS(status)) ucol_setReorderCodes(c, nullptr, 0, &status);
  if (U_SUCCESS(status))
    ucol_setStrength(c, strength == kIgnoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  if (U_FAILURE(status)) {
    ucol_close(c);
    return nullptr;
  }
  return c;
}

// Closes the cached collators when the program (or a library holding this
// code) unloads, so nothing ICU allocated outlives the cache.
struct CollatorCacheCloser {
  ~CollatorCacheCloser() {
    for (auto& slot : gCollators)
      for (auto& cell : slot) ucol_close(cell.exchange(nullptr));
  }
} gCollatorCacheCloser;

// The cached collator of a locale id; null when ICU cannot open one.
const UCollator* CollatorFor(LCID locale, DWORD flags) {
  const size_t slot = SlotOf(locale);
  const Strength strength = (flags & NORM_IGNORECASE) ? kIgnoreCase : kCaseSensitive;
  std::atomic<UCollator*>& cell = gCollators[slot][strength];
  UCollator* c = cell.load(std::memory_order_acquire);
  if (c) return c;
  UCollator* fresh = OpenCollator(slot, strength);
  if (!fresh) return nullptr;
  if (cell.compare_exchange_strong(c, fresh, std::memory_order_acq_rel)) return fresh;
  ucol_close(fresh);  // another thread stored one first
  return c;
}

// The checks CompareStringA and CompareStringW share: known flags, lengths of
// -1 or more, and a text wherever the length is not 0.
bool CompareArgsValid(DWORD flags, const void* a, int aLength, const void* b, int bLength) {
  return (flags & ~NORM_IGNORECASE) == 0 && aLength >= -1 && bLength >= -1 && (a || aLength == 0) &&
         (b || bLength == 0);
}

int ToCompareResult(UCollationResult r) {
  return r == UCOL_LESS ? CSTR_LESS_THAN : r == UCOL_EQUAL ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

// An ANSI text in UTF-16, on the stack when it is short: comparisons run tens
// of millions of times in a sort, and must not allocate. A long text that
// finds no memory leaves units() null.
class WideText {
 public:
  WideText(LPCSTR text, int length) {
    length_ = length == -1 ? static_cast<int>(std::strlen(text)) : length;
    if (static_cast<size_t>(length_) > kStackUnits) {
      heap_.reset(new (std::nothrow) WCHAR[static_cast<size_t>(length_)]);
      units_ = heap_.get();
      if (!units_) return;
    }
    AnsiToWideChars(text, length_, units_);
  }
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  const UChar* units() const { return reinterpret_cast<const UChar*>(units_); }
  int length() const { return length_; }

 private:
  WCHAR stack_[kStackUnits];
  std::unique_ptr<WCHAR[]> heap_;
  WCHAR* units_ = stack_;
  int length_ = 0;
};

constexpr DWORD kVersionMajor = 5;  // Windows XP
constexpr DWORD kVersionMinor = 1;
constexpr DWORD kVersionBuild = 2600;

constexpr int kTmYearBase = 1900;  // struct tm counts years from 1900 and months from 0
constexpr int64_t kNanosPerMilli = 1000000;

void SystemLocalTime(SYSTEMTIME* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  out->wYear = static_cast<WORD>(local.tm_year + kTmYearBase);
  out->wMonth = static_cast<WORD>(local.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  out->wDay = static_cast<WORD>(local.tm_mday);
  out->wHour = static_cast<WORD>(local.tm_hour);
  out->wMinute = static_cast<WORD>(local.tm_min);
  out->wSecond = static_cast<WORD>(local.tm_sec);
  out->wMilliseconds = static_cast<WORD>(now.tv_nsec / kNanosPerMilli);
}

std::atomic<LocalTimeSource> gTimeSource{nullptr};  // null: the system clock

}  // namespace

int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength) {
  if (!CompareArgsValid(flags, a, aLength, b, bLength)) return 0;
  const UCollator* collator = CollatorFor(locale, flags);
  if (!collator) return 0;
  static const UChar kEmpty[1] = {0};
  const UChar* ua = a ? reinterpret_cast<const UChar*>(a) : kEmpty;
  const UChar* ub = b ? reinterpret_cast<const UChar*>(b) : kEmpty;
  return ToCompareResult(ucol_strcoll(collator, ua, aLength, ub, bLength));
}

int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength) {
  if (!CompareArgsValid(flags, a, aLength, b, bLength)) return 0;
  const UCollator* collator = CollatorFor(locale, flags);
  if (!collator) return 0;
  const WideText wa(a ? a : "", aLength);
  const WideText wb(b ? b : "", bLength);
  if (!wa.units() || !wb.units()) return 0;
  return ToCompareResult(ucol_strcoll(collator, wa.units(), wa.length(), wb.units(), wb.length()));
}

BOOL IsValidLocale(LCID locale, DWORD flags) {
  if (flags != LCID_INSTALLED && flags != LCID_SUPPORTED) return FALSE;
  return IsDefaultLocale(locale) || TableSlot(locale) != kRootSlot ? TRUE : FALSE;
}

LCID GetUserDefaultLCID() { return kLocaleRussian; }

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
  info->dwMajorVersion = kVersionMajor;
  info->dwMinorVersion = kVersionMinor;
  info->dwBuildNumber = kVersionBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

void GetLocalTime(SYSTEMTIME* out) {
  if (!out) return;
  LocalTimeSource source = gTimeSource.load();
  (source ? source : SystemLocalTime)(out);
}

LocalTimeSource SetLocalTimeSource(LocalTimeSource source) { return gTimeSource.exchange(source); }
