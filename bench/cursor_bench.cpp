// Walking a million records through a cursor as the viewer's grid does:
// stepping one record at a time and reading every field, either as whole
// records or cell by cell. A move costs constant time while the index does
// not change, so both should run at millions of records a second.
//
// The third measure is the cursor finding its record again after its index
// changed under it: a record in front of it is erased and brought back, and
// the cursor must find its record by key (a binary search) rather than by a
// walk of the million entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"

namespace {
struct Column {
  const char* name;
  int32_t type;
  int32_t units1;
};
constexpr Column kColumns[] = {
    {"ID", fldINT32, 0}, {"NAME", fldZSTRING, 30}, {"PRICE", fldFLOAT, 0}, {"DAY", fldDATE, 0}, {"QTY", fldINT16, 0}};
constexpr uint32_t kColumnCount = sizeof kColumns / sizeof kColumns[0];
constexpr uint32_t kRecords = 1'000'000;

// A dataset of `count` records stored through the record operations with
// logging off, as loading stores them; its default order keyed on ID when
// asked. Null when a step fails.
DSBASE* MakeDataset(uint32_t count, bool keyed) {
  FieldDescriptor fields[kColumnCount];
  for (uint32_t i = 0; i < kColumnCount; ++i)
    fields[i] = BenchField(kColumns[i].name, kColumns[i].type, kColumns[i].units1);
  auto* base = new DSBASE();
  base->AddRef();
  bool ok = base->DefineFields(kColumnCount, fields, "bench") == 0;
  if (ok && keyed) {
    IndexDescriptor order{};
    order.fieldCount = 1;
    order.fields[0] = 1;
    order.unique = 1;
    ok = base->DefineIndex(&order) == 0;
  }
  ok = ok && base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0;
  std::vector<uint8_t> record(base->recordSize, 0);
  char name[31] = "Ivanov Ivan Ivanovich";
  for (uint32_t i = 0; ok && i < count; ++i) {
    const int32_t id = static_cast<int32_t>(i);
    const double price = i * 0.5;
    const int16_t qty = static_cast<int16_t>(i % 1000);
    base->WriteBufferField(record.data(), 1, &id);
    base->WriteBufferField(record.data(), 2, name);
    base->WriteBufferField(record.data(), 3, &price);
    base->WriteBufferField(record.data(), 4, &id);
    base->WriteBufferField(record.data(), 5, &qty);
    ok = base->InsertStored(record.data(), nullptr) == 0;
  }
  if (!ok) {
    base->Release();
    return nullptr;
  }
  return base;
}

// A dataset of kRecords records with one cursor on it; both null when a
// step failed (the benchmark is then skipped).
class Walk {
 public:
  Walk(benchmark::State& state, bool keyed) : base(MakeDataset(kRecords, keyed)) {
    if (base) {
      cursor = new DSCursor();
      cursor->AddRef();
      if (cursor->AttachBase(base)) {
        cursor->Release();
        cursor = nullptr;
      }
    }
    if (!cursor) state.SkipWithError("setup failed");
  }
  ~Walk() {
    if (cursor) cursor->Release();
    if (base) base->Release();
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  DSBASE* base;
  DSCursor* cursor = nullptr;
};

void StepAndReadRecords(benchmark::State& state) {
  Walk walk(state, false);
  DSCursor* cursor = walk.cursor;
  if (!cursor) return;
  std::vector<uint8_t> record(walk.base->recordSize, 0);
  uint64_t read = 0;
  for (auto _ : state) {
    cursor->GoBeforeFirst();
    while (cursor->StepBy(1) == 0) {
      cursor->ReadCurrentRecord(record.data());
      ++read;
    }
    benchmark::DoNotOptimize(record.data());
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
}

void StepAndReadFields(benchmark::State& state) {
  Walk walk(state, false);
  DSCursor* cursor = walk.cursor;
  if (!cursor) return;
  uint8_t value[64] = {};
  int32_t blank = 0;
  uint64_t read = 0;
  for (auto _ : state) {
    cursor->GoBeforeFirst();
    while (cursor->StepBy(1) == 0) {
      for (uint32_t f = 1; f <= kColumnCount; ++f) cursor->ReadField(nullptr, f, value, &blank);
      ++read;
    }
    benchmark::DoNotOptimize(value);
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
}

void RelocateAfterIndexChange(benchmark::State& state) {
  Walk walk(state, true);
  DSBASE* base = walk.base;
  DSCursor* reader = walk.cursor;
  if (!reader) return;
  if (base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1) || reader->GoToOrdinal(kRecords - 1)) {
    state.SkipWithError("setup failed");
    return;
  }
  // The record just in front of the reader's: erasing it moves the reader's
  // record down one place, and bringing it back moves it up again.
  const uint32_t victim = kRecords - 2;
  for (auto _ : state) {
    base->DeleteStored(victim);
    if (reader->ReadCurrentRecord(nullptr)) state.SkipWithError("lost the record");
    base->UndoLastEntry(nullptr);
    if (reader->ReadCurrentRecord(nullptr)) state.SkipWithError("lost the record");
  }
}
}  // namespace

BENCHMARK(StepAndReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(StepAndReadFields)->Unit(benchmark::kMillisecond);
BENCHMARK(RelocateAfterIndexChange)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
