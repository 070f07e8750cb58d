// Loading a dataset from a generated packet of a million rows (see
// million_rows.h). Reports packet bytes and rows per second of AppendPacket
// into a fresh dataset, index build included: with rows stored whole, as the
// loader does, and read value by value, as it does for any row it cannot
// take whole.
#include <benchmark/benchmark.h>

#include "bench/million_rows.h"
#include "engine/packet/load.h"

namespace {
const std::vector<uint8_t>& Packet() {
  static const std::vector<uint8_t> bytes = load_bench::MillionRowPacket();
  return bytes;
}

void BM_LoadMillionRows(benchmark::State& state) { load_bench::LoadEachIteration(state, Packet()); }
BENCHMARK(BM_LoadMillionRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadMillionRowsValueByValue(benchmark::State& state) {
  SetFlatRowLoading(false);
  load_bench::LoadEachIteration(state, Packet());
  SetFlatRowLoading(true);
}
BENCHMARK(BM_LoadMillionRowsValueByValue)->Unit(benchmark::kMillisecond)->MinTime(2.0);
}  // namespace

BENCHMARK_MAIN();
