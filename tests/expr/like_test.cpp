/*
 * Compiles LIKE patterns to byte code and checks both that code and the verdicts it gives on
 * subjects. Most tests go through one helper that compiles with a fixed escape and locale, then
 * match either a counted buffer or a zero-terminated text. Hand-written tables cover the known
 * cases, and a small recursive matcher serves as the yardstick for every short pattern over a tiny
 * alphabet. The remaining tests press on limits: 16-bit lengths, zero bytes, a trailing escape,
 * heavy backtracking, and one compiled pattern shared by several threads.
 */
#include "engine/expr/like.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/nls.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Both texts end at their first zero byte, so subjects that contain zeros need a test with
// explicit lengths.
struct LikeCase {
  const char* pattern;
  const char* subject;
  bool matches;
};

// Only a pointer to the pattern is passed on, so a pattern ends at its first zero byte. The mode
// defaults to the one the matcher accepts for patterns with `%`.
std::unique_ptr<DSLikePattern> Compile(const std::string& pattern, bool caseInsensitive,
                                       int32_t mode = kLikeMachineMode) {
  auto like = std::make_unique<DSLikePattern>(pattern.c_str(), mode, caseInsensitive ? 1 : 0,
                                              kLikeEscape);
  // Set before any match, so that folding case covers the Cyrillic letters too.
  like->SetLocale(kLocaleRussian);
  return like;
}

// Compiles anew on each call and passes the subject's length, so only the pattern depends on a
// terminator.
bool Like(const std::string& pattern, const std::string& subject, bool caseInsensitive = false) {
  return Compile(pattern, caseInsensitive)->Match(subject.data(),
                                                  static_cast<uint32_t>(subject.size())) == 1;
}

Bytes CodeOf(const DSLikePattern& like) {
  return Bytes(like.Code(), like.Code() + like.CodeLength());
}

// LIKE by its definition, for patterns of `%`, `_` and plain characters.
bool ReferenceLike(const char* p, const char* s, bool caseInsensitive) {
  // A used-up pattern matches only a used-up subject; this is what makes "a" fail on "ab".
  if (*p == 0) return *s == 0;
  // `%` either takes nothing and is dropped, or takes one character and stays. For "%a" on "ba" it
  // first takes nothing and fails on b, then takes b and matches a. The time can grow
  // exponentially, so keep the inputs short.
  if (*p == '%') return ReferenceLike(p + 1, s, caseInsensitive) ||
                        (*s != 0 && ReferenceLike(p, s + 1, caseInsensitive));
  // Must come before the comparison below, or `_` would accept the end of the subject.
  if (*s == 0) return false;
  const bool same = caseInsensitive ? std::tolower(*p) == std::tolower(*s) : *p == *s;
  return (*p == '_' || same) && ReferenceLike(p + 1, s + 1, caseInsensitive);
}

// Every text over the alphabet up to the length.
std::vector<std::string> AllTexts(const std::string& alphabet, size_t maxLength) {
  // Grows by length: each round extends the texts of the longest length so far, those from `from`
  // up to `to`. For "ab" and 2 the order is "", a, b, aa, ab, ba, bb. An empty alphabet with a
  // length above 0 would never end.
  std::vector<std::string> texts{""};
  for (size_t from = 0; texts.back().size() < maxLength;) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  return texts;
}
}  // namespace

