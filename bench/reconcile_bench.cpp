// Reconciling 100k logged changes (half modifications of loaded rows, half
// inserts) with a provider that applied them all: a result packet without
// rows, so every change is accepted in one pass over the log. Alone, and
// with the delta's extraction and packet that come before it. Each should
// take well under a second; settling the chains one at a time, shifting the
// log each time, would make it quadratic.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/logged_changes.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"

namespace {

bool Settled(DSBASE* base) { return !base->changeLog || base->changeLog->Count() == 0; }

// The packets of one reconcile: the delta, an empty result, and the plain
// clone the caller supplies.
struct Packets {
  PacketArray delta = nullptr, result = nullptr;
  DSBASE* reconcile = nullptr;
  ~Packets() {
    if (delta) SafeArrayDestroy(delta);
    if (result) SafeArrayDestroy(result);
    if (reconcile) reconcile->Release();
  }
  bool Make(DSBASE* base) {
    TDSBASE* delta = nullptr;
    TDSBASE* errors = nullptr;
    TDSBASE* clone = nullptr;
    bool ok = base->ExtractDelta(&delta) == 0 && delta->WritePacket(&this->delta) == 0;
    if (delta) delta->Release();
    ok = ok && base->CloneBase(2, TRUE, FALSE, &errors) == 0 && errors->WritePacket(&result) == 0;
    if (errors) errors->Release();
    ok = ok && base->CloneBase(0, TRUE, FALSE, &clone) == 0;
    reconcile = static_cast<DSBASE*>(clone);
    return ok;
  }
};

void BM_ReconcileNoErrors100k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    DSBASE* base = MakeLoggedChanges(false);
    Packets packets;
    if (!base || !packets.Make(base)) {
      state.SkipWithError("table or packets not made");
      break;
    }
    state.ResumeTiming();
    if (base->ReconcileWithResult(packets.reconcile, packets.delta, packets.result, 0, nullptr) ||
        !Settled(base)) {
      state.SkipWithError("reconcile failed");
    }
    state.PauseTiming();
    base->Release();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReconcileNoErrors100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtractDeltaAndReconcile100k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    DSBASE* base = MakeLoggedChanges(false);
    if (!base) {
      state.SkipWithError("table not made");
      break;
    }
    state.ResumeTiming();
    Packets packets;
    if (!packets.Make(base) ||
        base->ReconcileWithResult(packets.reconcile, packets.delta, packets.result, 0, nullptr) ||
        !Settled(base)) {
      state.SkipWithError("reconcile failed");
    }
    state.PauseTiming();
    base->Release();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExtractDeltaAndReconcile100k)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
