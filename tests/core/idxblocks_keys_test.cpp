// Keys kept beside the numbers of index blocks: against a vector of (number,
// key) pairs through inserts at every kind of place, removals, overwrites
// (which keep the key), runs appended, assignment and keys taken on by a
// sequence that had none, across block splits and merges and the room kept
// in front of a block's numbers; and the counts of keys below a key, which
// read the blocks' first keys, their summaries and one stretch, against the
// same counts over the vector, wherever the key's run falls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "engine/core/dsidxblocks.h"
#include "tests/core/allocfail_guard.h"
#include "tests/core/idxblocks_places.h"

namespace {

constexpr uint32_t kBlock = DSIDXBlocks::kBlockEntries;

// A key per number by a fixed rule, so that a key that travelled with the
// wrong number shows.
class RuleKeys final : public DSIDXKeySource {
 public:
  // key = number / divisor + offset, saturating at UINT32_MAX.
  RuleKeys(uint32_t divisor, uint64_t offset) : divisor_(divisor), offset_(offset) {}
  uint32_t Of(uint32_t number) const {
    return static_cast<uint32_t>(std::min<uint64_t>(number / divisor_ + offset_, UINT32_MAX));
  }
  void KeysOf(const uint32_t* numbers, uint32_t n, uint32_t* keys) const override {
    for (uint32_t i = 0; i < n; ++i) keys[i] = Of(numbers[i]);
  }

