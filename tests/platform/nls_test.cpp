/*
 * Checks text comparison, locale validity, the reported system version and local time through
 * Windows-style calls. Comparison rows with zero-terminated texts go through ExpectOrder, which
 * turns each pair into four calls, narrow and wide, in both directions. Rows with counted lengths
 * or bad arguments call CompareStringA and CompareStringW directly, since ExpectOrder passes -1
 * for every length. The local time source outlives a test, so the test that replaces it must also
 * put it back.
 */
#include "platform/nls.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/ansi.h"
#include "tests/platform/ansi_text.h"

namespace {

constexpr LCID kUkrainian = 1058;
constexpr LCID kUnknownLocale = 12345;
constexpr int kBadArgument = 0;

// Swapping the operands turns less into greater and leaves equal alone: with the values 1, 2 and
// 3, 4 - 1 gives 3 and 4 - 2 gives 2.
int Mirror(int result) { return CSTR_LESS_THAN + CSTR_GREATER_THAN - result; }

// Compares a pair through both entry points, and the other way round.
void ExpectOrder(LCID locale, DWORD flags, const std::u16string& a, const std::u16string& b,
                 int expected) {
  const std::string aa = Ansi(a), ab = Ansi(b);
  SCOPED_TRACE(testing::Message() << "locale " << locale << " flags " << flags << " '" << aa
                                  << "' '" << ab << "'");
  EXPECT_EQ(CompareStringA(locale, flags, aa.c_str(), -1, ab.c_str(), -1), expected);
  EXPECT_EQ(CompareStringA(locale, flags, ab.c_str(), -1, aa.c_str(), -1), Mirror(expected));
  EXPECT_EQ(CompareStringW(locale, flags, a.c_str(), -1, b.c_str(), -1), expected);
  EXPECT_EQ(CompareStringW(locale, flags, b.c_str(), -1, a.c_str(), -1), Mirror(expected));
}

struct OrderCase {
  LCID locale;
  DWORD flags;
  std::u16string a, b;
  int expected;
};

}  // namespace

TEST(CompareString, RussianOrder) {
  // In the first row the letters tie and the mark on ё decides; in ёлка against ежи the second
  // letters differ, л after ж, so the mark does not matter. With case ignored ЖУК is a prefix of
  // жуки, and the shorter comes first.
  const OrderCase cases[] = {
      {kLocaleRussian, 0, u"еж", u"ёж", CSTR_LESS_THAN},  // ё is е with a mark
      {kLocaleRussian, 0, u"ёж", u"жук", CSTR_LESS_THAN},
      {kLocaleRussian, 0, u"ёлка", u"ежи", CSTR_GREATER_THAN},  // the letters come first
      {kLocaleRussian, 0, u"жук", u"ЖУК", CSTR_LESS_THAN},      // lower case first
      {kLocaleRussian, 0, u"Яблоко", u"абрикос", CSTR_GREATER_THAN},
      {kLocaleRussian, 0, u"abc", u"абв", CSTR_LESS_THAN},  // Latin before Cyrillic
      {kLocaleRussian, 0, u"жук", u"жук", CSTR_EQUAL},
      {kLocaleRussian, NORM_IGNORECASE, u"ЖУК", u"жук", CSTR_EQUAL},
      {kLocaleRussian, NORM_IGNORECASE, u"Ёж", u"ёЖ", CSTR_EQUAL},
      {kLocaleRussian, NORM_IGNORECASE, u"еж", u"ёж", CSTR_LESS_THAN},  // marks still count
      {kLocaleRussian, NORM_IGNORECASE, u"ЖУК", u"жуки", CSTR_LESS_THAN},
  };
  for (const OrderCase& c : cases) ExpectOrder(c.locale, c.flags, c.a, c.b, c.expected);
}

TEST(CompareString, EnglishOrderAndCase) {
  // A plain byte comparison would fail the first row, as 'a' is 97 and 'B' is 66. Letters decide
  // before case does, so apple precedes Banana with or without NORM_IGNORECASE.
  const OrderCase cases[] = {
      {kLocaleEnglishUS, 0, u"apple", u"Banana", CSTR_LESS_THAN},
      {kLocaleEnglishUS, NORM_IGNORECASE, u"apple", u"Banana", CSTR_LESS_THAN},
      {kLocaleEnglishUS, 0, u"a", u"A", CSTR_LESS_THAN},  // tertiary: lower case first
      {kLocaleEnglishUS, NORM_IGNORECASE, u"a", u"A", CSTR_EQUAL},
      {kLocaleEnglishUS, 0, u"Apple", u"apple", CSTR_GREATER_THAN},
      {kLocaleEnglishUS, NORM_IGNORECASE, u"APPLE", u"apple", CSTR_EQUAL},
      {kLocaleEnglishUS, 0, u"abc", u"abd", CSTR_LESS_THAN},
      {kLocaleEnglishUS, 0, u"", u"", CSTR_EQUAL},
      {kLocaleEnglishUS, 0, u"", u"a", CSTR_LESS_THAN},
      {kLocaleRussian, 0, u"apple", u"Banana", CSTR_LESS_THAN},
  };
  for (const OrderCase& c : cases) ExpectOrder(c.locale, c.flags, c.a, c.b, c.expected);
}

