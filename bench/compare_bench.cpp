// CompareStringA on short Russian texts, as an index sort calls it: the cost
// per call should be the collation alone, with no allocation. The wide form
// on the same texts shows what the ANSI conversion adds.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ansi.h"
#include "platform/nls.h"

namespace {

// Pairs that differ early, late, only in case and only in ё.
constexpr std::pair<std::u16string_view, std::u16string_view> kPairs[] = {
    {u"Иванов", u"Петров"},
    {u"Иванова Мария", u"Иванова Марина"},
    {u"ЖУКОВ", u"жуков"},
    {u"Королёв", u"Королев"},
};
constexpr size_t kPairCount = sizeof kPairs / sizeof kPairs[0];

std::string Ansi(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) bytes.push_back(static_cast<char>(WideToAnsiChar(unit)));
  return bytes;
}
std::u16string Wide(std::u16string_view text) { return std::u16string(text); }

int CompareAnsi(DWORD flags, const std::string& a, const std::string& b) {
  return CompareStringA(kLocaleRussian, flags, a.c_str(), -1, b.c_str(), -1);
}
int CompareWide(DWORD flags, const std::u16string& a, const std::u16string& b) {
  return CompareStringW(kLocaleRussian, flags, a.c_str(), -1, b.c_str(), -1);
}

// Compares the pairs in turn, each text made once before the timing starts.
template <typename Text>
void ComparePairs(benchmark::State& state, DWORD flags, Text (*make)(std::u16string_view),
                  int (*compare)(DWORD, const Text&, const Text&)) {
  std::vector<std::pair<Text, Text>> pairs;
  for (const auto& p : kPairs) pairs.emplace_back(make(p.first), make(p.second));
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ % kPairCount];
    benchmark::DoNotOptimize(compare(flags, p.first, p.second));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CompareStringA_CaseSensitive(benchmark::State& state) {
  ComparePairs(state, 0, Ansi, CompareAnsi);
}
void BM_CompareStringA_IgnoreCase(benchmark::State& state) {
  ComparePairs(state, NORM_IGNORECASE, Ansi, CompareAnsi);
}
void BM_CompareStringW_CaseSensitive(benchmark::State& state) {
  ComparePairs(state, 0, Wide, CompareWide);
}
void BM_CompareStringW_IgnoreCase(benchmark::State& state) {
  ComparePairs(state, NORM_IGNORECASE, Wide, CompareWide);
}

BENCHMARK(BM_CompareStringA_CaseSensitive);
BENCHMARK(BM_CompareStringA_IgnoreCase);
BENCHMARK(BM_CompareStringW_CaseSensitive);
BENCHMARK(BM_CompareStringW_IgnoreCase);

}  // namespace

BENCHMARK_MAIN();
