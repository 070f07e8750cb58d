// Committing the change log: CommitChanges after a million logged inserts,
// and after 100k logged modifications of a million-record table. Accepting
// removes every chain in one pass over the log, so a commit should cost a
// small multiple of walking the log; the one-chain-at-a-time form, which
// shifts the log per entry, is measured beside it on smaller logs for
// contrast. The modifications themselves are measured too: every logged
// modify replaces a record number in each index. Detail rows added through
// a detail cursor log a detail-updated entry in the master each; the
// detail's commit takes them out of the master's log in the same pass.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_fields.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"

namespace {
constexpr uint32_t kTable = 1'000'000;

// A defined dataset (ID, NAME, PRICE; the default order keyless, as a table
// without a key has it, and the change index) with change logging as given.
DSBASE* MakeDataset(bool logging) {
  FieldDescriptor fields[] = {BenchField("ID", fldINT32), BenchField("NAME", fldZSTRING, 30),
                              BenchField("PRICE", fldFLOAT)};
  auto* base = new DSBASE();
  base->AddRef();
  if (base->DefineFields(3, fields, "bench") || base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, logging)) {
    base->Release();
    return nullptr;
  }
  return base;
}

bool Insert(DSBASE* base, uint32_t count) {
  std::vector<uint8_t> record(base->recordSize, 0);
  char name[31] = "Ivanov Ivan Ivanovich";
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = static_cast<int32_t>(i);
    const double price = i * 0.5;
    base->WriteBufferField(record.data(), 1, &id);
    base->WriteBufferField(record.data(), 2, name);
    base->WriteBufferField(record.data(), 3, &price);
    if (base->InsertStored(record.data(), nullptr)) return false;
  }
  return true;
}

// `count` logged modifications of every tenth record of the table, spread
// over it (each record at most once).
bool Modify(DSBASE* base, uint32_t count) {
  std::vector<uint8_t> record(base->recordSize, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t r = 1 + (i * 10) % kTable;
    const double price = i * 2.0;
    if (base->ReadRecordSlot(r, record.data())) return false;
    base->WriteBufferField(record.data(), 3, &price);
    if (base->ModifyStored(r, record.data(), nullptr)) return false;
  }
  return true;
}

// A dataset holding the change to commit: `inserts` logged inserts, or the
// table loaded without logging and then `modifies` logged modifications.
DSBASE* Prepare(uint32_t inserts, uint32_t modifies) {
  DSBASE* base = MakeDataset(inserts != 0);
  if (!base) return nullptr;
  bool ok = inserts ? Insert(base, inserts)
                    : Insert(base, kTable) && base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1) == 0 &&
                          Modify(base, modifies);
  if (!ok) {
    base->Release();
    return nullptr;
  }
  return base;
}

// range(0) inserts or range(1) modifications, then the commit (or, with
// range(2), the one-chain-at-a-time acceptance).
void Commit(benchmark::State& state) {
  const auto inserts = static_cast<uint32_t>(state.range(0));
  const auto modifies = static_cast<uint32_t>(state.range(1));
  const bool oneByOne = state.range(2) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    DSBASE* base = Prepare(inserts, modifies);
    if (!base) {
      state.SkipWithError("the change could not be made");
      break;
    }
    const uint32_t entries = base->changeLog->Count();
    state.ResumeTiming();
    const DSStatus status = oneByOne ? base->AcceptAllChangesOneByOne(FALSE) : base->CommitChanges();
    state.PauseTiming();
    if (status || base->changeLog->Count() != 0) state.SkipWithError("the commit failed");
    state.counters["entries"] = entries;
    base->Release();
    state.ResumeTiming();
  }
}

// The logged modifications alone, of the million-record table.
void LoggedModifies(benchmark::State& state) {
  const auto modifies = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    DSBASE* base = Prepare(0, 0);
    if (!base) {
      state.SkipWithError("the table could not be filled");
      break;
    }
    state.ResumeTiming();
    if (!Modify(base, modifies)) state.SkipWithError("a modification failed");
    state.PauseTiming();
    base->Release();
    state.ResumeTiming();
  }
  state.counters["modifies/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * modifies, benchmark::Counter::kIsRate);
}
// range(0) detail rows added under one master through the detail cursor,
// then the commit of the master (or, with range(1), each level accepted one
// chain at a time, details first).
void CommitDetailRows(benchmark::State& state) {
  const auto rows = static_cast<uint32_t>(state.range(0));
  const bool oneByOne = state.range(1) != 0;
  FieldDescriptor fields[] = {BenchField("ID", fldINT32), BenchField("KIDS", fldTABLE, 1),
                              BenchField("QTY", fldINT32)};
  fields[1].units2 = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto* master = new DSBASE();
    master->AddRef();
    auto* mc = new DSCursor();
    auto* dc = new DSCursor();
    mc->AddRef();
    dc->AddRef();
    bool ok = master->DefineFields(3, fields, "bench") == 0 && master->links &&
              mc->AttachBase(master) == 0 && dc->AttachBase(master->links->LinkAt(1)->detail) == 0 &&
              mc->LinkDetailCursor(0, nullptr, nullptr, dc) == 0;
    DSBASE* detail = ok ? master->links->LinkAt(1)->detail : nullptr;
    std::vector<uint8_t> record(ok ? master->recordSize + detail->recordSize : 0, 0);
    const int32_t id = 1;
    ok = ok && mc->BlankRecord(record.data()) == 0 && mc->WriteField(record.data(), 1, &id) == 0 &&
         mc->AddRecord(record.data()) == 0;
    for (uint32_t i = 0; ok && i < rows; ++i) {
      const auto qty = static_cast<int32_t>(i);
      ok = dc->BlankRecord(record.data()) == 0 && dc->WriteField(record.data(), 1, &qty) == 0 &&
           dc->AddRecord(record.data()) == 0;
    }
    if (!ok) {
      state.SkipWithError("the detail rows could not be added");
      break;
    }
    state.counters["master entries"] = master->changeLog->Count();
    state.ResumeTiming();
    DSStatus status = 0;
    if (oneByOne) {
      status = detail->AcceptAllChangesOneByOne(FALSE);
      if (!status) status = master->AcceptAllChangesOneByOne(FALSE);
    } else {
      status = master->CommitChanges();
    }
    state.PauseTiming();
    if (status || master->changeLog->Count() != 0) state.SkipWithError("the commit failed");
    dc->Release();
    mc->Release();
    master->Release();
    state.ResumeTiming();
  }
}
}  // namespace

BENCHMARK(Commit)
    ->Args({1'000'000, 0, 0})
    ->Args({0, 100'000, 0})
    ->Args({20'000, 0, 0})
    ->Args({20'000, 0, 1})
    ->Args({0, 20'000, 0})
    ->Args({0, 20'000, 1})
    ->ArgNames({"inserts", "modifies", "one_by_one"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(CommitDetailRows)
    ->Args({100'000, 0})
    ->Args({20'000, 0})
    ->Args({20'000, 1})
    ->ArgNames({"rows", "one_by_one"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(LoggedModifies)->Arg(100'000)->ArgName("modifies")->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