// Ukrainian has ґ as a letter of its own after г; Russian sorts it as г with
// a mark. The defaults and 0 follow Russian; an unknown id still compares.
TEST(CompareString, LocaleIdsChooseTheCollation) {
  // The second letters are chosen to pull the other way. In Ukrainian ґ against г settles it at
  // once, giving greater; in Russian the two tie as letters, а before я decides, and the mark is
  // not reached, giving less.
  const OrderCase cases[] = {
      {kUkrainian, 0, u"ґа", u"гя", CSTR_GREATER_THAN},
      {kLocaleRussian, 0, u"ґа", u"гя", CSTR_LESS_THAN},
      {LOCALE_USER_DEFAULT, 0, u"ґа", u"гя", CSTR_LESS_THAN},
      {LOCALE_SYSTEM_DEFAULT, 0, u"ґа", u"гя", CSTR_LESS_THAN},
      {0, NORM_IGNORECASE, u"ЖУК", u"жук", CSTR_EQUAL},
      {kUnknownLocale, 0, u"a", u"b", CSTR_LESS_THAN},
      {kUnknownLocale, NORM_IGNORECASE, u"Жук", u"жук", CSTR_EQUAL},
  };
  for (const OrderCase& c : cases) ExpectOrder(c.locale, c.flags, c.a, c.b, c.expected);
}

