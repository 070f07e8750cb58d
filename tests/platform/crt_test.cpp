/*
 * Runs the crt number and string functions over tables of inputs and compares the exact text or
 * value that comes back, so a wrong digit, wrap or rounding fails. Where null arguments are
 * tested, they follow the ordinary cases. The comma-locale test alone changes state outside its
 * own buffers: it obtains a locale once per process, switches the calling thread to it, collects
 * results, and switches back before it asserts anything.
 */
#include "platform/crt.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>

#include <locale.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/platform/ansi_text.h"

namespace {
// Reduces a comparison result to -1, 0 or 1, because only the sign of such a result is compared
// here: 71 becomes 1 - 0 = 1.
int Sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(CrtNumbers, ItoaRadixesAndSigns) {
  struct Case {
    int value;
    int radix;
    const char* expected;
  };
  // Only radix 10 writes a minus; elsewhere the 32-bit pattern is read as unsigned, so -10 in
  // radix 8 is 4294967286, or 37777777766. A radix outside the range gives an empty string.
  const Case cases[] = {
      {0, 10, "0"},
      {123, 10, "123"},
      {-123, 10, "-123"},
      {std::numeric_limits<int>::min(), 10, "-2147483648"},
      {std::numeric_limits<int>::max(), 10, "2147483647"},
      {255, 16, "ff"},
      {-1, 16, "ffffffff"},  // no sign outside radix 10
      {-255, 16, "ffffff01"},
      {5, 2, "101"},
      {-1, 2, "11111111111111111111111111111111"},
      {std::numeric_limits<int>::min(), 2, "10000000000000000000000000000000"},
      {35, 36, "z"},
      {-10, 8, "37777777766"},
      {7, 1, ""},  // radix outside 2..36
      {7, 37, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that the empty results for radix 1 and 37 prove the terminator was
    // written. The longest text, 32 binary digits and a terminator, fits in 40.
    char buffer[40] = "garbage";
    EXPECT_EQ(crt::itoa(c.value, buffer, c.radix), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.value << " radix " << c.radix;
  }
  EXPECT_EQ(crt::itoa(1, nullptr, 10), nullptr);
}

TEST(CrtNumbers, I64toaRadixesAndSigns) {
  struct Case {
    int64_t value;
    int radix;
    const char* expected;
  };
  // The same rules at 64 bits: -5 in radix 36 is 2^64 - 5 written unsigned, and -2 in binary is 63
  // ones and a zero, which is why the buffer below exceeds 65 bytes.
  const Case cases[] = {
      {0, 16, "0"},
      {1234567890123, 10, "1234567890123"},
      {-1234567890123, 10, "-1234567890123"},
      {std::numeric_limits<int64_t>::min(), 10, "-9223372036854775808"},
      {-1, 16, "ffffffffffffffff"},
      {int64_t{1} << 40, 16, "10000000000"},
      {-2, 2, "1111111111111111111111111111111111111111111111111111111111111110"},
      {-5, 36, "3w5e11264sgsb"},
      {5, 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[72] = "garbage";
    EXPECT_EQ(crt::_i64toa(c.value, buffer, c.radix), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.value << " radix " << c.radix;
  }
}

TEST(CrtNumbers, AtolWrapsAt32Bits) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Overflow keeps the low 32 bits instead of clamping: 2147483648 turns into the minimum, and
  // -2147483649 comes round to 2147483647.
  const Case cases[] = {
      {"42", 42},
      {"  \t\n\v\f\r7", 7},
      {"-17x", -17},
      {"+8", 8},
      {"12 34", 12},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},  // a sign needs a digit right behind it
      {"--5", 0},
      {"2147483647", 2147483647},
      {"2147483648", std::numeric_limits<int32_t>::min()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-2147483649", 2147483647},
      {"4294967296", 0},
      {"4294967297", 1},
      {"99999999999", 1215752191},  // 99999999999 mod 2^32
      {"300", 300},
  };
  for (const Case& c : cases) EXPECT_EQ(crt::atol(c.text), c.expected) << "'" << c.text << "'";
  EXPECT_EQ(crt::atol(nullptr), 0);
}

TEST(CrtNumbers, Atoi64WrapsAt64Bits) {
  struct Case {
    const char* text;
    int64_t expected;
  };
  // Past 64 bits the value wraps too: 18446744073709551617 is 2^64 + 1 and reads as 1.
  const Case cases[] = {
      {" -42", -42},
      {"4294967296", 4294967296},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"18446744073709551617", 1},
      {"x1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(crt::_atoi64(c.text), c.expected) << c.text;
  EXPECT_EQ(crt::_atoi64(nullptr), 0);
}

TEST(CrtNumbers, AtofReadsDecimalsOnly) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double expected;
  };
  // Standard strtod would accept the hexadecimal, infinity and NaN texts that must read as 0 here.
  // Overflow gives an infinity with the text's sign, underflow gives zero.
  const Case cases[] = {
      {"1.5", 1.5},
      {"  -2.5e3x", -2500.0},
      {"+.5", 0.5},
      {"5.", 5.0},
      {"1e", 1.0},    // an exponent needs digits
      {"1e+", 1.0},
      {"2E-2", 0.02},
      {"1,5", 1.0},   // the point is '.' in every locale
      {"0x10", 0.0},  // no hexadecimal
      {"inf", 0.0},   // no infinity or NaN texts
      {"nan", 0.0},
      {"-", 0.0},
      {".", 0.0},
      {"", 0.0},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"0.30000000000000004", 0.1 + 0.2},
  };
  for (const Case& c : cases) EXPECT_EQ(crt::atof(c.text), c.expected) << "'" << c.text << "'";
  EXPECT_EQ(crt::atof(nullptr), 0.0);
  // Negative zero equals zero under ==, so only the sign bit can show that the minus was kept.
  EXPECT_TRUE(std::signbit(crt::atof("-0")));
}

TEST(CrtNumbers, AtoldKeepsExtendedPrecision) {
  EXPECT_EQ(crt::_atold("1.1"), 1.1L);
  // Reading through a double would lose the low bits and make these two equal; the check needs a
  // long double wider than double.
  EXPECT_NE(crt::_atold("1.1"), static_cast<long double>(1.1));
  EXPECT_EQ(crt::_atold(" -1e4000"), -1e4000L);  // beyond any double
  EXPECT_EQ(crt::_atold("0x1p3"), 0.0L);
  EXPECT_EQ(crt::_atold(nullptr), 0.0L);
}

// A locale whose numbers take a decimal comma, as the user's Russian one
// does once Qt has set it: an installed one, or one compiled for the test
// when the system has the locale sources. Null when neither can be had.
locale_t CommaLocale() {
  // The static runs the search once and keeps its result, null included, for the whole process.
  // The locale is never freed, so callers must not free it either.
  static const locale_t made = [] {
    for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "ru_RU.utf8", "de_DE.utf8"})
      if (locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr))) return l;
    const std::string dir = ::testing::TempDir() + "rowlark_locales";
    const std::string make = "mkdir -p '" + dir + "' && localedef -i ru_RU -f UTF-8 '" + dir +
                             "/ru_RU.UTF-8' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return static_cast<locale_t>(nullptr);
    // The C library looks for locales in this directory while LOCPATH is set. It is cleared again
    // right after the load so that later lookups use the system's own.
    setenv("LOCPATH", dir.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();  // the C library keeps (and never frees) its copy of the path
#endif
    locale_t l = newlocale(LC_ALL_MASK, "ru_RU.UTF-8", static_cast<locale_t>(nullptr));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    unsetenv("LOCPATH");
    return l;
  }();
  return made;
}

