// Record indexes over a million records made through the store's field
// writes: building a keyed DEFAULT_ORDER (one stable sort) on an int key and
// on a case-insensitive Russian string key, the same keys through the
// quicksort of any other index, 100,000 insertions and removals in a
// million-record index, each finding its place by key, 100,000 records
// found in a keyless order (every edit of a table without a key does that),
// and a further packet of 100,000 rows appended to a loaded million-row
// table with a case-insensitive index on the name: its rows go in one by one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "platform/ansi.h"
#include "platform/nls.h"
#include "tests/packet/packet_builder.h"

namespace {
constexpr uint32_t kRecords = 1'000'000;
constexpr uint32_t kChanges = 100'000;
constexpr int32_t kNameUnits = 30;
constexpr uint32_t kSeed = 20240612;
constexpr uint32_t kIdField = 1, kNameField = 2;


// "Фамилия И. О." in mixed letter case, from a few hundred thousand
// combinations, so that keys repeat and differ in case.
std::u16string RussianName(std::mt19937& random) {
  static const char16_t* const kFamilies[] = {
      u"Кузнецов", u"ЖУКОВ", u"белов", u"Орлова", u"Тарасов", u"ЗАЙЦЕВА", u"Громов",
      u"щербаков", u"Ефимов", u"Калинина", u"Ёлкин", u"Яковлев", u"ГУСЕВ", u"Широкова"};
  static const char16_t kInitials[] = u"АБВГДЕЖЗИКЛМНОПРСТУФЭЮЯабвгдеж";
  std::u16string name = kFamilies[random() % std::size(kFamilies)];
  name += u" ";
  for (int i = 0; i < 2; ++i) {
    name += kInitials[random() % (std::size(kInitials) - 1)];
    name += u".";
  }
  name += std::u16string(1, static_cast<char16_t>(u'0' + random() % 10));
  return name;
}

// A dataset of `count` live records with random int ids and Russian names,
// written field by field into the store as the row loader does.
struct Dataset {
  explicit Dataset(uint32_t count) : base(new DSBASE()) {
    base->AddRef();
    FieldDescriptor fields[] = {BenchField("ID", fldINT32), BenchField("NAME", fldZSTRING, kNameUnits)};
    ok = base->DefineFields(2, fields, "bench") == DS_OK && base->ReserveRecords(count + 1, 0) == DS_OK;
    base->localeId = kLocaleRussian;
    std::mt19937 random(kSeed);
    char name[kNameUnits + 1];
    const uint8_t live = 0;
    for (uint32_t i = 0; ok && i < count; ++i) {
      const uint32_t r = base->nextRecordNo;
      const auto id = static_cast<int32_t>(random() % (2 * count));
      const std::u16string text = RussianName(random);
      std::memset(name, 0, sizeof name);
      for (size_t k = 0; k < text.size() && k < kNameUnits; ++k) name[k] = static_cast<char>(WideToAnsiChar(text[k]));
      base->WriteStoredField(r, 0, &live);
      base->WriteStoredField(r, kIdField, &id);
      base->WriteStoredField(r, kNameField, name);
      ok = base->NextRecordSlot() == DS_OK;
    }
    base->liveCount = count;
  }
  ~Dataset() { base->Release(); }
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  DSBASE* base;
  bool ok = false;
};

IndexDescriptor Key(const char* name, uint32_t field, int32_t caseInsensitive) {
  IndexDescriptor d{};
  std::snprintf(d.name, sizeof d.name, "%s", name);
  d.fieldCount = 1;
  d.fields[0] = static_cast<int32_t>(field);
  d.caseInsensitive[0] = caseInsensitive;
  return d;
}

// One iteration builds a fresh index over every record.
void Build(benchmark::State& state, const char* name, uint32_t field, int32_t caseInsensitive) {
  static Dataset data(kRecords);
  if (!data.ok) {
    state.SkipWithError("dataset not made");
    return;
  }
  const IndexDescriptor d = Key(name, field, caseInsensitive);
  for (auto _ : state) {
    DSIDX index(data.base);
    if (index.BuildOrder(&d, nullptr) != DS_OK || index.entryCount != kRecords) {
      state.SkipWithError("build failed");
      break;
    }
    benchmark::DoNotOptimize(index.RecordAt(1));
  }
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}

void BM_BuildDefaultOrder_Int32(benchmark::State& state) {
  Build(state, kDefaultOrderName, kIdField, 0);
}
void BM_BuildDefaultOrder_RussianNameIgnoreCase(benchmark::State& state) {
  Build(state, kDefaultOrderName, kNameField, 1);
}
void BM_BuildSortedIndex_Int32(benchmark::State& state) { Build(state, "BYID", kIdField, 0); }
void BM_BuildSortedIndex_RussianNameIgnoreCase(benchmark::State& state) {
  Build(state, "BYNAME", kNameField, 1);
}

// A million records in the index and 100,000 more in the store: one
// iteration inserts the 100,000 and removes them again, in random key order.
void BM_InsertAndRemove100kInto1M(benchmark::State& state) {
  static Dataset data(kRecords + kChanges);
  if (!data.ok) {
    state.SkipWithError("dataset not made");
    return;
  }
  const uint8_t aside = ROWSTATE_FREE, live = 0;
  for (uint32_t r = kRecords + 1; r <= kRecords + kChanges; ++r) data.base->WriteStoredField(r, 0, &aside);
  DSIDX index(data.base);
  const IndexDescriptor d = Key("BYID", kIdField, 0);
  if (index.BuildOrder(&d, nullptr) != DS_OK || index.entryCount != kRecords) {
    state.SkipWithError("build failed");
    return;
  }
  for (uint32_t r = kRecords + 1; r <= kRecords + kChanges; ++r) data.base->WriteStoredField(r, 0, &live);
  for (auto _ : state) {
    for (uint32_t r = kRecords + 1; r <= kRecords + kChanges; ++r) index.InsertEntry(r);
    for (uint32_t r = kRecords + 1; r <= kRecords + kChanges; ++r) index.RemoveEntry(r);
    if (index.entryCount != kRecords) {
      state.SkipWithError("entries lost");
      break;
    }
  }
  state.counters["changes/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 2 * kChanges, benchmark::Counter::kIsRate);
}
void BM_Find100kInKeyless1M(benchmark::State& state) {
  static Dataset data(kRecords);
  DSIDX index(data.base);
  IndexDescriptor d{};
  std::strcpy(d.name, "PLAIN");
  if (!data.ok || index.BuildOrder(&d, nullptr) != DS_OK || index.entryCount != kRecords) {
    state.SkipWithError("build failed");
    return;
  }
  constexpr uint32_t kStride = kRecords / kChanges;
  for (auto _ : state) {
    uint32_t found = 0;
    for (uint32_t r = 1; r <= kRecords; r += kStride) found += index.PositionOfRecord(r) != 0;
    if (found != kChanges) {
      state.SkipWithError("records not found");
      break;
    }
  }
  state.counters["finds/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kChanges, benchmark::Counter::kIsRate);
}

// A packet of `rows` rows, ID and NAME (Russian names in Windows-1251).
std::vector<uint8_t> NamePacket(uint32_t rows, uint32_t seed) {
  using namespace packet_test;
  PacketBuilder p;
  p.Header(2, rows);
  p.Column("ID", TypeWord(1, 4));
  p.Column("NAME", TypeWord(9, 1, kVarying), 0, 1).Param("WIDTH", TypeWord(2, 2), LE<uint16_t>(kNameUnits));
  p.DatasetParams(0).FirstRowHere();
  std::mt19937 random(seed);
  std::string name;
  for (uint32_t i = 0; i < rows; ++i) {
    name.clear();
    for (char16_t c : RussianName(random)) name += static_cast<char>(WideToAnsiChar(c));
    p.Row(0, {kValue, kValue}).I32(static_cast<int32_t>(random() % (2 * kRecords)));
    p.U8(static_cast<uint8_t>(name.size())).Bytes(name.data(), name.size());
  }
  return p.bytes();
}

// Each iteration loads the million rows and indexes them on the name
// ignoring case (not timed), then appends the further packet.
void BM_FurtherPacket100kInto1MIgnoreCase(benchmark::State& state) {
  static const std::vector<uint8_t> first = NamePacket(kRecords, kSeed);
  static const std::vector<uint8_t> further = NamePacket(kChanges, kSeed + 1);
  const packet_test::ArrayPtr firstArray = packet_test::MakeArray(first);
  const packet_test::ArrayPtr furtherArray = packet_test::MakeArray(further);
  IndexDescriptor d = Key("BYNAME", kNameField, 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto* base = new DSBASE();
    base->AddRef();
    base->localeId = kLocaleRussian;
    bool ok = base->AppendPacket(firstArray.get(), FALSE) == DS_OK && base->DefineIndex(&d) == DS_OK;
    state.ResumeTiming();
    ok = ok && base->AppendPacket(furtherArray.get(), TRUE) == DS_OK && base->liveCount == kRecords + kChanges;
    state.PauseTiming();
    if (!ok) state.SkipWithError("the packets did not load");
    base->Release();
    state.ResumeTiming();
    if (!ok) break;
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kChanges,
                                                benchmark::Counter::kIsRate);
}
}  // namespace

BENCHMARK(BM_BuildDefaultOrder_Int32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildDefaultOrder_RussianNameIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSortedIndex_Int32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSortedIndex_RussianNameIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAndRemove100kInto1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find100kInKeyless1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FurtherPacket100kInto1MIgnoreCase)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
