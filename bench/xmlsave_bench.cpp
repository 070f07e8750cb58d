// Saving the million-row dataset as an XML document, in the code page (5)
// and in UTF-8 (13), beside the binary packet; and loading each saved
// document back into a fresh dataset. Reports bytes and rows per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/million_dataset.h"
#include "bench/million_rows.h"

namespace {
constexpr uint32_t kBinary = 0;
constexpr uint32_t kXml = 5;
constexpr uint32_t kXmlUtf8 = 13;

// The dataset, made once; its stream format is set by each benchmark.
DSBASE* Dataset() {
  static DSBASE* const base = save_bench::MillionRowDataset();
  return base;
}

void SaveIn(benchmark::State& state, uint32_t format) {
  DSBASE* base = Dataset();
  if (base && base->SetBaseProperty(BASEPROP_STREAM_FORMAT, format) != 0) state.SkipWithError("no stream format");
  save_bench::MeasureSaves(state, base, save_bench::kRows);
}

// The saved packet's bytes (empty when the save failed).
std::vector<uint8_t> Saved(uint32_t format) {
  DSBASE* base = Dataset();
  PacketArray packet = nullptr;
  if (!base || base->SetBaseProperty(BASEPROP_STREAM_FORMAT, format) != 0 || base->WritePacket(&packet) != 0)
    return {};
  void* data = nullptr;
  SafeArrayAccessData(packet, &data);
  const auto* p = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> bytes(p, p + packet->rgsabound[0].cElements);
  SafeArrayUnaccessData(packet);
  SafeArrayDestroy(packet);
  return bytes;
}

void BM_SaveMillionRowsBinary(benchmark::State& state) { SaveIn(state, kBinary); }
void BM_SaveMillionRowsXml(benchmark::State& state) { SaveIn(state, kXml); }
void BM_SaveMillionRowsXmlUtf8(benchmark::State& state) { SaveIn(state, kXmlUtf8); }

void BM_ReloadSavedXml(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = Saved(kXml);
  load_bench::LoadEachIteration(state, bytes);
}
void BM_ReloadSavedXmlUtf8(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = Saved(kXmlUtf8);
  load_bench::LoadEachIteration(state, bytes);
}

BENCHMARK(BM_SaveMillionRowsBinary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveMillionRowsXml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveMillionRowsXmlUtf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReloadSavedXml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReloadSavedXmlUtf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
}  // namespace

BENCHMARK_MAIN();
