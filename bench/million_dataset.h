// The million-row dataset the save benchmarks write: an int, a string, a
// double, a date, a boolean and a memo that every tenth row carries, the
// same shape as the load benchmarks' packet; and the loop that saves it and
// reports bytes and rows per second of WritePacket.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"
#include "platform/safearray.h"

namespace save_bench {
constexpr uint32_t kRows = 1'000'000;
constexpr uint32_t kMemoEvery = 10;
constexpr int32_t kNameWidth = 24;
constexpr int32_t kFirstDay = 730000;
constexpr uint32_t kDays = 5000;

// The dataset, stored without change logging; null when a step failed.
inline DSBASE* MillionRowDataset() {
  auto* base = new DSBASE();
  base->AddRef();
  std::vector<FieldDescriptor> fields = {BenchField("ID", fldINT32),  BenchField("NAME", fldZSTRING, kNameWidth),
                                         BenchField("PRICE", fldFLOAT), BenchField("DAY", fldDATE), BenchField("OK", fldBOOL),
                                         BenchField("NOTE", fldBLOB, 0, fldstMEMO)};
  bool ok = base->DefineFields(static_cast<uint32_t>(fields.size()), fields.data(), "T") == 0 &&
            base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0) == 0;
  std::vector<uint8_t> record(ok ? base->recordSize : 0);
  std::vector<char> name(static_cast<size_t>(ok ? base->Field(2).length : 0));
  for (uint32_t i = 0; ok && i < kRows; ++i) {
    std::fill(record.begin(), record.end(), 0);
    std::fill(name.begin(), name.end(), 0);
    const int n = std::snprintf(name.data(), name.size(), "customer %u", i);
    const int32_t id = static_cast<int32_t>(i);
    const double price = i * 0.25;
    const int32_t day = kFirstDay + static_cast<int32_t>(i % kDays);
    const uint16_t flag = static_cast<uint16_t>(i % 2);
    ok = base->WriteBufferField(record.data(), 1, &id) == 0 && base->WriteBufferField(record.data(), 2, name.data()) == 0 &&
         base->WriteBufferField(record.data(), 3, &price) == 0 && base->WriteBufferField(record.data(), 4, &day) == 0 &&
         base->WriteBufferField(record.data(), 5, &flag) == 0;
    if (ok && i % kMemoEvery == 0) ok = base->WriteBufferBlob(record.data(), 6, 0, name.data(), static_cast<uint32_t>(n)) == 0;
    else if (ok) ok = base->WriteBufferField(record.data(), 6, nullptr) == 0;
    if (ok) ok = base->InsertStored(record.data(), nullptr) == 0;
  }
  if (!ok) {
    base->Release();
    return nullptr;
  }
  return base;
}

// Saves `base` once per iteration; bytes and `rows` per second.
inline void MeasureSaves(benchmark::State& state, DSBASE* base, uint64_t rows) {
  if (!base) {
    state.SkipWithError("the dataset could not be filled");
    return;
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    PacketArray packet = nullptr;
    if (base->WritePacket(&packet) != 0 || !packet) {
      state.SkipWithError("the dataset did not save");
      break;
    }
    state.PauseTiming();
    bytes = packet->rgsabound[0].cElements;
    SafeArrayDestroy(packet);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(rows), benchmark::Counter::kIsRate);
}

}  // namespace save_bench
