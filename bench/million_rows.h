// The million-row table the load benchmarks read: an int, a string, a
// double, a date, a boolean and a memo that every tenth row carries (the
// others leave it blank), as a binary packet; and the loop that loads a
// packet into fresh datasets and reports bytes and rows per second.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/dsbase.h"
#include "tests/packet/packet_builder.h"

namespace load_bench {
using namespace packet_test;

constexpr uint32_t kRows = 1'000'000;
constexpr uint32_t kColumns = 6;
constexpr uint32_t kMemoEvery = 10;
constexpr uint16_t kNameWidth = 24;

inline std::vector<uint8_t> MillionRowPacket() {
  PacketBuilder p;
  p.Header(kColumns, kRows);
  p.Column("ID", TypeWord(1, 4));
  p.Column("NAME", TypeWord(9, 1, kVarying), 0, 1).Param("WIDTH", TypeWord(2, 2), LE<uint16_t>(kNameWidth));
  p.Column("PRICE", TypeWord(4, 8));
  p.Column("DAY", TypeWord(6, 4));
  p.Column("OK", TypeWord(3, 2));
  p.Column("NOTE", TypeWord(11, 4, kVarying), 0, 1).Param("SUBTYPE", TypeWord(9, 1, kVarying), {5, 'T', 'e', 'x', 't', 0});
  p.DatasetParams(0).FirstRowHere();
  char name[32];
  for (uint32_t i = 0; i < kRows; ++i) {
    const bool memo = i % kMemoEvery == 0;
    p.Row(0, {kValue, kValue, kValue, kValue, kValue, memo ? kValue : kBlank});
    const int n = std::snprintf(name, sizeof name, "customer %u", i);
    p.I32(static_cast<int32_t>(i)).U8(static_cast<uint8_t>(n)).Bytes(name, static_cast<size_t>(n));
    p.Bytes(LE<double>(i * 0.25).data(), sizeof(double)).I32(static_cast<int32_t>(730000 + i % 5000));
    p.U16(i % 2);
    if (memo) p.U32(static_cast<uint32_t>(n)).Bytes(name, static_cast<size_t>(n));
  }
  return p.bytes();
}

// Each iteration loads the bytes into a fresh dataset; freeing it is not timed.
inline void LoadEachIteration(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  ArrayPtr packet = MakeArray(bytes);
  for (auto _ : state) {
    auto* base = new DSBASE();
    base->AddRef();
    if (base->AppendPacket(packet.get(), TRUE) != 0 || base->liveCount != kRows) {
      state.SkipWithError("the packet did not load");
    }
    state.PauseTiming();
    base->Release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                 benchmark::Counter::kIsRate);
}

}  // namespace load_bench
