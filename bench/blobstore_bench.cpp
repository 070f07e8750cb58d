// A load's memos into the blob store: a hundred thousand short blobs added
// and released, packed into chunks and each in a block of its own.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/blobstore.h"

namespace {
constexpr uint32_t kBlobs = 100'000;

void AddShortBlobs(benchmark::State& state, bool packed) {
  const bool before = DSBlobStore::SetPackingForTest(packed);
  std::vector<std::string> memos(kBlobs);
  for (uint32_t i = 0; i < kBlobs; ++i) memos[i] = "customer " + std::to_string(i * 7919 % 1'000'000);
  for (auto _ : state) {
    DSBlobStore store;
    for (const std::string& memo : memos)
      if (store.AddBlob(memo.data(), static_cast<uint32_t>(memo.size()), nullptr) != 0) state.SkipWithError("no memory");
    benchmark::DoNotOptimize(store.Count());
  }
  DSBlobStore::SetPackingForTest(before);
}

void BM_AddShortBlobsPacked(benchmark::State& state) { AddShortBlobs(state, true); }
void BM_AddShortBlobsOwnBlocks(benchmark::State& state) { AddShortBlobs(state, false); }
BENCHMARK(BM_AddShortBlobsPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddShortBlobsOwnBlocks)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
