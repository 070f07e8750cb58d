// Loading a dataset from a generated packet of a million rows (see
// million_rows.h). Reports packet bytes and rows per second of AppendPacket
// into a fresh dataset, index build included.
#include <benchmark/benchmark.h>

#include "bench/million_rows.h"

namespace {
void BM_LoadMillionRows(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = load_bench::MillionRowPacket();
  load_bench::LoadEachIteration(state, bytes);
}
BENCHMARK(BM_LoadMillionRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);
}  // namespace

BENCHMARK_MAIN();
