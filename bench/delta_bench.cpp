// Extracting the delta of 100k logged changes (half modifications of loaded
// rows, half inserts) from a keyed table: one compaction, then two records
// per changed modification and one per insert. It should take well under a
// second; a chain search that scans the log would make it quadratic.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/logged_changes.h"
#include "engine/core/dsbase.h"

namespace {

void BM_ExtractDelta100k(benchmark::State& state) {
  DSBASE* base = MakeLoggedChanges(true);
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
