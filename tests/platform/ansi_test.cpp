/*
 * Checks the Windows-style ANSI functions over code page 1251, from the table between bytes and
 * UTF-16 units up to the string calls. The table tests come first because the later ones build
 * their inputs and expected bytes through the same conversion. Two outside sources, iconv for the
 * table and ICU for the case pairs, keep the checks from merely confirming the code against
 * itself. The rest are tables of cases that also fix the results for null, empty, too small and
 * unsupported arguments.
 */
#include "platform/ansi.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "tests/platform/ansi_text.h"

namespace {

constexpr int kBytes = 256;
// The code page assigns no character to this byte, so converters may differ on it and the
// comparison with iconv leaves it out. The functions tested here map it to U+0098 and back.
constexpr unsigned char kUnassigned = 0x98;

// CharUpperA and CharLowerA take either a string or a single character carried in the pointer's
// value. This makes the second form, which is never dereferenced.
LPSTR AsCharArg(unsigned char c) { return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(c)); }
unsigned char FromCharArg(LPSTR r) {
  const auto value = reinterpret_cast<uintptr_t>(r);
  EXPECT_LE(value, 0xFFu) << "a character comes back in the low byte alone";
  return static_cast<unsigned char>(value);
}

}  // namespace

TEST(AnsiTable, EveryByteRoundTripsToADistinctUnit) {
  // If two bytes shared a unit, the set would hold fewer than 256 entries and one of the two could
  // not be converted back.
  std::set<WCHAR> seen;
  for (int b = 0; b < kBytes; ++b) {
    const WCHAR w = AnsiToWideChar(static_cast<unsigned char>(b));
    bool ok = false;
    EXPECT_EQ(WideToAnsiChar(w, &ok), b) << "byte " << b;
    EXPECT_TRUE(ok) << "byte " << b;
    seen.insert(w);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kBytes));
}

TEST(AnsiTable, KnownBytes) {
  struct Case {
    unsigned char byte;
    WCHAR wide;
  };
  const Case cases[] = {
      {0x00, 0x0000}, {'A', u'A'},    {0x7F, 0x007F}, {0x80, u'Ђ'}, {0x88, u'€'},
      {0x98, 0x0098}, {0xA0, 0x00A0}, {0xA8, u'Ё'},   {0xB8, u'ё'}, {0xB9, u'№'},
      {0xC0, u'А'},   {0xDF, u'Я'},   {0xE0, u'а'},   {0xFF, u'я'}, {0xA5, u'Ґ'},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiToWideChar(c.byte), c.wide) << int(c.byte);
}

