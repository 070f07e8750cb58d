// The two halves of the side-by-side load (sqlite_bench's "load") apart: the
// packet appended to a fresh dataset, and a cursor walking every record of a
// loaded one as that bench does (StepBy(1), ReadField for five fields,
// GetBlobSize, ReadBlob for the rows that carry a memo), with the cursor's
// short ways and without them; then both together. For a fair comparison of
// the walks run them interleaved:
//   loadwalk_bench --benchmark_filter=WalkOnly --benchmark_repetitions=6
//                  --benchmark_enable_random_interleaving=true
// The walk makes about seven cursor calls a row, so its time over 7M calls
// is the cost of one call.
#include <benchmark/benchmark.h>

#include "bench/million_rows.h"
#include "bench/walk_fields.h"

namespace {
constexpr uint32_t kNoteField = load_bench::kColumns;

const std::vector<uint8_t>& Packet() {
  static const std::vector<uint8_t> bytes = load_bench::MillionRowPacket();
  return bytes;
}

// The packet loaded into a fresh dataset; null when it did not load.
DSBASE* Load(PacketArray packet) {
  auto* base = new DSBASE();
  base->AddRef();
  if (base->AppendPacket(packet, TRUE) != 0 || base->liveCount != load_bench::kRows) {
    base->Release();
    return nullptr;
  }
  return base;
}

// A new cursor over every record of the dataset, reading as the side-by-side
// load does; the records read.
uint64_t Walk(DSBASE* base) { return WalkEveryField(base, kNoteField); }

void Rows(benchmark::State& state) {
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * load_bench::kRows,
                                                 benchmark::Counter::kIsRate);
}

void AppendOnly(benchmark::State& state) {
  load_bench::ArrayPtr packet = load_bench::MakeArray(Packet());
  for (auto _ : state) {
    DSBASE* base = Load(packet.get());
    if (!base) return state.SkipWithError("the packet did not load");
    state.PauseTiming();
    base->Release();
    state.ResumeTiming();
  }
  Rows(state);
}

// One dataset for every walk, so that the walks with and without the
// cursor's short ways read the same memory.
DSBASE* Loaded() {
  static load_bench::ArrayPtr packet = load_bench::MakeArray(Packet());
  static DSBASE* const base = Load(packet.get());
  return base;
}

void ShortWays(bool on) {
  SetCursorNotedFieldReads(on);
  SetCursorShortSteps(on);
}

// Arg 1: the cursor's short ways; 0: the plain ones they must equal.
void WalkOnly(benchmark::State& state) {
  DSBASE* base = Loaded();
  if (!base) return state.SkipWithError("the packet did not load");
  ShortWays(state.range(0) != 0);
  for (auto _ : state)
    if (Walk(base) != load_bench::kRows) state.SkipWithError("not every record was read");
  ShortWays(true);
  Rows(state);
}

void AppendAndWalk(benchmark::State& state) {
  load_bench::ArrayPtr packet = load_bench::MakeArray(Packet());
  for (auto _ : state) {
    DSBASE* base = Load(packet.get());
    if (!base) return state.SkipWithError("the packet did not load");
    if (Walk(base) != load_bench::kRows) state.SkipWithError("not every record was read");
    state.PauseTiming();
    base->Release();
    state.ResumeTiming();
  }
  Rows(state);
}
}  // namespace

BENCHMARK(AppendOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(WalkOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(AppendAndWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
