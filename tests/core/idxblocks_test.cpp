// Index entries kept in blocks: the blocks (reads, finds and the partition
// search) against a plain vector, and whole indexes against a vector kept the
// flat way (binary search for the place, insertion after equal keys, the
// keyless insert position, unique keys refused) over thousands of random
// inserts, removals and replacements with many equal keys and blanks, across
// builds and Empty(); every position, RecordAt, PositionOfRecord, search and
// change counter compared; and a grouping level's numbers and values over
// edits. The sizes reach well past one block, so that blocks split and merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxblocks.h"
#include "platform/nls.h"
#include "tests/core/aggregates_fixture.h"
#include "tests/core/idxblocks_places.h"
#include "tests/core/dataset_fixture.h"

namespace {

constexpr uint32_t kBlock = DSIDXBlocks::kBlockEntries;

void ExpectSame(const DSIDXBlocks& blocks, const std::vector<uint32_t>& model) {
  ASSERT_EQ(blocks.Count(), model.size());
  std::vector<uint32_t> copy(model.size());
  blocks.CopyTo(copy.data());
  ASSERT_EQ(copy, model);
  // Walks both ways and reads at scattered places go through the lookups.
  for (uint32_t p = 1; p <= model.size(); ++p) ASSERT_EQ(blocks.At(p), model[p - 1]) << p;
  for (uint32_t p = static_cast<uint32_t>(model.size()); p >= 1; --p) ASSERT_EQ(blocks[p], model[p - 1]) << p;
  for (uint32_t i = 0, p = 1; i < 500 && !model.empty(); ++i, p = (p * 7919u) % model.size() + 1)
    ASSERT_EQ(blocks.At(p), model[p - 1]) << p;
  // The partition search over "stands before position k" (the numbers are
  // distinct) ends at k, at block ends as well as inside blocks.
  const uint32_t largest = model.empty() ? 0 : *std::max_element(model.begin(), model.end());
  std::vector<uint32_t> positionOf(largest + 1, 0);
  for (uint32_t p = 1; p <= model.size(); ++p) positionOf[model[p - 1]] = p;
  const auto held = [&](uint32_t v) { return v <= largest && positionOf[v] != 0; };
  const auto size = static_cast<uint32_t>(model.size());
  for (uint32_t i = 0, k = 0; i < 300; ++i, k = (k * 7919u + 13) % (size + 1)) {
    for (uint32_t at : {k, std::min(size, k / kBlock * kBlock)}) {
      const uint32_t found = blocks.PartitionPoint(
          [&](uint32_t v) {
            EXPECT_TRUE(held(v)) << v;
            return held(v) && positionOf[v] <= at;
          },
          [&](uint32_t v) { EXPECT_TRUE(held(v)) << v; });
      ASSERT_EQ(found, at);
    }
  }
}

TEST(IdxBlocks, FollowAVectorThroughEditsAtEveryKindOfPlace) {
  // Where inserts go and where removals come from while the blocks grow to
  // `peak` numbers and shrink back to none.
  struct Case {
    const char* name;
    EditPlace insertAt, eraseAt;
    uint32_t peak;
    bool assigned;  // the numbers at the peak come from Assign
  };
  const Case cases[] = {
      {"random both ways", kRandom, kRandom, 5 * kBlock, false},
      {"appends, removals from the front", kBack, kFront, 3 * kBlock + 17, false},
      {"front inserts, removals from the back", kFront, kBack, 3 * kBlock, false},
      {"one spot in the middle", kMiddle, kMiddle, 3 * kBlock, false},
      {"assigned, then edited at random", kRandom, kRandom, 4 * kBlock + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(5);
    DSIDXBlocks blocks;
    std::vector<uint32_t> model;
    const auto place = [&](EditPlace where, uint32_t limit) { return PlaceOf(where, limit, random); };
    uint32_t next = 1;
    if (c.assigned) {
      model.resize(c.peak);
      for (uint32_t& v : model) v = next++;
      ASSERT_TRUE(blocks.Assign(model.data(), c.peak));
      ExpectSame(blocks, model);
    }
    // Growing, with a few removals and overwrites on the way.
    while (model.size() < c.peak) {
      const uint32_t p = place(c.insertAt, static_cast<uint32_t>(model.size()) + 1);
      ASSERT_TRUE(blocks.Insert(p, next));
      model.insert(model.begin() + (p - 1), next++);
      if (random() % 5 == 0) {
        const uint32_t q = place(c.eraseAt, static_cast<uint32_t>(model.size()));
        blocks.Erase(q);
        model.erase(model.begin() + (q - 1));
      }
      if (random() % 7 == 0 && !model.empty()) {
        const uint32_t q = 1 + random() % model.size();
        blocks.Set(q, next);
        model[q - 1] = next++;
      }
      if (model.size() % 2999 == 0) ExpectSame(blocks, model);
    }
    ExpectSame(blocks, model);
    for (uint32_t i = 0; i < 200; ++i) {
      const uint32_t v = model[random() % model.size()];
      ASSERT_EQ(blocks.FindLast(v), static_cast<uint32_t>(std::find(model.begin(), model.end(), v) - model.begin()) + 1);
    }
    EXPECT_EQ(blocks.FindLast(0), 0u);
    // Finds within ranges, across block ends, where the value lies in, at an
    // end of, or outside the range.
    for (uint32_t i = 0; i < 300; ++i) {
      const auto size = static_cast<uint32_t>(model.size());
      const uint32_t first = 1 + random() % size;
      const uint32_t last = std::min<uint32_t>(size, first + random() % (3 * kBlock));
      const uint32_t at = 1 + random() % size;
      const uint32_t v = model[at - 1];
      const uint32_t expected = at >= first && at <= last ? at : 0;
      ASSERT_EQ(blocks.Find(v, first, last), expected) << first << " " << last << " " << at;
    }
    EXPECT_EQ(blocks.Find(model[0], 2, 1), 0u);
    // Shrinking to nothing, with a few inserts on the way.
    while (!model.empty()) {
      const uint32_t q = place(c.eraseAt, static_cast<uint32_t>(model.size()));
      blocks.Erase(q);
      model.erase(model.begin() + (q - 1));
      if (random() % 6 == 0) {
        const uint32_t p = place(c.insertAt, static_cast<uint32_t>(model.size()) + 1);
        ASSERT_TRUE(blocks.Insert(p, next));
        model.insert(model.begin() + (p - 1), next++);
      }
      if (model.size() % 1999 == 0) ExpectSame(blocks, model);
    }
    ExpectSame(blocks, model);
    // Emptied blocks take numbers again.
    ASSERT_TRUE(blocks.Insert(1, 42));
    EXPECT_EQ(blocks.At(1), 42u);
    blocks.Clear();
    EXPECT_EQ(blocks.Count(), 0u);
  }
}

// A block keeps room before its numbers as well as after them: removals near
// its front leave room there, inserts near its back use the room behind and
// then the room in front, a full block splits, small ones merge; the numbers
// stay those of a plain vector throughout.
TEST(IdxBlocks, EditsUseTheRoomOnEitherSideOfTheirPlace) {
  DSIDXBlocks blocks;
  std::vector<uint32_t> model;
  uint32_t next = 1;
  auto insert = [&](uint32_t p) {
    ASSERT_TRUE(blocks.Insert(p, next));
    model.insert(model.begin() + (p - 1), next++);
  };
  auto erase = [&](uint32_t p) {
    blocks.Erase(p);
    model.erase(model.begin() + (p - 1));
  };
  struct Step {
    const char* name;
    uint32_t count;
    bool inserts;
    uint32_t (*place)(uint32_t size);  // a position among 1 .. size (+ 1 for an insert)
  };
  const Step steps[] = {
      {"fill one block but a few", kBlock - 8, true, [](uint32_t size) { return size + 1; }},
      {"removals near the front", 300, false, [](uint32_t size) { return std::min<uint32_t>(size, 3); }},
      {"inserts near the back, past the room behind", 200, true, [](uint32_t size) { return size; }},
      {"inserts near the front, into the room there", 100, true, [](uint32_t) { return 2u; }},
      {"inserts in the middle, full and split", 50, true, [](uint32_t size) { return size / 2 + 1; }},
      {"removals near the back", kBlock / 2, false, [](uint32_t size) { return size - 1; }},
      {"removals at the front, merging", kBlock / 2, false, [](uint32_t) { return 1u; }},
      {"inserts at the front", kBlock + 5, true, [](uint32_t) { return 1u; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (uint32_t i = 0; i < step.count && (step.inserts || !model.empty()); ++i) {
      const auto size = static_cast<uint32_t>(model.size());
      const uint32_t p = std::max<uint32_t>(1, step.place(size));
      if (step.inserts) {
        ASSERT_NO_FATAL_FAILURE(insert(p));
      } else {
        ASSERT_NO_FATAL_FAILURE(erase(p));
      }
      if (i % 37 == 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectSame(blocks, model));
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(blocks, model));
  }
}

// Halving as if ascending finds every number of ascending blocks, edited or
// not, and none that is absent; where they do not ascend it answers the right
// position or none, never another.
TEST(IdxBlocks, SearchAscendingFindsWhatAscendsAndNothingElse) {
  std::mt19937 random(9);
  std::vector<uint32_t> model(3 * kBlock + 5);
  for (uint32_t i = 0; i < model.size(); ++i) model[i] = 2 * i + 2;  // odd numbers are absent
  DSIDXBlocks blocks;
  ASSERT_TRUE(blocks.Assign(model.data(), static_cast<uint32_t>(model.size())));
  // Removals and in-order inserts keep it ascending across splits and merges.
  for (int i = 0; i < 3000; ++i) {
    const uint32_t p = 1 + random() % model.size();
    blocks.Erase(p);
    model.erase(model.begin() + (p - 1));
    if (i % 2 == 0 && p > 1 && p <= model.size() && model[p - 2] + 2 < model[p - 1]) {
      const uint32_t between = model[p - 2] + 2;
      ASSERT_TRUE(blocks.Insert(p, between));
      model.insert(model.begin() + (p - 1), between);
    }
  }
  ASSERT_NO_FATAL_FAILURE(ExpectSame(blocks, model));
  for (uint32_t p = 1; p <= model.size(); ++p) ASSERT_EQ(blocks.SearchAscending(model[p - 1]), p);
  for (uint32_t v : {0u, 1u, model.back() + 1, model.back() + 2}) EXPECT_EQ(blocks.SearchAscending(v), 0u) << v;
  std::shuffle(model.begin(), model.end(), random);
  ASSERT_TRUE(blocks.Assign(model.data(), static_cast<uint32_t>(model.size())));
  for (uint32_t p = 1; p <= model.size(); ++p) {
    const uint32_t found = blocks.SearchAscending(model[p - 1]);
    ASSERT_TRUE(found == 0 || found == p) << p;
  }
}

// ---- whole indexes -------------------------------------------------------------------

constexpr uint32_t kNumberField = 1, kTextField = 2;
constexpr int32_t kTextUnits = 8;
constexpr uint32_t kBlankOneIn = 9;
const char* const kTexts[] = {"apple", "Apple", "APPLE", "banana", "Banana", "b", "B", "cherry", "Ch"};

// A stored record's key values; a blank one when `blank`.
struct Values {
  int32_t number = 0;
  std::string text;
  bool numberBlank = false, textBlank = false;
};

class IndexModel : public testing::Test {
 protected:
  struct Case {
    const char* name;
    std::vector<int> fields;  // key fields; none: keyless
    bool descending = false, caseInsensitive = false, unique = false;
    const char* indexName = "BYKEY";
    bool insertPositions = false;  // keyless: inserts at a set insert position
  };

  void SetUp() override {
    ASSERT_EQ(ds.Define({Fld("N", fldINT32), Fld("S", fldZSTRING, kTextUnits)}), 0);
    ds->localeId = kLocaleEnglishUS;
    ASSERT_EQ(ds->ReserveRecords(kSlots + 1, 0), 0);
  }

  // Writes a record into the next slot, live or set aside; its number.
  uint32_t Store(const Values& v, bool live) {
    const uint32_t r = ds->nextRecordNo;
    const uint8_t state = live ? 0 : ROWSTATE_FREE;
    char text[kTextUnits + 1] = {};
    std::strncpy(text, v.text.c_str(), kTextUnits);
    EXPECT_EQ(ds->WriteStoredField(r, 0, &state), 0);
    EXPECT_EQ(ds->WriteStoredField(r, kNumberField, v.numberBlank ? nullptr : &v.number), 0);
    EXPECT_EQ(ds->WriteStoredField(r, kTextField, v.textBlank ? nullptr : text), 0);
    EXPECT_EQ(ds->NextRecordSlot(), 0);
    values.push_back(v);
    if (live) ++ds->liveCount;
    return r;
  }
  void SetLive(uint32_t r) {
    const uint8_t live = 0;
    ASSERT_EQ(ds->WriteStoredField(r, 0, &live), 0);
  }
  Values RandomValues(std::mt19937& random, int32_t numbers) {
    Values v;
    v.number = static_cast<int32_t>(random() % static_cast<uint32_t>(numbers)) - numbers / 2;
    v.text = kTexts[random() % std::size(kTexts)];
    v.numberBlank = random() % kBlankOneIn == 0;
    v.textBlank = random() % kBlankOneIn == 0;
    return v;
  }

  // The key order of two stored records on the first n key fields, from
  // their values: blanks first, texts by CompareStringA.
  int32_t Order(uint32_t x, uint32_t y, uint32_t n) const {
    for (uint32_t k = 0; k < n; ++k) {
      const Values& a = values[x - 1];
      const Values& b = values[y - 1];
      int32_t r;
      if (c_->fields[k] == static_cast<int>(kNumberField)) {
        if (a.numberBlank || b.numberBlank) r = int32_t{!a.numberBlank} - int32_t{!b.numberBlank};
        else r = (a.number > b.number) - (a.number < b.number);
      } else if (a.textBlank || b.textBlank) {
        r = int32_t{!a.textBlank} - int32_t{!b.textBlank};
      } else {
        r = CompareStringA(kLocaleEnglishUS, c_->caseInsensitive ? NORM_IGNORECASE : 0, a.text.c_str(),
                           static_cast<int>(a.text.size()), b.text.c_str(), static_cast<int>(b.text.size())) -
            CSTR_EQUAL;
      }
      if (c_->descending) r = -r;
      if (r) return r;
    }
    return 0;
  }
  uint32_t KeyCount() const { return static_cast<uint32_t>(c_->fields.size()); }
  // Entries of the model ordered before r, and those up to its equals.
  uint32_t Below(uint32_t r, uint32_t n) const {
    return static_cast<uint32_t>(std::partition_point(model.begin(), model.end(), [&](uint32_t e) {
                                   return Order(e, r, n) < 0;
                                 }) - model.begin());
  }
  uint32_t UpTo(uint32_t r, uint32_t n) const {
    return static_cast<uint32_t>(std::partition_point(model.begin(), model.end(), [&](uint32_t e) {
                                   return Order(e, r, n) <= 0;
                                 }) - model.begin());
  }

  // The flat way: after the equal keys, at the insert position, or refused.
  DSStatus ModelInsert(uint32_t r) {
    uint32_t at;
    if (KeyCount() == 0) {
      const uint32_t count = static_cast<uint32_t>(model.size());
      at = index->insertPosition >= 1 && index->insertPosition <= count ? index->insertPosition - 1 : count;
    } else {
      if (c_->unique && UpTo(r, KeyCount()) > Below(r, KeyCount())) return DSERR_KEYVIOL;
      at = UpTo(r, KeyCount());
    }
    model.insert(model.begin() + at, r);
    ++counter;
    return DS_OK;
  }
  DSStatus ModelRemove(uint32_t r) {
    auto it = std::find(model.begin(), model.end(), r);
    if (it == model.end()) return DSERR_NOTSUPPORTED;
    model.erase(it);
    ++counter;
    return DS_OK;
  }
  DSStatus ModelReplace(uint32_t fresh, uint32_t old) {
    auto it = std::find(model.begin(), model.end(), old);
    if (it == model.end()) return DSERR_NOTSUPPORTED;
    if (KeyCount() == 0 || Order(fresh, old, KeyCount()) == 0) {
      *it = fresh;
      return DS_OK;
    }
    ModelRemove(old);
    DSStatus status = ModelInsert(fresh);
    if (status) ModelInsert(old);
    return status;
  }

  // Every observable of the index against the model.
  void ExpectSameAsModel(std::mt19937& random) {
    ASSERT_EQ(index->entryCount, model.size());
    ASSERT_EQ(index->changeCounter, counter);
    for (uint32_t p = 1; p <= model.size(); ++p) ASSERT_EQ(index->RecordAt(p), model[p - 1]) << p;
    EXPECT_EQ(index->RecordAt(0), 0u);
    EXPECT_EQ(index->RecordAt(static_cast<uint32_t>(model.size()) + 1), 0u);
    std::vector<uint32_t> positionOf(ds->nextRecordNo, 0);
    for (uint32_t p = 1; p <= model.size(); ++p) positionOf[model[p - 1]] = p;
    // Every member; records outside a keyless index cost a walk, so a few.
    for (uint32_t r = 1; r < ds->nextRecordNo; ++r)
      if (positionOf[r] || KeyCount() || r % 97 == 0) {
        ASSERT_EQ(index->PositionOfRecord(r), positionOf[r]) << r;
      }
    if (KeyCount() == 0) return;
    // Searches for records in and out of the index, on all and on fewer fields.
    for (int i = 0; i < 60; ++i) {
      const uint32_t r = 1 + random() % (ds->nextRecordNo - 1);
      for (uint32_t n = 1; n <= KeyCount(); ++n) {
        const uint32_t below = Below(r, n), upTo = UpTo(r, n);
        const bool found = upTo > below;
        for (int32_t mode : {-1, 0, 1}) {
          uint32_t p = 99;
          const DSStatus status = index->SearchRecord(n, r, &p, mode);
          ASSERT_EQ(status, found ? DS_OK : DSERR_RECNOTFOUND) << r << " " << n << " " << mode;
          if (!found) EXPECT_EQ(p, below);
          else if (mode > 0) EXPECT_EQ(p, below + 1);
          else if (mode < 0) EXPECT_EQ(p, upTo);
          else EXPECT_TRUE(p > below && p <= upTo) << p;
        }
        // The same search from a key buffer holding the record's values.
        std::vector<uint8_t> key(ds->recordSize, 0);
        ASSERT_EQ(ds->ReadRecordSlot(r, key.data()), 0);
        uint32_t p = 99;
        ASSERT_EQ(index->SearchKey(n, 0, &p, TRUE, key.data()), found ? DS_OK : DSERR_RECNOTFOUND);
        EXPECT_EQ(p, found ? below + 1 : below);
      }
    }
  }

  // Random edits: inserts of set-aside records, removals, replacements by a
  // fresh record with the same or another key, refused calls; a full
  // comparison every `every` steps.
  void Edit(std::mt19937& random, uint32_t steps, uint32_t every, int32_t numbers) {
    for (uint32_t step = 0; step < steps; ++step) {
      SCOPED_TRACE(step);
      if (c_->insertPositions && random() % 3 == 0)
        index->insertPosition = static_cast<uint32_t>(random() % (model.size() + 3));
      const uint32_t action = random() % 10;
      if (action < 4 && !aside.empty()) {
        const uint32_t r = aside.back();
        aside.pop_back();
        SetLive(r);
        const DSStatus expected = ModelInsert(r);
        ASSERT_EQ(index->InsertEntry(r), expected);
      } else if (action < 7 && !model.empty()) {
        const uint32_t r = model[random() % model.size()];
        ASSERT_EQ(index->RemoveEntry(r), ModelRemove(r));
        ASSERT_EQ(index->RemoveEntry(r), DSERR_NOTSUPPORTED);
      } else if (!model.empty() && ds->nextRecordNo <= kSlots) {
        const uint32_t old = model[random() % model.size()];
        Values v = random() % 2 ? values[old - 1] : RandomValues(random, numbers);
        const uint32_t fresh = Store(v, true);
        const DSStatus expected = ModelReplace(fresh, old);
        ASSERT_EQ(index->ReplaceEntry(fresh, old), expected);
      }
      if (step % every == 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(random));
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(random));
  }

  // Builds the index over the live records and takes its order as the model:
  // the records in number order, stably sorted for the default order; any
  // sorted order of them for another index, whose quicksort moves equal keys.
  void Build(const IndexDescriptor* d, DSStatus expected = DS_OK) {
    counter += static_cast<uint32_t>(model.size());
    ASSERT_EQ(index->BuildOrder(d, nullptr), expected);
    std::vector<uint32_t> live;
    for (uint32_t r = 1; r < ds->nextRecordNo; ++r)
      if (IsLiveRecordState(ds->stateColumn[r - 1])) live.push_back(r);
    counter += static_cast<uint32_t>(live.size());
    const uint32_t n = KeyCount();
    std::stable_sort(live.begin(), live.end(), [&](uint32_t x, uint32_t y) { return Order(x, y, n) < 0; });
    std::vector<uint32_t> built(index->entryCount);
    for (uint32_t p = 1; p <= index->entryCount; ++p) built[p - 1] = index->RecordAt(p);
    if (n && std::strcmp(c_->indexName, kDefaultOrderName) != 0) {
      ASSERT_TRUE(std::is_sorted(built.begin(), built.end(), [&](uint32_t x, uint32_t y) { return Order(x, y, n) < 0; }));
      std::vector<uint32_t> a = built, b = live;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      ASSERT_EQ(a, b);
    } else {
      ASSERT_EQ(built, live);
    }
    model = built;
  }

  void Run(const Case& c) {
    c_ = &c;
    std::mt19937 random(17);
    // Unique keys start out distinct and then collide now and then.
    const int32_t numbers = c.unique ? 4 * static_cast<int32_t>(kSlots) : 40;
    std::vector<int32_t> distinct(kStart);
    for (uint32_t i = 0; i < kStart; ++i) distinct[i] = static_cast<int32_t>(i * 4);
    std::shuffle(distinct.begin(), distinct.end(), random);
    for (uint32_t i = 0; i < kStart; ++i) {
      Values v = RandomValues(random, numbers);
      if (c.unique) {
        v.number = distinct[i];
        v.numberBlank = false;
      }
      Store(v, true);
    }
    for (uint32_t i = 0; i < kAside; ++i) aside.push_back(Store(RandomValues(random, numbers), false));
    IndexDescriptor d{};
    std::snprintf(d.name, sizeof d.name, "%s", c.indexName);
    d.fieldCount = static_cast<int32_t>(c.fields.size());
    for (size_t k = 0; k < c.fields.size(); ++k) {
      d.fields[k] = c.fields[k];
      d.descending[k] = c.descending;
      d.caseInsensitive[k] = c.caseInsensitive;
    }
    d.unique = c.unique;
    index = std::make_unique<DSIDX>(ds.get());
    ASSERT_NO_FATAL_FAILURE(Build(&d));
    ASSERT_NO_FATAL_FAILURE(Edit(random, 3000, 500, numbers));
    // Emptied, then edited again from nothing; then rebuilt and edited.
    counter += static_cast<uint32_t>(model.size());
    index->Empty();
    model.clear();
    ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(random));
    ASSERT_NO_FATAL_FAILURE(Edit(random, 300, 100, numbers));
    ASSERT_NO_FATAL_FAILURE(Build(nullptr, c.unique && HasEqualKeys() ? DSERR_KEYVIOL : DS_OK));
    ASSERT_NO_FATAL_FAILURE(Edit(random, 1500, 500, numbers));
  }
  bool HasEqualKeys() const {
    std::vector<uint32_t> live;
    for (uint32_t r = 1; r < ds->nextRecordNo; ++r)
      if (IsLiveRecordState(ds->stateColumn[r - 1])) live.push_back(r);
    std::sort(live.begin(), live.end(), [&](uint32_t x, uint32_t y) { return Order(x, y, KeyCount()) < 0; });
    for (size_t i = 1; i < live.size(); ++i)
      if (Order(live[i - 1], live[i], KeyCount()) == 0) return true;
    return false;
  }

  static constexpr uint32_t kStart = 2 * kBlock + 500;
  static constexpr uint32_t kAside = 1500;
  static constexpr uint32_t kSlots = kStart + kAside + 5000;

  DatasetRef ds;
  std::unique_ptr<DSIDX> index;
  const Case* c_ = nullptr;
  std::vector<Values> values;    // per record number - 1
  std::vector<uint32_t> model;   // the record numbers in index order
  std::vector<uint32_t> aside;   // stored records not yet given to the index
  uint32_t counter = 0;          // the change counter the model expects
};

TEST_F(IndexModel, DefaultOrderWithEqualKeysAndBlanks) {
  Run({"default order", {static_cast<int>(kNumberField)}, false, false, false, kDefaultOrderName});
}
TEST_F(IndexModel, SortedIndexOnTwoFieldsDescending) {
  Run({"two fields descending", {static_cast<int>(kNumberField), static_cast<int>(kTextField)}, true, true});
}
TEST_F(IndexModel, CaseInsensitiveTextFirst) {
  Run({"text ignoring case", {static_cast<int>(kTextField), static_cast<int>(kNumberField)}, false, true});
}
TEST_F(IndexModel, UniqueKeysRefuseDuplicates) {
  Run({"unique", {static_cast<int>(kNumberField)}, false, false, true});
}
TEST_F(IndexModel, KeylessAtTheEnd) { Run({"keyless", {}, false, false, false, "PLAIN"}); }
TEST_F(IndexModel, KeylessAtAnInsertPosition) { Run({"insert position", {}, false, false, false, "PLAIN", true}); }

// ---- group numbers ---------------------------------------------------------------------

// Per-group SUM and MAX over a few blocks of records: after every insert,
// delete and modify the level's groups are those a fresh numbering gives
// (the same runs, one number per run), and values read at scattered
// positions are those of the group's records.
TEST_F(AggregateTest, GroupsOverManyBlocksMatchAFreshNumbering) {
  SelectByGroup();
  const AggregateHandle sum = Attach(1, Sum());
  const AggregateHandle max = Attach(1, Max());
  constexpr int32_t kGroups = 40;
  std::mt19937 random(31);
  std::map<uint32_t, Row> model;
  auto randomRow = [&] {
    return Row{static_cast<int32_t>(random() % kGroups), static_cast<int32_t>(random() % 1000), random() % 9 == 0};
  };
  for (uint32_t i = 0; i < 3 * kBlock; ++i) {
    const Row row = randomRow();
    model[Insert(row)] = row;
  }
  DSIDX* index = C()->CurrentIndex();
  DSGroupLevel* level = Level(1);
  ASSERT_NE(level, nullptr);
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    auto it = model.begin();
    std::advance(it, static_cast<long>(random() % model.size()));
    const uint32_t action = random() % 3;
    if (action == 0) {
      const Row row = randomRow();
      model[Insert(row)] = row;
    } else if (action == 1) {
      ASSERT_EQ(ds->DeleteStored(it->first), 0);
      model.erase(it);
    } else {
      const Row row = randomRow();
      ASSERT_EQ(Modify(it->first, row), 0);
      it->second = row;
    }
    // The values first: a read renumbers a stale level.
    std::map<int32_t, std::pair<double, int32_t>> expected;  // group -> sum, max (-1: blank)
    for (const auto& [r, row] : model) {
      auto& e = expected.try_emplace(row.group, 0.0, -1).first->second;
      if (!row.blank) {
        e.first += row.value;
        e.second = std::max(e.second, row.value);
      }
    }
    ASSERT_EQ(index->entryCount, model.size());
    for (int i = 0; i < 12; ++i) {
      const uint32_t p = 1 + random() % index->entryCount;
      const auto& e = expected[model[index->RecordAt(p)].group];
      double s = -1;
      int32_t m = -1, blank = -1;
      ASSERT_EQ(level->ReadValue(sum, p, &s, &blank), 0);
      EXPECT_EQ(blank ? 0.0 : s, e.first) << p;
      ASSERT_EQ(level->ReadValue(max, p, &m, &blank), 0);
      EXPECT_EQ(blank ? -1 : m, e.second) << p;
    }
    DSGroupLevel fresh(index, 1);
    ASSERT_EQ(fresh.Renumber(), 0);
    ASSERT_FALSE(level->Stale());
    std::set<uint32_t> numbers{level->GroupOf(1)};
    for (uint32_t p = 2; p <= index->entryCount; ++p) {
      const bool same = level->GroupOf(p) == level->GroupOf(p - 1);
      ASSERT_EQ(same, fresh.GroupOf(p) == fresh.GroupOf(p - 1)) << p;
      if (!same) {
        ASSERT_TRUE(numbers.insert(level->GroupOf(p)).second) << "a number for two runs at " << p;
      }
    }
  }
}

}  // namespace