TEST(CrtNumbers, NumbersKeepThePointInACommaLocale) {
  const locale_t comma = CommaLocale();
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma here";
  const locale_t previous = uselocale(comma);
  char probe[32];
  // Shows that the comma is really in force; without it the checks below would pass even if the
  // locale had no effect.
  std::snprintf(probe, sizeof probe, "%g", 1.5);
  char gcvt[64];
  crt::gcvt(1.5, 16, gcvt);
  char exponent[64];
  crt::gcvt(1.25e20, 16, exponent);
  const double read = crt::atof("2.5");
  const long double readLong = crt::_atold("2.5");
  // Restored before the first assertion, since a failed ASSERT returns at once and would leave the
  // thread in the comma locale.
  uselocale(previous);
  ASSERT_STREQ(probe, "1,5") << "the locale writes a comma";
  EXPECT_STREQ(gcvt, "1.5");
  EXPECT_STREQ(exponent, "1.25e+020");
  EXPECT_EQ(read, 2.5);
  EXPECT_EQ(readLong, 2.5L);
}

TEST(CrtNumbers, GcvtTextForms) {
  struct Case {
    double value;
    int digits;
    const char* expected;
  };
  // Fixed form is used while the decimal exponent, taken after rounding, is at least -4 and below
  // the digit count. With 3 digits, 99.96 rounds to 100 with exponent 2 and stays fixed, while
  // 999.7 rounds to 1000 with exponent 3 and becomes 1e+003. Trailing zeros are dropped, and the
  // exponent has at least three digits.
  const Case cases[] = {
      {0.0, 16, "0."},
      {5.0, 16, "5."},  // whole numbers keep the point
      {-0.0, 16, "-0."},
      {0.1, 16, "0.1"},
      {1234.5678, 16, "1234.5678"},
      {-3.25, 16, "-3.25"},
      {0.1 + 0.2, 16, "0.3"},  // 0.30000000000000004 has 17 digits
      {2.0 / 3.0, 16, "0.6666666666666666"},
      {0.0001, 16, "0.0001"},  // exponent -4 is still fixed
      {1e-5, 16, "1e-005"},    // -5 is not
      {1.5e-7, 16, "1.5e-007"},
      {1e15, 16, "1000000000000000."},
      {1e16, 16, "1e+016"},  // as many digits as the exponent allows
      {1e20, 16, "1e+020"},
      {-1e20, 16, "-1e+020"},
      {123456789012345678.0, 16, "1.234567890123457e+017"},
      {1e300, 16, "1e+300"},
      {5e-324, 16, "4.940656458412465e-324"},
      {99.96, 3, "100."},    // rounding carries into a new digit
      {999.7, 3, "1e+003"},  // and past the digits
      {2.5, 1, "2."},        // ties to even, as the decimal text rounds
      {7.0, 0, "7."},        // fewer than one digit counts as one
  };
  for (const Case& c : cases) {
    char buffer[64];
    EXPECT_EQ(crt::gcvt(c.value, c.digits, buffer), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.value << " digits " << c.digits;
  }
}

TEST(CrtNumbers, GcvtNonFinite) {
  struct Case {
    double value;
    const char* expected;
  };
  // A NaN compares false with everything, so its minus can only come from the sign bit, which the
  // negation sets.
  const Case cases[] = {
      {std::numeric_limits<double>::infinity(), "1.#INF"},
      {-std::numeric_limits<double>::infinity(), "-1.#INF"},
      {std::numeric_limits<double>::quiet_NaN(), "1.#QNAN"},
      {-std::numeric_limits<double>::quiet_NaN(), "-1.#QNAN"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    EXPECT_STREQ(crt::gcvt(c.value, 16, buffer), c.expected);
  }
  EXPECT_EQ(crt::gcvt(1.0, 16, nullptr), nullptr);
}

TEST(CrtStrings, StricmpFoldsThroughTheCodePage) {
  struct Case {
    std::u16string a, b;
    int sign;
  };
  // Both sides are turned into code page bytes first, so case folding must cover the Cyrillic
  // letters as well as the ASCII ones.
  const Case cases[] = {
      {u"abc", u"ABC", 0}, {u"ЁЛКА", u"ёлка", 0}, {u"Жук", u"жУК", 0}, {u"a", u"b", -1},
      {u"b", u"A", 1},     {u"abc", u"ab", 1},    {u"_", u"a", -1},  // folded to lower case: '_'
                                                                     // stays below the letters
      {u"я", u"Ё", 1},                                               // by byte: я is 0xFF, ё 0xB8
      {u"", u"", 0},
  };
  for (const Case& c : cases) {
    const std::string a = Ansi(c.a), b = Ansi(c.b);
    EXPECT_EQ(Sign(crt::stricmp(a.c_str(), b.c_str())), c.sign) << a << " " << b;
  }
  EXPECT_LT(crt::stricmp(nullptr, "a"), 0);
  EXPECT_EQ(crt::stricmp(nullptr, nullptr), 0);
}

TEST(CrtStrings, MbscspnIsStrcspn) {
  struct Case {
    std::u16string s, reject;
    size_t expected;
  };
  // Counts bytes, one for each letter in this code page, and does not fold case: ё does not stop
  // at Ё, so the whole length 2 comes back.
  const Case cases[] = {
      {u"abc<def", u"<&", 3}, {u"abc", u"", 3}, {u"", u"x", 0},
      {u"Жук&Ко", u"&", 3},   {u"<a", u"<", 0}, {u"Ёж", u"ё", 2},
  };
  for (const Case& c : cases) {
    const std::string s = Ansi(c.s), reject = Ansi(c.reject);
    EXPECT_EQ(crt::_mbscspn(reinterpret_cast<const unsigned char*>(s.c_str()),
                            reinterpret_cast<const unsigned char*>(reject.c_str())),
              c.expected)
        << s;
  }
  EXPECT_EQ(crt::_mbscspn(nullptr, reinterpret_cast<const unsigned char*>("a")), 0u);
  // A null reject set acts as an empty one, giving the full length.
  EXPECT_EQ(crt::_mbscspn(reinterpret_cast<const unsigned char*>("ab"), nullptr), 2u);
}
