// Filling a column store one record at a time, as the row loader does: each
// record's state and fields are written into the spare slot, then the next
// record number advances. Records per second should stay level from ten
// thousand to a million records: the store grows in proportion to its size,
// so appending is linear.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"

namespace {

void InsertRecords(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  FieldDescriptor fields[] = {BenchField("ID", fldINT32), BenchField("NAME", fldZSTRING, 30),
                              BenchField("PRICE", fldFLOAT), BenchField("DAY", fldDATE)};
  char name[31] = "Ivanov Ivan Ivanovich";  // the column takes all 31 bytes
  for (auto _ : state) {
    auto* base = new DSBASE();
    base->AddRef();
    if (base->DefineFields(4, fields, "bench") || base->EnsureSpareSlot()) {
      state.SkipWithError("dataset not made");
      break;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t r = base->nextRecordNo;
      const uint8_t rowState = 0;
      const int32_t id = static_cast<int32_t>(i);
      const double price = i * 0.5;
      base->WriteStoredField(r, 0, &rowState);
      base->WriteStoredField(r, 1, &id);
      base->WriteStoredField(r, 2, name);
      base->WriteStoredField(r, 3, &price);
      base->WriteStoredField(r, 4, &id);
      if (base->NextRecordSlot()) {
        state.SkipWithError("store did not grow");
        break;
      }
    }
    benchmark::DoNotOptimize(base->capacity);
    base->Release();
  }
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}
}  // namespace

BENCHMARK(InsertRecords)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
