// Key comparators as an index sort drives them: one pass compares a million
// pairs of stored values through the comparator's virtual call, so the cost
// per pair is the comparison alone, with nothing allocated.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "engine/core/fldobj.h"
#include "platform/ansi.h"
#include "platform/nls.h"

namespace {
constexpr size_t kPairs = 1'000'000;
constexpr int32_t kNameLength = 20;  // characters of the string key field
constexpr uint32_t kSeed = 20240611;

// Values stored back to back, `width` bytes each, as a column holds them.
struct Column {
  int32_t width;
  std::vector<uint8_t> bytes;
  const uint8_t* At(size_t i) const { return bytes.data() + i * static_cast<size_t>(width); }
};

std::unique_ptr<FLDObj> Comparator(int32_t type, int32_t length, int32_t caseInsensitive) {
  FieldDescriptor field{};
  field.fieldType = type;
  field.length = length;
  field.units1 = length;
  IndexDescriptor index{};
  index.caseInsensitive[0] = caseInsensitive;
  std::unique_ptr<FLDObj> c;
  CreateKeyComparator(field, index, 0, kLocaleRussian, c);
  return c;
}

Column Ints(std::mt19937& random) {
  Column c{sizeof(int32_t), std::vector<uint8_t>(2 * kPairs * sizeof(int32_t))};
  for (size_t i = 0; i < 2 * kPairs; ++i) {
    const auto v = static_cast<int32_t>(random());
    std::memcpy(c.bytes.data() + i * sizeof v, &v, sizeof v);
  }
  return c;
}

// Russian surnames and endings in mixed case, so that pairs share prefixes
// and often differ only in letter case.
constexpr std::u16string_view kStems[] = {u"Иванов", u"ПЕТРОВ", u"сидоров", u"Кузнецов", u"Смирнов",
                                          u"Попов", u"васильев", u"Соколов", u"МИХАЙЛОВ", u"Новиков",
                                          u"Фёдоров", u"Морозов", u"волков", u"Алексеев", u"Лебедев"};
constexpr std::u16string_view kEndings[] = {u"", u"а", u"ич", u"ская", u"А", u"ИЧ"};

std::u16string Name(std::mt19937& random) {
  std::u16string name(kStems[random() % std::size(kStems)]);
  name += kEndings[random() % std::size(kEndings)];
  return name;
}

Column AnsiNames(std::mt19937& random) {
  Column c{kNameLength + 1, std::vector<uint8_t>(2 * kPairs * (kNameLength + 1), 0)};
  for (size_t i = 0; i < 2 * kPairs; ++i) {
    const std::u16string name = Name(random);
    uint8_t* out = c.bytes.data() + i * static_cast<size_t>(c.width);
    for (size_t k = 0; k < name.size() && k < kNameLength; ++k) out[k] = WideToAnsiChar(name[k]);
  }
  return c;
}

Column WideNames(std::mt19937& random) {
  const int32_t width = 2 + 2 * kNameLength;
  Column c{width, std::vector<uint8_t>(2 * kPairs * static_cast<size_t>(width), 0)};
  for (size_t i = 0; i < 2 * kPairs; ++i) {
    const std::u16string name = Name(random);
    uint8_t* out = c.bytes.data() + i * static_cast<size_t>(width);
    const auto count = static_cast<uint16_t>(2 * name.size());
    std::memcpy(out, &count, sizeof count);
    std::memcpy(out + 2, name.data(), count);
  }
  return c;
}

// One iteration compares every pair (2i, 2i + 1) of the column once.
void ComparePairs(benchmark::State& state, const FLDObj& comparator, const Column& column) {
  for (auto _ : state) {
    int32_t sum = 0;
    for (size_t i = 0; i < kPairs; ++i)
      sum += comparator.CompareValues(column.At(2 * i), column.At(2 * i + 1)) > 0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}

void BM_Int32Keys(benchmark::State& state) {
  std::mt19937 random(kSeed);
  const Column column = Ints(random);
  ComparePairs(state, *Comparator(fldINT32, sizeof(int32_t), 0), column);
}

void BM_RussianStringKeys_IgnoreCase(benchmark::State& state) {
  std::mt19937 random(kSeed);
  const Column column = AnsiNames(random);
  ComparePairs(state, *Comparator(fldZSTRING, kNameLength + 1, 1), column);
}

void BM_RussianWideStringKeys_IgnoreCase(benchmark::State& state) {
  std::mt19937 random(kSeed);
  const Column column = WideNames(random);
  ComparePairs(state, *Comparator(fldUNICODE, 2 + 2 * kNameLength, 1), column);
}
}  // namespace

BENCHMARK(BM_Int32Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RussianStringKeys_IgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RussianWideStringKeys_IgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
