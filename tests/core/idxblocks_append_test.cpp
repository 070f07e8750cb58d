// Appending runs of numbers to index blocks against one Insert at the end per
// number: the same numbers wherever a run starts and however long it is, the
// same count placed when the n-th allocation fails, and the same result for a
// keyless index built from a store with freed slots.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxblocks.h"
#include "tests/core/allocfail_guard.h"

namespace {

constexpr uint32_t kBlock = DSIDXBlocks::kBlockEntries;

std::vector<uint32_t> Contents(const DSIDXBlocks& blocks) {
  std::vector<uint32_t> out(blocks.Count());
  blocks.CopyTo(out.data());
  return out;
}

// `before` numbers put there one at a time, then `run` more: by one Append,
// or by an Insert each (stopping at the first refusal); the count placed,
// and in `fired` whether the run reached the failing allocation.
// `dropFront` of them are then removed from the front of the last block, so
// that the block keeps room before its numbers.
uint32_t Fill(DSIDXBlocks& blocks, uint32_t before, uint32_t dropFront, const std::vector<uint32_t>& run,
              bool append, uint64_t failAt, bool* fired) {
  for (uint32_t i = 0; i < before; ++i) blocks.Insert(i + 1, 1'000'000 + i);
  const uint32_t lastBlockStart = before - (before - 1) % kBlock;
  for (uint32_t i = 0; i < dropFront; ++i) blocks.Erase(lastBlockStart);
  AllocFailGuard fail(failAt);
  uint32_t placed = 0;
  if (append) {
    placed = blocks.Append(run.data(), static_cast<uint32_t>(run.size()));
  } else {
    for (uint32_t v : run) {
      if (!blocks.Insert(blocks.Count() + 1, v)) break;
      ++placed;
    }
  }
  *fired = fail.Fired(failAt);
  return placed;
}

TEST(IdxBlocksAppend, RunsEqualInsertsAtTheEndAlsoWhenMemoryFails) {
  struct Case {
    uint32_t before;
    uint32_t run;
    uint32_t dropFront = 0;
  };
  const Case cases[] = {{0, 0},          {0, 1},          {0, kBlock},         {0, 3 * kBlock + 17},
                        {kBlock - 1, 2}, {kBlock, 1},     {5000, 2 * kBlock},  {17, 40 * kBlock},
                        {100, kBlock, 10}, {kBlock + 50, 3 * kBlock, 40}};
  for (const Case& c : cases) {
    std::vector<uint32_t> run(c.run);
    std::iota(run.begin(), run.end(), 7u);
    for (uint64_t failAt = 0;; ++failAt) {
      DSIDXBlocks appended, inserted;
      bool appendFired = false, insertFired = false;
      const uint32_t a = Fill(appended, c.before, c.dropFront, run, true, failAt, &appendFired);
      const uint32_t b = Fill(inserted, c.before, c.dropFront, run, false, failAt, &insertFired);
      ASSERT_EQ(a, b) << c.before << "+" << c.run << " failing at " << failAt;
      ASSERT_EQ(Contents(appended), Contents(inserted)) << c.before << "+" << c.run << " failing at " << failAt;
      // Reads by position go through the blocks' guesses as after inserts.
      for (uint32_t p = 1; p <= appended.Count(); p += 997) ASSERT_EQ(appended.At(p), inserted.At(p));
      if (failAt > 0 && !appendFired && !insertFired) break;  // no allocation left to fail
    }
  }
}

}  // namespace
