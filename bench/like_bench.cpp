// LIKE matching: one compiled pattern against a million field texts, as an
// expression machine instruction keeps it, and the same with the pattern
// compiled for every text, which the machine no longer does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/like.h"
#include "platform/nls.h"

namespace {
constexpr size_t kSubjects = 1000000;
constexpr size_t kMinLength = 8;
constexpr size_t kMaxLength = 40;

// Latin and Cyrillic (Windows-1251) letters of both cases; a few texts carry
// the searched word.
const std::vector<std::string>& Subjects() {
  static const std::vector<std::string> subjects = [] {
    std::mt19937 random(20240101);
    const std::string letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
        "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7 ";
    std::uniform_int_distribution<size_t> length(kMinLength, kMaxLength);
    std::uniform_int_distribution<size_t> letter(0, letters.size() - 1);
    std::vector<std::string> texts(kSubjects);
    for (size_t i = 0; i < kSubjects; ++i) {
      for (size_t n = length(random); n > 0; --n) texts[i] += letters[letter(random)];
      if (i % 16 == 0) texts[i].insert(texts[i].size() / 2, "needle");
    }
    return texts;
  }();
  return subjects;
}

struct PatternCase {
  const char* pattern;
  uint32_t caseInsensitive;
  const char* label;
};

const PatternCase kPatterns[] = {
    {"%needle%", 0, "%needle%: search, short run held in the code"},
    {"%needle%", 1, "%needle% without case: run through the collation"},
    {"ab%", 0, "ab%: prefix"},
    {"%le", 0, "%le: suffix, anchored"},
    {"a_c%x_z", 0, "a_c%x_z: skips and a bounded %"},
    {"%\xE0%\xE1%", 1, "two % searches for Cyrillic letters without case"},
};

void BM_LikeMatch(benchmark::State& state) {
  const PatternCase& c = kPatterns[state.range(0)];
  DSLikePattern like(c.pattern, kLikeMachineMode, c.caseInsensitive, kLikeEscape);
  like.SetLocale(kLocaleRussian);
  const auto& subjects = Subjects();
  size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const auto& s : subjects) matches += like.Match(s.data(), static_cast<uint32_t>(s.size()));
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * subjects.size()));
  state.SetLabel(std::string(c.label) + ", " + std::to_string(matches) + " matches");
}
BENCHMARK(BM_LikeMatch)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_LikeCompileAndMatch(benchmark::State& state) {
  const PatternCase& c = kPatterns[state.range(0)];
  const auto& subjects = Subjects();
  for (auto _ : state) {
    size_t matches = 0;
    for (const auto& s : subjects) {
      DSLikePattern like(c.pattern, kLikeMachineMode, c.caseInsensitive, kLikeEscape);
      like.SetLocale(kLocaleRussian);
      matches += like.MatchText(s.c_str());
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * subjects.size()));
  state.SetLabel(c.label);
}
BENCHMARK(BM_LikeCompileAndMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
