// Logged edits and the compaction of their change log. A million logged
// inserts should cost about what a million unlogged ones do (the log grows
// in proportion to its size), and compacting the million-entry log, as
// reading the change count does, should take a fraction of a second: every
// chain search goes through an index from record number to entries instead
// of a scan of the later entries.
//
// Each runs twice: with the dataset's indexes taken out, measuring the log
// alone, and with them kept (the default order keyed on ID, as a table with
// a key has it, and the change index), as a loaded table edits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/changelog.h"
#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"

namespace {
struct Column {
  const char* name;
  int32_t type;
  int32_t units1;
};
constexpr Column kColumns[] = {{"ID", fldINT32, 0}, {"NAME", fldZSTRING, 30}, {"PRICE", fldFLOAT, 0}, {"DAY", fldDATE, 0}};
constexpr uint32_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

constexpr int64_t kLogAlone = 0, kWithIndexes = 1;

// A defined dataset with change logging on, with or without its indexes.
DSBASE* MakeDataset(int64_t indexes) {
  FieldDescriptor fields[kColumnCount];
  for (uint32_t i = 0; i < kColumnCount; ++i)
    fields[i] = BenchField(kColumns[i].name, kColumns[i].type, kColumns[i].units1);
  auto* base = new DSBASE();
  base->AddRef();
  if (base->DefineFields(kColumnCount, fields, "bench")) {
    base->Release();
    return nullptr;
  }
  if (indexes == kWithIndexes) {
    IndexDescriptor order{};
    order.fieldCount = 1;
    order.fields[0] = 1;
    if (base->DefineIndex(&order)) {
      base->Release();
      return nullptr;
    }
    return base;
  }
  while (base->firstIndex) {
    base->firstIndex->userCount = 1;
    base->ReleaseIndex(base->firstIndex);
  }
  return base;
}

// Inserts `count` records with logging on; false when one fails.
bool InsertLogged(DSBASE* base, uint32_t count) {
  std::vector<uint8_t> record(base->recordSize, 0);
  char name[31] = "Ivanov Ivan Ivanovich";  // the column takes all 31 bytes
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = static_cast<int32_t>(i);
    const double price = i * 0.5;
    base->WriteBufferField(record.data(), 1, &id);
    base->WriteBufferField(record.data(), 2, name);
    base->WriteBufferField(record.data(), 3, &price);
    base->WriteBufferField(record.data(), 4, &id);
    if (base->InsertStored(record.data(), nullptr)) return false;
  }
  return true;
}

void LoggedInserts(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    DSBASE* base = MakeDataset(state.range(1));
    if (!base || !InsertLogged(base, count)) {
      state.SkipWithError("insert failed");
      break;
    }
    benchmark::DoNotOptimize(base->changeLog->Count());
    base->Release();
  }
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

// Compaction of a log of `count` inserts, every tenth record then modified
// (its chain followed through the modify) and every hundredth deleted.
void Compaction(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  DSBASE* base = MakeDataset(state.range(1));
  if (!base || !InsertLogged(base, count)) {
    state.SkipWithError("insert failed");
    return;
  }
  std::vector<uint8_t> record(base->recordSize, 0);
  for (uint32_t r = 1; r <= count; r += 10) {
    const double price = r * 2.0;
    base->ReadRecordSlot(r, record.data());
    base->WriteBufferField(record.data(), 3, &price);
    if (base->ModifyStored(r, record.data(), nullptr)) state.SkipWithError("modify failed");
  }
  for (uint32_t r = 2; r <= count; r += 100) base->DeleteStored(r);
  uint32_t changes = 0;
  for (auto _ : state) {
    if (base->GetBaseProperty(BASEPROP_CHANGE_COUNT, &changes)) state.SkipWithError("compaction failed");
    benchmark::DoNotOptimize(changes);
  }
  state.counters["entries"] = base->changeLog->Count();
  state.counters["changes"] = changes;
  base->Release();
}
}  // namespace

BENCHMARK(LoggedInserts)
    ->Args({1'000'000, kLogAlone})
    ->Args({1'000'000, kWithIndexes})
    ->ArgNames({"records", "indexes"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Compaction)
    ->Args({1'000'000, kLogAlone})
    ->Args({1'000'000, kWithIndexes})
    ->ArgNames({"records", "indexes"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
