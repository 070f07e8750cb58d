// Aggregates kept over edits, and a filter and a locate over a million
// records. Records: Group (int32, 1,000 groups), Value (int32); an index
// ByGroup on Group. The upkeep benchmark runs 50,000 inserts and 50,000
// deletes at random places of the index, once with a level-0 SUM and a MAX
// per group installed and once without: each insert or delete in a sorted
// array moves the entries after it, which the second figure shows alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "tests/expr/expr_builder.h"

namespace {
constexpr uint32_t kRecords = 1'000'000;
constexpr int32_t kGroups = 1'000;
constexpr uint32_t kEdits = 50'000;  // inserts, and as many deletes
constexpr int32_t kLastValue = -1;   // only the last record holds it
// Deleted records are spread over the store without repeats: the stride is
// prime to the record count.
constexpr uint32_t kDeleteStride = 7919;

using Program = std::vector<uint8_t>;

Program Function(const char* name) {
  exprtest::ExprProgram p;
  return p.Build(p.Function(name, {p.Field("Value")}));
}
Program Compare(uint32_t op, int32_t n) {
  exprtest::ExprProgram p;
  return p.Build(p.Binary(op, p.Field("Value"), p.Int32(n)));
}

std::vector<uint8_t> Image(DSBASE* base, int32_t group, int32_t value) {
  std::vector<uint8_t> b(base->recordSize, 0);
  base->WriteBufferField(b.data(), 1, &group);
  base->WriteBufferField(b.data(), 2, &value);
  return b;
}

// The records are stored before ByGroup exists, so that it is built once by
// sorting rather than by a million insertions. Null when a step failed.
DSBASE* MakeDataset() {
  FieldDescriptor fields[] = {BenchField("Group", fldINT32), BenchField("Value", fldINT32)};
  auto* base = new DSBASE();
  base->AddRef();
  bool ok = base->DefineFields(2, fields, "bench") == 0 &&
            base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0;
  std::mt19937 random(7);
  for (uint32_t i = 0; ok && i < kRecords; ++i) {
    const int32_t value = i + 1 == kRecords ? kLastValue : static_cast<int32_t>(random() % 1000);
    auto b = Image(base, static_cast<int32_t>(random() % kGroups), value);
    ok = base->InsertStored(b.data(), nullptr) == 0;
  }
  IndexDescriptor d{};
  std::strcpy(d.name, "ByGroup");
  d.fieldCount = 1;
  d.fields[0] = 1;
  ok = ok && base->DefineIndex(&d) == 0;
  if (!ok) {
    base->Release();
    return nullptr;
  }
  return base;
}

DSCursor* Attached(DSBASE* base, const char* index) {
  auto* cursor = new DSCursor();
  cursor->AddRef();
  if (cursor->AttachBase(base) != 0 || (index && cursor->SelectIndex(index) != 0)) {
    cursor->Release();
    return nullptr;
  }
  return cursor;
}

// Inserts and deletes at random places; the aggregates, when installed, are
// read once at the end so that their upkeep is not left to that read.
void RunEdits(benchmark::State& state, bool aggregates) {
  for (auto _ : state) {
    state.PauseTiming();
    DSBASE* base = MakeDataset();
    DSCursor* cursor = base ? Attached(base, "ByGroup") : nullptr;
    bool ok = cursor != nullptr;
    AggregateHandle total = 0, max = 0;
    if (ok && aggregates) {
      const Program sum = Function("sum"), maximum = Function("max");
      ok = cursor->AttachAggregate(0, static_cast<uint32_t>(sum.size()), sum.data(), &total) == 0 &&
           cursor->AttachAggregate(1, static_cast<uint32_t>(maximum.size()), maximum.data(), &max) == 0;
      double v = 0;
      ok = ok && cursor->StepBy(1) == 0 && cursor->ReadAggregate(total, &v, nullptr) == 0;
    }
    std::mt19937 random(11);
    state.ResumeTiming();
    for (uint32_t i = 0; ok && i < kEdits; ++i) {
      auto b = Image(base, static_cast<int32_t>(random() % kGroups), static_cast<int32_t>(random() % 1000));
      ok = base->InsertStored(b.data(), nullptr) == 0 &&
           base->DeleteStored(1 + (i * kDeleteStride) % kRecords) == 0;
    }
    if (ok && aggregates) {
      double v = 0;
      int32_t m = 0;
      ok = cursor->ReadAggregate(total, &v, nullptr) == 0 && cursor->ReadAggregate(max, &m, nullptr) == 0;
      benchmark::DoNotOptimize(v);
    }
    state.PauseTiming();
    if (!ok) state.SkipWithError("an edit failed");
    if (cursor) cursor->Release();
    if (base) base->Release();
    state.ResumeTiming();
  }
}

void BM_EditsWithSumAndMaxPerGroup(benchmark::State& state) { RunEdits(state, true); }
void BM_EditsIndexOnly(benchmark::State& state) { RunEdits(state, false); }

DSBASE* Shared() {
  static DSBASE* base = MakeDataset();
  return base;
}

void BM_FilterOverAMillion(benchmark::State& state) {
  DSBASE* base = Shared();
  const Program over = Compare(exprtest::opGt, 500);
  for (auto _ : state) {
    DSCursor* cursor = base ? Attached(base, nullptr) : nullptr;
    FilterHandle h = 0;
    uint32_t count = 0;
    if (!cursor || cursor->AttachFilter(over.data(), static_cast<uint32_t>(over.size()), &h) != 0 ||
        cursor->CountRecords(&count) != 0) {
      state.SkipWithError("the filter failed");
    }
    benchmark::DoNotOptimize(count);
    if (cursor) cursor->Release();
  }
}

void BM_LocateOverAMillion(benchmark::State& state) {
  DSBASE* base = Shared();
  const Program last = Compare(exprtest::opEq, kLastValue);
  DSCursor* cursor = base ? Attached(base, nullptr) : nullptr;
  for (auto _ : state) {
    if (!cursor || cursor->GoBeforeFirst() != 0 ||
        cursor->FindNextMatch(last.data(), static_cast<uint32_t>(last.size())) != 0)
      state.SkipWithError("the locate failed");
  }
  if (cursor) cursor->Release();
}
}  // namespace

BENCHMARK(BM_EditsWithSumAndMaxPerGroup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EditsIndexOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FilterOverAMillion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateOverAMillion)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