 private:
  uint32_t divisor_;
  uint64_t offset_;
};

struct Entry {
  uint32_t number, key;
};

void ExpectSame(const DSIDXBlocks& blocks, const std::vector<Entry>& model) {
  ASSERT_TRUE(blocks.Keyed());
  ASSERT_EQ(blocks.Count(), model.size());
  for (uint32_t p = 1; p <= model.size(); ++p) {
    ASSERT_EQ(blocks.At(p), model[p - 1].number) << p;
    ASSERT_EQ(blocks.KeyAt(p), model[p - 1].key) << p;
  }
}

// Every count of keys below a key, and at or below it, for the keys the
// model holds (from `first` to `last` only, when given), their neighbours
// and the ends of the range.
void ExpectSameCounts(const DSIDXBlocks& blocks, const std::vector<Entry>& model, size_t first = 0,
                      size_t last = SIZE_MAX) {
  std::vector<uint32_t> keys;
  for (const Entry& e : model) keys.push_back(e.key);
  ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  std::vector<uint32_t> probes = {0, 1, UINT32_MAX - 1, UINT32_MAX};
  for (size_t i = first; i < keys.size() && i < last; i += 1 + i % 7) {
    probes.push_back(keys[i]);
    probes.push_back(keys[i] + 1);
    probes.push_back(keys[i] - 1);
  }
  for (uint32_t k : probes) {
    const auto below = static_cast<uint32_t>(std::lower_bound(keys.begin(), keys.end(), k) - keys.begin());
    const auto atOrBelow = static_cast<uint32_t>(std::upper_bound(keys.begin(), keys.end(), k) - keys.begin());
    ASSERT_EQ(blocks.CountKeysBelow(k, false), below) << k;
    ASSERT_EQ(blocks.CountKeysBelow(k, true), atOrBelow) << k;
    uint32_t a = 0xDEAD, b = 0xDEAD;
    blocks.CountKeysAround(k, &a, &b);
    ASSERT_EQ(a, below) << k;
    ASSERT_EQ(b, atOrBelow) << k;
  }
}

TEST(IdxBlocksKeys, KeysTravelWithTheirNumbersThroughEveryEdit) {
  struct Case {
    const char* name;
    EditPlace insertAt, eraseAt;
    uint32_t peak;
    bool keyedLate;  // the keys come to numbers already there
  };
  const Case cases[] = {
      {"random both ways", kRandom, kRandom, 5 * kBlock, false},
      {"appends, removals from the front", kBack, kFront, 3 * kBlock + 17, false},
      {"front inserts, removals from the back", kFront, kBack, 3 * kBlock, true},
      {"one spot in the middle", kMiddle, kMiddle, 3 * kBlock, true},
  };
  // The number scrambled, so that neighbours' keys differ.
  const RuleKeys source(1, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(11);
    DSIDXBlocks blocks;
    std::vector<Entry> model;
    uint32_t next = 1;
    const auto fresh = [&] { return (next++ * 2654435761u) | 1u; };
    const auto place = [&](EditPlace where, uint32_t limit) { return PlaceOf(where, limit, random); };
    const auto insert = [&](uint32_t p) {
      const uint32_t v = fresh();
      ASSERT_TRUE(blocks.Insert(p, v));
      model.insert(model.begin() + (p - 1), Entry{v, source.Of(v)});
    };
    const auto erase = [&](uint32_t p) {
      blocks.Erase(p);
      model.erase(model.begin() + (p - 1));
    };
    if (c.keyedLate) {
      for (uint32_t i = 0; i < c.peak / 2; ++i) {
        const uint32_t v = fresh();
        ASSERT_TRUE(blocks.Insert(place(c.insertAt, blocks.Count() + 1), v));
      }
      ASSERT_FALSE(blocks.Keyed());
      ASSERT_TRUE(blocks.SetKeySource(&source));
      std::vector<uint32_t> numbers(blocks.Count());
      blocks.CopyTo(numbers.data());
      for (uint32_t v : numbers) model.push_back(Entry{v, source.Of(v)});
    } else {
      ASSERT_TRUE(blocks.SetKeySource(&source));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(blocks, model));
    // Growing to the peak with removals, overwrites and runs on the way.
    while (model.size() < c.peak) {
      ASSERT_NO_FATAL_FAILURE(insert(place(c.insertAt, static_cast<uint32_t>(model.size()) + 1)));
      if (random() % 5 == 0) {
        ASSERT_NO_FATAL_FAILURE(erase(place(c.eraseAt, static_cast<uint32_t>(model.size()))));
      }
      if (random() % 7 == 0) {
        const uint32_t q = 1 + random() % model.size();
        const uint32_t v = fresh();
        blocks.Set(q, v);
        model[q - 1].number = v;  // the key stays
      }
      if (random() % 97 == 0) {
        std::vector<uint32_t> run(random() % (kBlock + 300));
        for (uint32_t& v : run) {
          v = fresh();
          model.push_back(Entry{v, source.Of(v)});
        }
        ASSERT_EQ(blocks.Append(run.data(), static_cast<uint32_t>(run.size())), run.size());
      }
      if (model.size() % 997 == 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectSame(blocks, model));
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(blocks, model));
    // Shrinking to nothing, with a few inserts on the way.
    while (!model.empty()) {
      ASSERT_NO_FATAL_FAILURE(erase(place(c.eraseAt, static_cast<uint32_t>(model.size()))));
      if (random() % 6 == 0) {
        ASSERT_NO_FATAL_FAILURE(insert(place(c.insertAt, static_cast<uint32_t>(model.size()) + 1)));
      }
      if (model.size() % 991 == 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectSame(blocks, model));
      }
    }
    // Assigned numbers get their keys too.
    std::vector<uint32_t> numbers(2 * kBlock + 5);
    for (uint32_t& v : numbers) {
      v = fresh();
      model.push_back(Entry{v, source.Of(v)});
    }
    ASSERT_TRUE(blocks.Assign(numbers.data(), static_cast<uint32_t>(numbers.size())));
    ASSERT_NO_FATAL_FAILURE(ExpectSame(blocks, model));
  }
}

