// Master/detail: 100,000 masters with 10 nested detail rows each. Loading
// their packet stays linear; a detail cursor following its master through
// every master record re-limits its range by one search each time; a cascade
// of new link values over a million detail rows of one master walks them
// once.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dslinklist.h"
#include "platform/safearray.h"

namespace {
constexpr uint32_t kMasters = 100'000;
constexpr uint32_t kDetailsEach = 10;
constexpr uint32_t kCascadeRows = 1'000'000;

// Master: ID, CODE, KIDS (nested: MCODE, QTY and its link field). The
// masters' link ids are 1 .. masters; each has `each` detail rows.
DSBASE* MakeTable(uint32_t masters, uint32_t each) {
  FieldDescriptor fields[] = {BenchField("ID", fldINT32), BenchField("CODE", fldINT32),
                              BenchField("KIDS", fldTABLE, 2), BenchField("MCODE", fldINT32),
                              BenchField("QTY", fldINT32)};
  fields[2].units2 = 2;
  auto* m = new DSBASE();
  m->AddRef();
  bool ok = m->DefineFields(5, fields, "bench") == 0 && m->links && m->links->LinkAt(1);
  DSBASE* d = ok ? m->links->LinkAt(1)->detail : nullptr;
  ok = ok && m->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0 &&
       d->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0;
  std::vector<uint8_t> mr(ok ? m->recordSize : 0, 0), dr(ok ? d->recordSize : 0, 0);
  for (uint32_t i = 1; ok && i <= masters; ++i) {
    const int32_t id = static_cast<int32_t>(i);
    m->WriteBufferField(mr.data(), 1, &id);
    m->WriteBufferField(mr.data(), 2, &id);
    m->WriteBufferField(mr.data(), 3, &i);
    ok = m->InsertStored(mr.data(), nullptr) == 0;
    for (uint32_t j = 0; ok && j < each; ++j) {
      const int32_t qty = static_cast<int32_t>(j);
      d->WriteBufferField(dr.data(), 1, &id);
      d->WriteBufferField(dr.data(), 2, &qty);
      d->WriteBufferField(dr.data(), 3, &i);
      ok = d->InsertStored(dr.data(), nullptr) == 0;
    }
  }
  if (ok) m->nextLinkId = masters + 1;
  if (!ok) {
    m->Release();
    return nullptr;
  }
  return m;
}

void BM_LoadNestedPacket(benchmark::State& state) {
  DSBASE* table = MakeTable(kMasters, kDetailsEach);
  PacketArray packet = nullptr;
  if (!table || table->WritePacket(&packet) != 0) {
    state.SkipWithError("the table could not be built");
    if (table) table->Release();
    return;
  }
  for (auto _ : state) {
    auto* loaded = new DSBASE();
    loaded->AddRef();
    if (loaded->AppendPacket(packet, TRUE) != 0) state.SkipWithError("the packet did not load");
    loaded->Release();
  }
  SafeArrayDestroy(packet);
  table->Release();
}
BENCHMARK(BM_LoadNestedPacket)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DetailCursorThroughEveryMaster(benchmark::State& state) {
  DSBASE* table = MakeTable(kMasters, kDetailsEach);
  auto* master = new DSCursor();
  auto* detail = new DSCursor();
  master->AddRef();
  detail->AddRef();
  bool ok = table && master->AttachBase(table) == 0 &&
            detail->AttachBase(table->links->LinkAt(1)->detail) == 0 &&
            master->LinkDetailCursor(0, nullptr, nullptr, detail) == 0;
  uint64_t rows = 0;
  for (auto _ : state) {
    if (!ok) break;
    rows = 0;
    master->GoBeforeFirst();
    while (master->StepBy(1) == 0) {
      uint32_t n = 0;
      detail->CountRecords(&n);
      rows += n;
    }
  }
  if (!ok) state.SkipWithError("the table could not be built");
  else if (rows != uint64_t{kMasters} * kDetailsEach) state.SkipWithError("the details were not all seen");
  detail->Release();
  master->Release();
  if (table) table->Release();
}
BENCHMARK(BM_DetailCursorThroughEveryMaster)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CascadeOverAMillionRows(benchmark::State& state) {
  DSBASE* table = MakeTable(1, kCascadeRows);
  DetailLink* link = table ? table->links->LinkAt(1) : nullptr;
  const uint32_t code = 2, mcode = 1;
  if (!link || table->links->SetLinkFields(link->detail, 1, &code, &mcode, &link->detail->linkEntryNo) != 0) {
    state.SkipWithError("the table could not be built");
    if (table) table->Release();
    return;
  }
  int32_t value = 1;
  for (auto _ : state) {
    ++value;
    if (table->WriteStoredField(1, 2, &value) != 0 || table->CascadeLinkValues(link, 0, 1, FALSE) != 0)
      state.SkipWithError("the cascade failed");
  }
  table->Release();
}
BENCHMARK(BM_CascadeOverAMillionRows)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
