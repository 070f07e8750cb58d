// Adding rows as the viewer's Add does, to a dataset with a default value
// and a field constraint: each row is a blank record (the default written
// into it), a value, the field check, and the insert (every constraint run
// on the record). 100,000 rows per iteration, change logging off.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidxfiltlist.h"
#include "tests/expr/expr_builder.h"

namespace {
constexpr uint32_t kRows = 100'000;

// ID, AMOUNT (default 10, must be above 0); null when a step failed.
DSBASE* MakeDataset() {
  FieldDescriptor fields[] = {BenchField("ID", fldINT32), BenchField("AMOUNT", fldINT32)};
  auto* base = new DSBASE();
  base->AddRef();
  bool ok = base->DefineFields(2, fields, "bench") == 0 &&
            base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0;
  base->constraints = new DSExprList(base);
  exprtest::ExprProgram ten, positive;
  const auto setTen = exprtest::ExprProgram::WithHeader(
      "", 2, 0, ten.Build(ten.Assign(ten.Int32(10), ten.Field("AMOUNT"))), false);
  const auto abovezero = exprtest::ExprProgram::WithHeader(
      "AMOUNT must be above 0", 2, 0,
      positive.Build(positive.Binary(exprtest::opGt, positive.Field("AMOUNT"), positive.Int32(0))));
  ok = ok &&
       base->constraints->AddProgram(setTen.data(), static_cast<uint32_t>(setTen.size()), nullptr,
                                     EXPRKIND_DEFAULT) == 0 &&
       base->constraints->AddProgram(abovezero.data(), static_cast<uint32_t>(abovezero.size()),
                                     nullptr, EXPRKIND_CONSTRAINT) == 0;
  if (!ok) {
    base->Release();
    return nullptr;
  }
  return base;
}

void BM_AddRowsWithDefaultAndConstraint(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    DSBASE* base = MakeDataset();
    auto* cursor = new DSCursor();
    cursor->AddRef();
    const bool bound = base && cursor->AttachBase(base) == 0;
    std::vector<uint8_t> record(base ? base->recordSize : 0);
    state.ResumeTiming();
    bool ok = bound;
    for (uint32_t i = 0; ok && i < kRows; ++i) {
      const auto id = static_cast<int32_t>(i);
      const int32_t amount = static_cast<int32_t>(i % 50) + 1;
      ok = cursor->BlankRecord(record.data()) == 0 && cursor->WriteField(record.data(), 1, &id) == 0 &&
           cursor->CheckFieldValue(2, &amount) == 0 &&
           (i % 2 == 0 || cursor->WriteField(record.data(), 2, &amount) == 0) &&
           cursor->AddRecord(record.data()) == 0;
    }
    state.PauseTiming();
    cursor->Release();
    if (base) base->Release();
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("a row was refused");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AddRowsWithDefaultAndConstraint)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
