/*
 * Checks the byte and text helpers: filling, copying, comparing, trimming, padding decimal text
 * and folding case. The expected values pin down behaviour that differs from the usual library
 * functions, such as the copy order on overlapping ranges and comparison results that give no
 * direction.
 */
#include "engine/expr/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Bytes, FillAndCopy) {
  uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  FillBytes(buffer + 1, 3, 0xAB);
  const uint8_t filled[8] = {1, 0xAB, 0xAB, 0xAB, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(buffer, filled, sizeof buffer), 0);

  uint8_t target[4] = {};
  CopyBytes(filled, target, 4);
  EXPECT_EQ(std::memcmp(target, filled, 4), 0);

  // Forward, one byte at a time: copying onto the byte after the source repeats it.
  uint8_t overlap[6] = {9, 8, 7, 6, 5, 4};
  CopyBytes(overlap, overlap + 1, 5);
  const uint8_t repeated[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(std::memcmp(overlap, repeated, sizeof overlap), 0);
  FillBytes(nullptr, 0, 0);  // nothing to do, nothing touched
}

// Both orders of a differing pair give -1, so the result tells equal from different and can't be
// used for sorting.
TEST(Bytes, CompareAnswersZeroOrMinusOne) {
  EXPECT_EQ(CompareBytes("abc", "abc", 3), 0);
  EXPECT_EQ(CompareBytes("abc", "abd", 3), -1);
  EXPECT_EQ(CompareBytes("abd", "abc", 3), -1);
  EXPECT_EQ(CompareBytes("abc", "abd", 2), 0);
}

TEST(Bytes, TrimmedLengthsDropTrailingBlanksOnly) {
  struct Case {
    const char* text;
    size_t length;
  };
  // Blank means the space character: a tab at the end is kept. Null counts as empty text.
  const Case cases[] = {
      {"", 0}, {"   ", 0}, {"ab  ", 2}, {" ab", 3}, {"ab\t", 3}, {"a b ", 3}, {nullptr, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimmedLength(c.text), c.length) << (c.text ? c.text : "null");
  EXPECT_EQ(MaxTrimmedLength("abc  ", "abcd"), 4u);
  EXPECT_EQ(MaxTrimmedLength("abcde ", "ab"), 5u);
  EXPECT_EQ(MaxTrimmedLength("  ", ""), 0u);
}

TEST(Bytes, PadDecimalTextToFixedWidth) {
  struct Case {
    const char* text;
    size_t width, places;
    bool ok;
    const char* padded;
  };
  // The width includes the places: 6 and 2 leave four integer digits, so 12.5 becomes 0012 and 50,
  // without the point.
  const Case cases[] = {
      {"12.5", 6, 2, true, "001250"},
      {"12", 4, 0, true, "0012"},
      {".75", 4, 2, true, "0075"},
      {"123.", 5, 1, true, "01230"},
      {"", 3, 1, true, "000"},
      {"1234.5", 5, 2, false, ""},  // integer digits do not fit
      {"1.234", 5, 2, false, ""},   // fraction digits do not fit
      {"-1.5", 5, 2, false, ""},
      {"1.2.3", 5, 2, false, ""},
      {"12", 2, 3, false, ""},
  };
  for (const auto& c : cases) {
    char out[16];
    // With no null byte in the fill, a refused text must still leave an empty, terminated string.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(PadDecimalText(c.text, c.width, c.places, out), c.ok) << c.text;
    EXPECT_EQ(std::string(out), c.padded) << c.text;
  }
}

TEST(Bytes, UpperCaseComparisonFoldsCyrillicToo) {
  struct Case {
    const char* a;
    const char* b;
    int32_t result;
  };
  // A difference gives 1 in either direction, and null equals empty text. The Cyrillic bytes are
  // Windows-1251, where ё lies 0x10 from its capital, not 0x20 like the other letters.
  const Case cases[] = {
      {"abc", "ABC", 0},
      {"abc", "abd", 1},
      {"ab", "abc", 1},
      {"", "", 0},
      {"\xE0\xE1\xB8", "\xC0\xC1\xA8", 0},  // абё / АБЁ
      {"\xE0", "\xE1", 1},
      {nullptr, "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareTextsInUpperCase(c.a, c.b), c.result) << c.b;
  EXPECT_EQ(UpperCaseOf('q'), 'Q');
  EXPECT_EQ(LowerCaseOf(0xC6), 0xE6);  // Ж -> ж
  EXPECT_EQ(UpperCaseOf('1'), '1');
}
