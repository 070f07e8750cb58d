// Saving a dataset of a million rows as a packet: an int, a string, a
// double, a date, a boolean and a memo that every tenth row carries, the
// same shape as the load benchmark's packet, with its rows whole and value
// by value; and a nested table. Reports packet bytes and rows per second of
// WritePacket.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/million_dataset.h"
#include "engine/packet/saverows_fast.h"

namespace {
using namespace save_bench;

// One dataset for both ways of saving it.
DSBASE* MillionRows() {
  static DSBASE* const base = MillionRowDataset();
  return base;
}

void BM_SaveMillionRows(benchmark::State& state) { MeasureSaves(state, MillionRows(), kRows); }
BENCHMARK(BM_SaveMillionRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same rows value by value, as a table the whole-row path does not take
// is saved: the measure of what that path spares.
void BM_SaveMillionRowsValueByValue(benchmark::State& state) {
  SetWholeRowSaving(false);
  MeasureSaves(state, MillionRows(), kRows);
  SetWholeRowSaving(true);
}
BENCHMARK(BM_SaveMillionRowsValueByValue)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A master of 100,000 rows, each with three rows in its nested detail: the
// save finds every master row's detail rows without walking the detail.
constexpr uint32_t kMasters = 100'000;
constexpr uint32_t kDetailsEach = 3;

DSBASE* NestedDataset() {
  auto* base = new DSBASE();
  base->AddRef();
  std::vector<FieldDescriptor> fields = {BenchField("ID", fldINT32), BenchField("LINES", fldTABLE, 2),
                                         BenchField("QTY", fldINT32), BenchField("ITEM", fldZSTRING, kNameWidth)};
  fields[1].units2 = 2;
  bool ok = base->DefineFields(static_cast<uint32_t>(fields.size()), fields.data(), "M") == 0 &&
            base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0;
  TDSBASE* nested = nullptr;
  ok = ok && base->GetNestedBase(2, &nested) == 0;
  auto* detail = static_cast<DSBASE*>(nested);
  ok = ok && detail->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0;
  std::vector<uint8_t> master(ok ? base->recordSize : 0), line(ok ? detail->recordSize : 0);
  std::vector<char> item(static_cast<size_t>(ok ? detail->Field(2).length : 0));
  for (uint32_t id = 1; ok && id <= kMasters; ++id) {
    for (uint32_t k = 0; ok && k < kDetailsEach; ++k) {
      std::fill(item.begin(), item.end(), 0);
      std::snprintf(item.data(), item.size(), "item %u.%u", id, k);
      const int32_t qty = static_cast<int32_t>(k + 1);
      ok = detail->WriteBufferField(line.data(), 1, &qty) == 0 && detail->WriteBufferField(line.data(), 2, item.data()) == 0 &&
           detail->WriteBufferField(line.data(), detail->linkFieldNo, &id) == 0 &&
           detail->InsertStored(line.data(), nullptr) == 0;
    }
    const int32_t key = static_cast<int32_t>(id);
    ok = ok && base->WriteBufferField(master.data(), 1, &key) == 0 && base->WriteBufferField(master.data(), 2, &id) == 0 &&
         base->InsertStored(master.data(), nullptr) == 0;
  }
  if (nested) nested->Release();
  if (!ok) {
    base->Release();
    return nullptr;
  }
  return base;
}

void BM_SaveNested100kMasters(benchmark::State& state) {
  static DSBASE* const base = NestedDataset();
  MeasureSaves(state, base, uint64_t{kMasters} * (1 + kDetailsEach));
}
BENCHMARK(BM_SaveNested100kMasters)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