TEST(Like, MatchesByPercentUnderscoreAndEscapes) {
  // Each pattern escape is two characters in the source: "\\%" is a backslash and a percent sign,
  // which matches a plain "%" only.
  const LikeCase cases[] = {
      {"", "", true},          {"", "a", false},        {"%", "", true},
      {"%", "anything", true}, {"_", "a", true},        {"_", "", false},
      {"_", "ab", false},      {"a__", "abc", true},    {"a__", "xbc", false},
      {"a__", "ab", false},    {"a__", "abcd", false},  {"%a", "xyza", true},
      {"%a", "bab", false},    {"a%b%c", "abxc", true}, {"a%b%c", "abc", true},
      {"a%b%c", "abcx", false}, {"%%", "", true},       {"%%", "xyz", true},
      {"%%a", "bca", true},    {"%%a", "abc", false},   {"\\%", "%", true},
      {"\\%", "x", false},     {"\\%", "\\%", false},   {"\\_", "_", true},
      {"\\_", "a", false},     {"\\\\", "\\", true},    {"\\\\", "\\\\", false},
      {"%_a", "a", false},     {"%_a", "ba", true},     {"%_a", "xyza", true},
      {"%_a", "xyzb", false},  {"_%a", "a", false},     {"_%a", "ba", true},
      {"_%a", "xyza", true},   {"_%a", "xyzb", false},  {"A%b_c", "AxxbYc", true},
      {"A%b_c", "AbYc", true}, {"A%b_c", "AbYcc", false}, {"A%b_c", "abYc", false},
      {"ABC", "abc", false},   {"hello world%", "hello world!!", true},
      {"hello world%", "hello_world", false},           {"%ab%cd", "aabxcd", true},
      {"%ab%cd", "aabxcdx", false},                     {"%abc", "ababc", true},
      {"%a%b", "acb", true},   {"a%", "", false},       {"%a_%", "ba", false},
      {"%a_%", "bab", true},   {"%a_", "aab", true},    {"x%y%z", "xzyz", true},
      {"\\a\\%b", "a%b", true},
      // Bytes above 0x7F (Cyrillic in the ANSI code page) compare as unsigned bytes.
      {"\xC0", "\xC0", true},  {"\xC0", "\xE0", false}, {"%\xC0", "xy\xC0", true},
      {"%\xC0%", "\xC1\xC0\xC2", true},                 {"\xC0\xC1\xC2\xC3\xC4", "\xC0\xC1\xC2\xC3\xC4", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Like(c.pattern, c.subject), c.matches) << c.pattern << " LIKE " << c.subject;
}

TEST(Like, CaseInsensitiveFoldsLatinAndCyrillic) {
  // Most Cyrillic pairs here lie 0x20 apart, such as E6 and C6, but B8 and A8 lie 0x10 apart, so
  // one fixed offset would not fold them all.
  const LikeCase cases[] = {
      {"%A", "a", true},
      {"%A", "xa", true},
      {"%A", "xb", false},
      {"a", "A", true},
      {"%aa%", "BaABB", true},
      {"%aa%", "BaBAB", false},
      {"ABC", "abc", true},
      {"hello WORLD", "HELLO world", true},
      {"%\xE6", "\xC6", true},                    // %ж matches Ж
      {"\xE0\xE1\xE2\xE3\xE4", "\xC0\xC1\xC2\xC3\xC4", true},  // абвгд / АБВГД
      {"\xB8%", "\xA8\xEB\xEA\xE0", true},        // ё% matches Ёлка
      {"%\xB8", "\xE5", false},                   // ё is not е
      {"_\xCA%", "\xE0\xEA\xE2", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Like(c.pattern, c.subject, true), c.matches) << c.pattern << " LIKE " << c.subject;
}

TEST(Like, CompiledCodeAndMinimumLength) {
  struct Case {
    const char* pattern;
    bool caseInsensitive;
    Bytes code;
    // Every pattern character except `%` counts one, and an escape with its character counts one
    // together: "A%b_c" gives 4 and "a\_b" gives 3. An escape at the very end counts as itself, so
    // "ab\" gives 3.
    uint16_t minimumLength;
  };
  const Case cases[] = {
      {"A%b_c", false, {5, 'A', 2, 'b', 1, 4, 1, 0, 5, 'c', 252}, 4},
      {"", false, {1, 252}, 0},
      {"%", false, {252}, 0},
      {"%%a", false, {2, 'a', 1, 252}, 1},
      {"a__", false, {1, 5, 'a', 252}, 3},
      {"abcd%", false, {8, 'a', 'b', 'c', 'd', 252}, 4},
      {"abcde", false, {1, 9, 5, 0, 0, 0, 0, 0, 252}, 5},
      {"x%abcde", false, {5, 'x', 2, 'a', 1, 8, 'b', 'c', 'd', 'e', 252}, 6},
      {"x%abcdef", false, {5, 'x', 2, 'a', 1, 9, 5, 0, 3, 0, 0, 0, 252}, 7},  // "bcdef" at 3
      {"a", true, {1, 9, 1, 0, 0, 0, 0, 0, 252}, 1},
      {"\\%", false, {1, 5, '%', 252}, 1},
      {"a\\_b", false, {1, 7, 'a', '_', 'b', 252}, 3},  // the copy drops the escape
      {"ab\\", false, {1, 7, 'a', 'b', '\\', 252}, 3},
      {"_%a", false, {4, 1, 0, 2, 'a', 1, 252}, 2},
  };
  for (const auto& c : cases) {
    const auto like = Compile(c.pattern, c.caseInsensitive);
    EXPECT_EQ(CodeOf(*like), c.code) << c.pattern;
    EXPECT_EQ(like->MinimumLength(), c.minimumLength) << c.pattern;
  }
}

TEST(Like, AgreesWithTheDefinitionOnEverySmallPattern) {
  struct Sweep {
    bool caseInsensitive;
    std::string patternAlphabet;
    size_t patternLength;
    std::string subjectAlphabet;
    size_t subjectLength;
  };
  // The first sweep is 1,365 patterns on 127 subjects, the second 341 on 341. Longer lengths
  // multiply these numbers by the alphabet's size per character.
  const Sweep sweeps[] = {
      {false, "ab%_", 5, "ab", 6},
      {true, "aB%_", 4, "aAbB", 4},
  };
  for (const auto& sweep : sweeps) {
    const auto subjects = AllTexts(sweep.subjectAlphabet, sweep.subjectLength);
    for (const auto& pattern : AllTexts(sweep.patternAlphabet, sweep.patternLength)) {
      // Compiled once for all subjects, so a match that left something behind in the pattern could
      // show up in the next one.
      const auto like = Compile(pattern, sweep.caseInsensitive);
      for (const auto& subject : subjects) {
        const bool expected = ReferenceLike(pattern.c_str(), subject.c_str(), sweep.caseInsensitive);
        ASSERT_EQ(like->MatchText(subject.c_str()) == 1, expected)
            << pattern << " LIKE " << subject << (sweep.caseInsensitive ? " (no case)" : "");
      }
    }
  }
}

TEST(Like, SubjectLengthIsSixteenBitsWide) {
  // 70,000 bytes count as 70,000 - 65,536 = 4,464: the pattern sees only those.
  std::string subject(70000, 'y');
  // Index 4463 is the last byte of the 4,464 that count, where "%x" needs its x.
  subject[4463] = 'x';
  const auto like = Compile("%x", false);
  EXPECT_EQ(like->Match(subject.data(), 70000), 1);
  EXPECT_EQ(like->Match(subject.data(), 4464), 1);
  subject[4463] = 'y';
  // Now the x is the last byte of the whole buffer but outside the counted part, so the match must
  // fail.
  subject[69999] = 'x';
  EXPECT_EQ(like->Match(subject.data(), 70000), 0);
  EXPECT_EQ(Compile("%", false)->Match(subject.data(), 65536), 1);  // counts as empty
  EXPECT_EQ(Compile("_%", false)->Match(subject.data(), 65536), 0);
}

TEST(Like, SubjectsMayHoldZeroBytes) {
  const char memo[] = {'a', 0, 'b'};
  EXPECT_EQ(Compile("a_b", false)->Match(memo, 3), 1);
  EXPECT_EQ(Compile("%b", false)->Match(memo, 3), 1);
  // Fails because the length is 3; a matcher that stopped at the zero byte would see just "a".
  EXPECT_EQ(Compile("a", false)->Match(memo, 3), 0);
  // A null subject counts as empty, both with length 0 and as a text.
  EXPECT_EQ(Compile("", false)->Match(nullptr, 0), 1);
  EXPECT_EQ(Compile("", false)->MatchText(nullptr), 1);
}

TEST(Like, PatternEndingInTheEscapeMatchesTheEscapeItself) {
  const LikeCase cases[] = {
      {"\\", "\\", true}, {"\\", "", false},      {"ab\\", "ab\\", true},
      {"ab\\", "ab", false}, {"%\\", "xx\\", true}, {"%\\", "xx", false},
  };
  for (const auto& c : cases) {
    // A heap copy of exactly the pattern's size: compiling must not read past it.
    const size_t n = std::strlen(c.pattern) + 1;
    std::unique_ptr<char[]> exact(new char[n]);
    std::memcpy(exact.get(), c.pattern, n);
    // Built without the helper, so no locale is set; matching here is case-sensitive. The buffer
    // is declared first and therefore outlives the pattern.
    DSLikePattern like(exact.get(), kLikeMachineMode, 0, kLikeEscape);
    EXPECT_EQ(like.MatchText(c.subject) == 1, c.matches) << c.pattern << " LIKE " << c.subject;
  }
}

TEST(Like, PatternsLongerThanAnySubjectMatchNothing) {
  // Minimum lengths past 16 bits would wrap and let the code read past the subject.
  const std::string longRun(65536, 'a');
  // 65,536 would wrap to a minimum of 0, which even the empty subject reaches.
  EXPECT_EQ(Compile(longRun, false)->MatchText(""), 0);
  const std::string split = std::string(40000, 'a') + "_" + std::string(40000, 'b');
  // The pattern needs 80,001 characters; wrapped to 16 bits that is 14,465, exactly this subject's
  // length, so a wrapped minimum would let it through.
  const std::string subject(80001 - 65536, 'a');
  EXPECT_EQ(Compile(split, false)->Match(subject.data(), static_cast<uint32_t>(subject.size())), 0);
  const std::string underscores(65536, '_');
  EXPECT_EQ(Compile(underscores, false)->MatchText(""), 0);
  // 65,535 is the longest length that 16 bits hold, and it must still match.
  const std::string longest(65535, '_');
  const std::string full(65535, 'z');
  EXPECT_EQ(Compile(longest, false)->Match(full.data(), 65535), 1);
}

TEST(Like, ManyPercentsNeedNoDeepStack) {
  std::string pattern;
  for (int i = 0; i < 30000; ++i) pattern += "%a";
  const std::string subject(60000, 'a');
  EXPECT_EQ(Compile(pattern, false)->MatchText(subject.c_str()), 1);
  // No subject character is b, so the matcher has to give up after its retries, again without deep
  // recursion.
  EXPECT_EQ(Compile(pattern + "b", false)->MatchText(subject.c_str()), 0);
}

TEST(Like, OtherCompileModeLeavesCodeTheMatcherRefuses) {
  const auto like = Compile("a%b", false, 0);
  EXPECT_EQ(CodeOf(*like), (Bytes{5, 'a', 3, 'b', 1, 252}));
  // Capturing has to start before the match, which reports the refusal on stderr and returns 0
  // although "axb" fits the pattern.
  testing::internal::CaptureStderr();
  EXPECT_EQ(like->MatchText("axb"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR in pattern match pcode\r\n");
  // Without a `%` the modes agree.
  EXPECT_EQ(Compile("a_b", false, 0)->MatchText("axb"), 1);
}

TEST(Like, OnePatternServesMatchesThatOverlap) {
  // A machine instruction keeps one compiled pattern; a locate can match
  // with it while another search does. Subjects that backtrack at different
  // places must each get their own answer every time.
  const auto like = Compile("%ab%cd%e", false);
  struct Subject {
    std::string text;
    uint16_t want;
  } subjects[] = {
      {"xxabyycdzze", 1}, {"abababcdcde", 1}, {"aaaabbbbcccddde", 1}, {"abcde", 1}, {"abxcdxxe", 1}, {"eabcd", 0}, {"abcdabcdabcd", 0},
  };
  std::vector<std::thread> threads;
  // One counter per subject: each thread writes only its own element, so the counters need no
  // lock.
  std::vector<int> wrong(std::size(subjects), 0);
  for (size_t i = 0; i < std::size(subjects); ++i)
    threads.emplace_back([&, i] {
      for (int n = 0; n < 20000; ++n)
        if (like->MatchText(subjects[i].text.c_str()) != subjects[i].want) ++wrong[i];
    });
  // Join before reading the counters; the threads also use the pattern and subjects by reference,
  // and destroying a joinable std::thread ends the process.
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(subjects); ++i) EXPECT_EQ(wrong[i], 0) << subjects[i].text;
}