TEST(CompareString, ExplicitLengths) {
  // The rows keep raw pointers into these strings, so both must outlive the table.
  const std::string zhuki = Ansi(u"жуки"), zhuk = Ansi(u"жук");
  struct Case {
    const char* a;
    int aLength;
    const char* b;
    int bLength;
    int expected;
  };
  const Case cases[] = {
      {zhuki.c_str(), 3, zhuk.c_str(), -1, CSTR_EQUAL},  // only the first three count
      {zhuki.c_str(), 4, zhuk.c_str(), 3, CSTR_GREATER_THAN},
      {"abc", 2, "abd", 2, CSTR_EQUAL},
      {"ab", -1, "abc", 3, CSTR_LESS_THAN},
      {"a\0b", 3, "ab", 2, CSTR_EQUAL},  // a zero inside the count weighs nothing
      {"abc", 0, "", -1, CSTR_EQUAL},
      {nullptr, 0, "", -1, CSTR_EQUAL},  // no text is needed for no characters
      {nullptr, 0, "a", -1, CSTR_LESS_THAN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareStringA(kLocaleRussian, 0, c.a, c.aLength, c.b, c.bLength), c.expected)
        << c.aLength << " " << c.bLength;
  }
  const char16_t* wideZhuki = u"жуки";
  EXPECT_EQ(CompareStringW(kLocaleRussian, 0, wideZhuki, 3, u"жук", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(kLocaleRussian, 0, wideZhuki, 4, u"жук", 3), CSTR_GREATER_THAN);
  EXPECT_EQ(CompareStringW(kLocaleRussian, 0, u"a\0b", 3, u"ab", 2), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(kLocaleRussian, 0, nullptr, 0, u"a", -1), CSTR_LESS_THAN);
}

TEST(CompareString, BadArgumentsAnswerZero) {
  struct Case {
    DWORD flags;
    bool aNull;
    int aLength;
    int bLength;
  };
  // Of the negative lengths only -1 has a meaning, read to the zero. A null text fails with a
  // positive count too, while a count of 0 lets it pass in ExplicitLengths.
  const Case cases[] = {
      {0, true, -1, -1},  // a null text with -1
      {0, true, 2, -1},
      {0, false, -2, -1},
      {0, false, -1, -7},
      {0x2, false, -1, -1},  // flags we do not support
      {NORM_IGNORECASE | 0x1000, false, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareStringA(kLocaleRussian, c.flags, c.aNull ? nullptr : "ab", c.aLength, "ab",
                             c.bLength),
              kBadArgument)
        << c.flags << " " << c.aLength << " " << c.bLength;
    EXPECT_EQ(CompareStringW(kLocaleRussian, c.flags, c.aNull ? nullptr : u"ab", c.aLength, u"ab",
                             c.bLength),
              kBadArgument)
        << c.flags << " " << c.aLength << " " << c.bLength;
  }
}

// Texts longer than the conversion's stack buffer take the heap path.
TEST(CompareString, LongTexts) {
  // Both texts have 301 letters and differ only in the last one, so a conversion that cut them
  // short would report equal.
  const std::u16string stem(300, u'ж');
  const std::u16string a = stem + u"а", b = stem + u"б";
  ExpectOrder(kLocaleRussian, 0, a, b, CSTR_LESS_THAN);
  ExpectOrder(kLocaleRussian, NORM_IGNORECASE, a, stem + u"А", CSTR_EQUAL);
  const std::string aa = Ansi(a), ab = Ansi(b);
  EXPECT_EQ(CompareStringA(kLocaleRussian, 0, aa.c_str(), 300, ab.c_str(), 300), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(kLocaleRussian, 0, aa.c_str(), 301, ab.c_str(), -1), CSTR_LESS_THAN);
}

TEST(Locale, ValidLocalesAndTheUserDefault) {
  struct Case {
    LCID locale;
    DWORD flags;
    BOOL expected;
  };
  // Exactly one of the two flags must be given. An id refused here can still be usable for
  // comparing, as 0 and kUnknownLocale are in LocaleIdsChooseTheCollation.
  const Case cases[] = {
      {kLocaleRussian, LCID_INSTALLED, TRUE},
      {kLocaleEnglishUS, LCID_SUPPORTED, TRUE},
      {kUkrainian, LCID_INSTALLED, TRUE},
      {LOCALE_USER_DEFAULT, LCID_INSTALLED, TRUE},
      {LOCALE_SYSTEM_DEFAULT, LCID_INSTALLED, TRUE},
      {kUnknownLocale, LCID_INSTALLED, FALSE},
      {0, LCID_INSTALLED, FALSE},
      {kLocaleRussian, 0, FALSE},
      {kLocaleRussian, LCID_INSTALLED | LCID_SUPPORTED, FALSE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidLocale(c.locale, c.flags), c.expected) << c.locale << " " << c.flags;
  EXPECT_EQ(GetUserDefaultLCID(), kLocaleRussian);
}

TEST(Version, NtFamilyAndTheSizeCheck) {
  OSVERSIONINFOA info{};
  // The caller states the structure's size before the call; GetVersionExA checks it and fails on a
  // mismatch.
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_EQ(GetVersionExA(&info), TRUE);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);

  OSVERSIONINFOA wrong{};
  wrong.dwOSVersionInfoSize = sizeof wrong - 1;
  EXPECT_EQ(GetVersionExA(&wrong), FALSE);
  EXPECT_EQ(wrong.dwPlatformId, 0u);
  EXPECT_EQ(GetVersionExA(nullptr), FALSE);
}

namespace {
// The weekday stands between month and day in SYSTEMTIME, so 14 is wDay and 58 is wSecond.
void FixedTime(SYSTEMTIME* out) { *out = SYSTEMTIME{2003, 2, 6, 14, 23, 59, 58, 999}; }
}  // namespace

TEST(LocalTime, ReplaceableSource) {
  // The setter hands back the source it replaces, so null here also requires that no earlier test
  // left one behind.
  EXPECT_EQ(SetLocalTimeSource(FixedTime), nullptr);
  SYSTEMTIME t{};
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, 2003);
  EXPECT_EQ(t.wDay, 14);
  EXPECT_EQ(t.wSecond, 58);
  GetLocalTime(nullptr);  // ignored
  // Null removes the replacement; without this call later tests in the process would keep getting
  // the fixed time.
  EXPECT_EQ(SetLocalTimeSource(nullptr), &FixedTime);
}

TEST(LocalTime, SystemClockFieldsAreInRange) {
  SYSTEMTIME t{};
  // Taken before GetLocalTime, so that a year turning in between makes t the later one; read
  // afterwards, the same turn would fail the check.
  const std::time_t now = std::time(nullptr);
  GetLocalTime(&t);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_GE(t.wYear, local.tm_year + 1900);  // a year may turn between the two reads
  EXPECT_GE(t.wMonth, 1);
  EXPECT_LE(t.wMonth, 12);
  EXPECT_GE(t.wDay, 1);
  EXPECT_LE(t.wDay, 31);
  // The weekday counts from 0 and the field is unsigned, so only the top needs checking, as for
  // the hour.
  EXPECT_LE(t.wDayOfWeek, 6);
  EXPECT_LE(t.wHour, 23);
  EXPECT_LE(t.wMinute, 59);
  // 60 leaves room for a leap second.
  EXPECT_LE(t.wSecond, 60);
  EXPECT_LE(t.wMilliseconds, 999);
}