TEST(IdxBlocksKeys, CountsOfKeysBelowAnswerAsOverTheWholeVector) {
  struct Case {
    const char* name;
    uint32_t divisor;  // numbers per key: the length of the runs of equal keys
    uint64_t offset;
  };
  const Case cases[] = {
      {"short runs", 3, 5},
      {"runs longer than a stretch", 70, 0},
      {"runs longer than a block", 3 * kBlock, 0},
      {"keys up to the highest", 2, uint64_t{UINT32_MAX} - 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RuleKeys source(c.divisor, c.offset);
    std::mt19937 random(3);
    DSIDXBlocks blocks;
    ASSERT_TRUE(blocks.SetKeySource(&source));
    std::vector<Entry> model;
    // Numbers ascend, and with them their keys: each goes after its equals.
    const auto insert = [&](uint32_t v) {
      const Entry e{v, source.Of(v)};
      const auto at = std::upper_bound(model.begin(), model.end(), e,
                                       [](const Entry& x, const Entry& y) { return x.key < y.key; });
      const auto p = static_cast<uint32_t>(at - model.begin()) + 1;
      ASSERT_TRUE(blocks.Insert(p, v));
      model.insert(at, e);
    };
    ASSERT_NO_FATAL_FAILURE(ExpectSameCounts(blocks, model));
    for (uint32_t step = 0; step < 5 * kBlock; ++step) {
      ASSERT_NO_FATAL_FAILURE(insert(random() % (20000 + 4 * kBlock)));
      // Removals near the front leave room there; others anywhere.
      if (random() % 4 == 0) {
        const uint32_t q = random() % 3 == 0 ? 1 + random() % 5 : 1 + random() % model.size();
        blocks.Erase(q);
        model.erase(model.begin() + (q - 1));
      }
      if (step % 1777 == 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectSameCounts(blocks, model));
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(blocks, model));
    ASSERT_NO_FATAL_FAILURE(ExpectSameCounts(blocks, model));
    // Removals at one place (in one case): the blocks there shrink and fold
    // into a neighbour on either side.
    for (uint32_t i = 0; i < (c.divisor == 3 ? kBlock : 0) && model.size() > kBlock; ++i) {
      const auto q = static_cast<uint32_t>(model.size() * 2 / 5);
      blocks.Erase(q);
      model.erase(model.begin() + (q - 1));
      // Around the place, where the blocks just changed (a block folds when
      // it is down to a quarter).
      constexpr uint32_t kNear = kBlock / 4;
      ASSERT_NO_FATAL_FAILURE(ExpectSameCounts(blocks, model, q > kNear ? q - kNear : 0, q + kNear));
    }
    // Emptied from the front, counting on the way: the room in front grows.
    while (model.size() > kBlock / 3) {
      for (int i = 0; i < 97 && !model.empty(); ++i) {
        blocks.Erase(1);
        model.erase(model.begin());
      }
      ASSERT_NO_FATAL_FAILURE(ExpectSameCounts(blocks, model));
    }
  }
}

// Keys taken on by a sequence of numbers with each allocation failing in
// turn: a failure answers false and leaves the numbers, without keys; once
// it gets through, every key is there.
TEST(IdxBlocksKeys, KeysTakenOnFailCleanlyAtEachAllocation) {
  const RuleKeys source(1, 7);
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    DSIDXBlocks blocks;
    std::vector<Entry> model;
    for (uint32_t i = 0; i < 3 * kBlock + 10; ++i) {
      const uint32_t v = i * 7919u;
      ASSERT_TRUE(blocks.Insert(i + 1, v));
      model.push_back(Entry{v, source.Of(v)});
    }
    bool ok = false, fired = false;
    {
      AllocFailGuard guard(n);
      ok = blocks.SetKeySource(&source);
      fired = guard.Fired(n);
    }
    std::vector<uint32_t> numbers(blocks.Count());
    blocks.CopyTo(numbers.data());
    for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], model[i].number) << i;
    if (!ok) {
      ASSERT_TRUE(fired);
      ASSERT_FALSE(blocks.Keyed());
      // The blocks go on without keys, and can take them later.
      ASSERT_TRUE(blocks.Insert(1, 5));
      model.insert(model.begin(), Entry{5, source.Of(5)});
      ASSERT_TRUE(blocks.SetKeySource(&source));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(blocks, model));
    if (!fired) break;
  }
}

}  // namespace