// The system's converter is an independent copy of the code page's table.
TEST(AnsiTable, AgreesWithTheSystemConverter) {
  // The byte order is named because plain UTF-16 may put a byte order mark in front of the
  // character. The result is then put together from its low and high byte.
  iconv_t cd = iconv_open("UTF-16LE", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP1251 converter on this system";
  for (int b = 0; b < kBytes; ++b) {
    if (b == kUnassigned) continue;
    char in = static_cast<char>(b);
    unsigned char out[4] = {};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(AnsiToWideChar(static_cast<unsigned char>(b)), out[0] | (out[1] << 8)) << b;
  }
  iconv_close(cd);
}

TEST(AnsiTable, UnitsWithoutAByteBecomeQuestionMarks) {
  // 0x00C0 and 0x0097 are also valid byte values, so a conversion that just kept the low byte
  // would pass them through. They must fail, since in this code page those bytes stand for other
  // characters.
  const WCHAR units[] = {0x00C0, 0x0080, 0x0097, 0x0100, 0x20AD, 0x0450, 0xFFFF};
  for (WCHAR w : units) {
    bool ok = true;
    EXPECT_EQ(WideToAnsiChar(w, &ok), '?') << int(w);
    EXPECT_FALSE(ok) << int(w);
  }
  EXPECT_EQ(WideToAnsiChar(0x00C0), '?');  // the flag is optional
}

TEST(AnsiCase, LetterPairs) {
  struct Case {
    char16_t upper;
    char16_t lower;
  };
  // No single offset covers these pairs: А and а are 0xC0 and 0xE0, 32 apart, but Ё and ё are 0xA8
  // and 0xB8, only 16 apart.
  const Case cases[] = {
      {u'A', u'a'}, {u'Z', u'z'}, {u'А', u'а'}, {u'Я', u'я'}, {u'Ж', u'ж'},
      {u'Ё', u'ё'}, {u'Ђ', u'ђ'}, {u'Ѓ', u'ѓ'}, {u'Љ', u'љ'}, {u'Њ', u'њ'},
      {u'Ќ', u'ќ'}, {u'Ћ', u'ћ'}, {u'Џ', u'џ'}, {u'Ў', u'ў'}, {u'Ј', u'ј'},
      {u'Ґ', u'ґ'}, {u'Є', u'є'}, {u'Ї', u'ї'}, {u'І', u'і'}, {u'Ѕ', u'ѕ'},
  };
  for (const Case& c : cases) {
    const unsigned char up = WideToAnsiChar(c.upper), low = WideToAnsiChar(c.lower);
    EXPECT_EQ(AnsiUpper(low), up) << int(up);
    EXPECT_EQ(AnsiLower(up), low) << int(up);
    EXPECT_EQ(AnsiUpper(up), up) << int(up);
    EXPECT_EQ(AnsiLower(low), low) << int(up);
  }
}

TEST(AnsiCase, NonLettersUnchanged) {
  // '@', '[', '`' and '{' are the direct neighbours of the Latin letter ranges and catch a range
  // check that is off by one.
  const char16_t units[] = {u'0', u'@', u'[', u'`', u'{',    u'\0',  u'µ',
                            u'№', u'€', u'©', u'«', u'\x98', u'\xA0'};
  for (char16_t w : units) {
    const unsigned char b = WideToAnsiChar(w);
    EXPECT_EQ(AnsiUpper(b), b) << int(b);
    EXPECT_EQ(AnsiLower(b), b) << int(b);
  }
}

// Every byte folds as Unicode's simple case mapping does, where the result has
// a byte (µ's upper case, Greek Mu, has none and stays µ).
TEST(AnsiCase, AgreesWithUnicodeOnEveryByte) {
  // Goes from the byte to Unicode, maps the case there and comes back. When the result has no
  // byte, the flag stays false and the original byte is expected.
  auto expected = [](unsigned char b, UChar32 (*map)(UChar32)) {
    bool ok = false;
    const unsigned char r = WideToAnsiChar(static_cast<WCHAR>(map(AnsiToWideChar(b))), &ok);
    return ok ? r : b;
  };
  for (int i = 0; i < kBytes; ++i) {
    const auto b = static_cast<unsigned char>(i);
    EXPECT_EQ(AnsiUpper(b), expected(b, u_toupper)) << i;
    EXPECT_EQ(AnsiLower(b), expected(b, u_tolower)) << i;
  }
}

TEST(CharCase, OneCharacterInThePointerValue) {
  struct Case {
    char16_t c, upper, lower;
  };
  // The zero character makes a null pointer, which must come back as null.
  const Case cases[] = {{u'a', u'A', u'a'}, {u'Q', u'Q', u'q'}, {u'ж', u'Ж', u'ж'},
                        {u'Ё', u'Ё', u'ё'}, {u'1', u'1', u'1'}, {u'\0', u'\0', u'\0'}};
  for (const Case& c : cases) {
    const unsigned char b = WideToAnsiChar(c.c);
    EXPECT_EQ(FromCharArg(CharUpperA(AsCharArg(b))), WideToAnsiChar(c.upper)) << int(b);
    EXPECT_EQ(FromCharArg(CharLowerA(AsCharArg(b))), WideToAnsiChar(c.lower)) << int(b);
  }
}

TEST(CharCase, StringConvertedInPlace) {
  std::string text = Ansi(u"Ёлка, Zebra 1!");
  EXPECT_EQ(CharUpperA(text.data()), text.data());
  EXPECT_EQ(text, Ansi(u"ЁЛКА, ZEBRA 1!"));
  EXPECT_EQ(CharLowerA(text.data()), text.data());
  EXPECT_EQ(text, Ansi(u"ёлка, zebra 1!"));
}

TEST(AnsiStrings, LengthCopyAndConcatenate) {
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenA("abc"), 3);

  // The filler leaves no zero behind the copied text, so the concatenation finds the right end
  // only if lstrcpyA wrote its own.
  char buffer[16] = "zzzzzzzzzzzzzzz";
  EXPECT_EQ(lstrcpyA(buffer, "ab"), buffer);
  EXPECT_STREQ(lstrcatA(buffer, "cd"), "abcd");
  EXPECT_EQ(lstrcpyA(nullptr, "ab"), nullptr);
  EXPECT_EQ(lstrcatA(buffer, nullptr), nullptr);

  struct Case {
    const char* src;
    int max;
    const char* expected;
  };
  // The limit counts the closing zero: 4 leaves room for "abc", and 1 for the zero alone. With 0
  // nothing may be written, so the buffer keeps its "keep".
  const Case cases[] = {{"abcdef", 4, "abc"}, {"ab", 4, "ab"},  {"abc", 4, "abc"},
                        {"abc", 1, ""},       {nullptr, 4, ""}, {"abc", 0, "keep"}};
  for (const Case& c : cases) {
    char out[8] = "keep";
    EXPECT_EQ(lstrcpynA(out, c.src, c.max), out);
    EXPECT_STREQ(out, c.expected) << c.max;
  }
}

