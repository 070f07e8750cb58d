// Indexes kept current by the record operations: whatever inserts, modifies
// (logged or in place), deletes and undos do, every index holds what a fresh
// build over the records would.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/core/dsbase.h"
#include "engine/core/dsidxfilt.h"
#include "tests/core/index_fixture.h"

namespace {
using Records = std::vector<uint32_t>;

uint32_t gIdOffset = 0;

// Accepts odd ids.
int32_t OddId(ClientData, uint8_t* record) {
  int32_t id = 0;
  std::memcpy(&id, record + gIdOffset, sizeof id);
  return id % 2 != 0;
}

class IndexUpkeep : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    gIdOffset = static_cast<uint32_t>(ds->Field(kId).offset);
    IndexDescriptor byName = Key("BYNAME", {kName}, 0, {"i"});
    IndexDescriptor unique = Key("UID", {kId}, 1, {"d"});
    ASSERT_EQ(ds->DefineIndex(&byName), 0);
    ASSERT_EQ(ds->DefineIndex(&unique), 0);
    filter = new DSIDXFILT(ds.get());
    ASSERT_EQ(filter->AddHandlerFilter(0, OddId, nullptr), 0);
    ASSERT_EQ(filter->BuildOrder(&unique, Named("UID")), 0);
    ASSERT_EQ(ds->RegisterIndex(filter), 0);
  }
  std::vector<uint8_t> Record(int32_t id, const char16_t* name) { return KeyBuffer(id, name); }
  // A fresh index with the same key over the same records.
  template <typename Index>
  Records Rebuilt(Index& fresh, DSIDX* like) {
    IndexDescriptor d = like->descriptor;
    EXPECT_EQ(fresh.BuildOrder(&d, nullptr), 0);
    return Entries(fresh);
  }
  DSIDXFILT* filter = nullptr;
};

TEST_F(IndexUpkeep, EveryIndexHoldsWhatAFreshBuildWould) {
  const char16_t* names[] = {u"Жуков", u"жуков", u"Абрамов", u"Яковлев", u"ёлкин", u"Елкин"};
  std::mt19937 random(3);
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE(step);
    const uint32_t live = ds->defaultIndex->entryCount;
    const uint32_t pick = live ? ds->defaultIndex->RecordAt(1 + random() % live) : 0;
    std::vector<uint8_t> record = Record(static_cast<int32_t>(random() % 300),
                                         names[random() % std::size(names)]);
    DSStatus status = DS_OK;
    switch (random() % 6) {
      case 0: case 1: status = ds->InsertStored(record.data(), nullptr); break;
      case 2: status = pick ? ds->ModifyStored(pick, record.data(), nullptr) : 0; break;
      case 3: status = pick ? ds->DeleteStored(pick) : 0; break;
      case 4: ds->UndoLastEntry(nullptr); break;
      default: ds->noLog = !ds->noLog; break;  // modifies go in place while it is off
    }
    ASSERT_TRUE(status == DS_OK || status == DSERR_KEYVIOL) << status;

    DSIDX byName(ds.get()), unique(ds.get());
    DSIDXFILT odd(ds.get());
    ASSERT_EQ(odd.AddHandlerFilter(0, OddId, nullptr), 0);
    // Equal names may stand in another order than a build's; the set and the
    // key order must agree.
    Records names = Entries(*Named("BYNAME")), fresh = Rebuilt(byName, Named("BYNAME"));
    for (uint32_t p = 1; p < Named("BYNAME")->entryCount; ++p)
      ASSERT_LE(Named("BYNAME")->CompareRecordToEntry(names[p - 1], 1, p + 1), 0);
    std::sort(names.begin(), names.end());
    std::sort(fresh.begin(), fresh.end());
    ASSERT_EQ(names, fresh);
    ASSERT_EQ(Entries(*Named("UID")), Rebuilt(unique, Named("UID")));
    ASSERT_EQ(Entries(*filter), Rebuilt(odd, filter));
  }
}
}  // namespace
