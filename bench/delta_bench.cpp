// Extracting the delta of 100k logged changes (half modifications of loaded
// rows, half inserts) from a keyed table: one compaction, then two records
// per changed modification and one per insert. It should take well under a
// second; a chain search that scans the log would make it quadratic.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"

namespace {
constexpr int32_t kLoaded = 50000, kInserted = 50000;

DSBASE* MakeTable() {
  FieldDescriptor fields[] = {BenchField("ID", fldINT32, 0), BenchField("QTY", fldINT32, 0)};
  auto* base = new DSBASE();
  base->AddRef();
  IndexDescriptor order{};
  order.fieldCount = 1;
  order.fields[0] = 1;
  if (base->DefineFields(2, fields, "bench") || base->DefineIndex(&order)) {
    base->Release();
    return nullptr;
  }
  std::vector<uint8_t> r(base->recordSize, 0);
  base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0);
  for (int32_t id = 1; id <= kLoaded; ++id) {
    base->WriteBufferField(r.data(), 1, &id);
    base->WriteBufferField(r.data(), 2, &id);
    base->InsertStored(r.data(), nullptr);
  }
  base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1);
  for (uint32_t n = 1; n <= static_cast<uint32_t>(kLoaded); ++n) {
    base->ReadRecordSlot(n, r.data());
    const int32_t qty = -static_cast<int32_t>(n);
    base->WriteBufferField(r.data(), 2, &qty);
    base->ModifyStored(n, r.data(), nullptr);
  }
  for (int32_t id = kLoaded + 1; id <= kLoaded + kInserted; ++id) {
    base->WriteBufferField(r.data(), 1, &id);
    base->WriteBufferField(r.data(), 2, &id);
    base->InsertStored(r.data(), nullptr);
  }
  return base;
}

void BM_ExtractDelta100k(benchmark::State& state) {
  DSBASE* base = MakeTable();
  if (!base) {
    state.SkipWithError("table not made");
    return;
  }
  for (auto _ : state) {
    TDSBASE* delta = nullptr;
    if (base->ExtractDelta(&delta)) {
      state.SkipWithError("no delta");
      break;
    }
    benchmark::DoNotOptimize(delta);
    delta->Release();
  }
  base->Release();
}
BENCHMARK(BM_ExtractDelta100k)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