TEST(AnsiStrings, LocaleComparisons) {
  struct Case {
    std::u16string a, b;
    int sensitive;    // sign of lstrcmpA
    int insensitive;  // sign of lstrcmpiA
  };
  // The order is that of words and not of bytes: "apple" comes before "Banana" although 'a' is the
  // larger byte. Case decides only between otherwise equal texts, with the lower case first.
  const Case cases[] = {
      {u"a", u"A", -1, 0},
      {u"жук", u"ЖУК", -1, 0},
      {u"apple", u"Banana", -1, -1},
      {u"ёж", u"жук", -1, -1},
      {u"Name", u"name", 1, 0},
      {u"", u"", 0, 0},
      {u"PRIMARY_KEY", u"primary_key", 1, 0},
  };
  // Only the sign of the result is part of the contract, so the values are reduced to -1, 0 or 1.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Case& c : cases) {
    const std::string a = Ansi(c.a), b = Ansi(c.b);
    EXPECT_EQ(sign(lstrcmpA(a.c_str(), b.c_str())), c.sensitive) << a << " " << b;
    EXPECT_EQ(sign(lstrcmpiA(a.c_str(), b.c_str())), c.insensitive) << a << " " << b;
  }
  // A null string sorts before an empty one, and two nulls are equal.
  EXPECT_LT(lstrcmpA(nullptr, ""), 0);
  EXPECT_GT(lstrcmpiA("", nullptr), 0);
  EXPECT_EQ(lstrcmpA(nullptr, nullptr), 0);
}

TEST(AnsiConversion, MultiByteToWideChar) {
  const std::string zhuk = Ansi(u"Жук");
  struct Case {
    UINT codePage;
    const char* src;
    int srcLength;
    int dstLength;
    int expected;
  };
  // A source length of -1 means up to and including the zero, so "Жук" gives 4, while an explicit
  // 3 gives 3 and adds no zero. A destination length of 0 asks for the size only.
  const Case cases[] = {
      {CP_ACP, zhuk.c_str(), -1, 0, 4},  // query counts the zero
      {kAnsiCodePage, zhuk.c_str(), 3, 0, 3},
      {CP_ACP, zhuk.c_str(), -1, 4, 4},  // exact fit
      {CP_ACP, zhuk.c_str(), -1, 3, 0},  // too small
      {CP_ACP, zhuk.c_str(), 2, 8, 2},
      {CP_UTF8, zhuk.c_str(), -1, 8, 0},  // only the ANSI code page
      {866, zhuk.c_str(), -1, 8, 0},
      {CP_ACP, zhuk.c_str(), 0, 8, 0},  // an empty source is an error
      {CP_ACP, zhuk.c_str(), -2, 8, 0},
      {CP_ACP, nullptr, -1, 8, 0},
      {CP_ACP, zhuk.c_str(), -1, -1, 0},
  };
  for (const Case& c : cases) {
    WCHAR out[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
    const int n = MultiByteToWideChar(c.codePage, 0, c.src, c.srcLength,
                                      c.dstLength ? out : nullptr, c.dstLength);
    EXPECT_EQ(n, c.expected) << c.codePage << " " << c.srcLength << " " << c.dstLength;
    if (c.dstLength == 0) continue;
    if (n == 0) {
      EXPECT_EQ(out[0], u'#') << "a failed call writes nothing";
    } else {
      // The explicit length keeps the zero in the string. Its first n units then serve for the
      // results of 4, 3 and 2 alike.
      const std::u16string expected(u"Жук\0", 4);
      EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), expected.substr(0, n));
    }
  }
  WCHAR out[2];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a", -1, nullptr, 2), 0);  // a size needs a buffer
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x98", 1, out, 2), 1);
  EXPECT_EQ(out[0], 0x0098);
}

TEST(AnsiConversion, WideCharToMultiByte) {
  struct Case {
    std::u16string src;
    int srcLength;
    int dstLength;
    const char* defaultChar;
    int expected;
    std::u16string text;  // expected bytes, written as characters ('*' and '?' for defaults)
    BOOL usedDefault;
  };
  // é has no byte in this code page and is replaced by '?' or by the character given, which sets
  // the flag. € has one, 0x88, and passes unchanged.
  const Case cases[] = {
      {u"Жук", -1, 0, nullptr, 4, u"", FALSE},  // query
      {u"Жé€", -1, 0, nullptr, 4, u"", TRUE},   // the query reports defaults too
      {u"Жук", -1, 4, nullptr, 4, u"Жук", FALSE},
      {u"Жé€", 3, 3, nullptr, 3, u"Ж?€", TRUE},
      {u"Жé€", 3, 3, "*", 3, u"Ж*€", TRUE},
      {u"Жук", -1, 3, nullptr, 0, u"", FALSE},  // too small
      {u"Жук", 0, 8, nullptr, 0, u"", FALSE},
  };
  for (const Case& c : cases) {
    char out[8] = "#######";
    // Neither TRUE nor FALSE, so a successful call that left the flag alone would be noticed.
    BOOL used = -5;
    const int n =
        WideCharToMultiByte(CP_ACP, 0, c.src.c_str(), c.srcLength, c.dstLength ? out : nullptr,
                            c.dstLength, c.defaultChar, &used);
    EXPECT_EQ(n, c.expected) << c.srcLength << " " << c.dstLength;
    if (n == 0) {
      EXPECT_EQ(out[0], '#');
      continue;
    }
    EXPECT_EQ(used, c.usedDefault);
    if (c.dstLength > 0) {
      // Compares the characters only; in the case with length -1 the count of 4 already covers the
      // closing zero.
      EXPECT_EQ(std::string(out, c.text.size()), Ansi(c.text));
    }
  }
  char out[4];
  const WCHAR one[] = {u'x', 0};
  EXPECT_EQ(WideCharToMultiByte(1252, 0, one, -1, out, 4, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(kAnsiCodePage, 0, one, -1, out, 4, nullptr, nullptr), 2);
  EXPECT_STREQ(out, "x");
}
