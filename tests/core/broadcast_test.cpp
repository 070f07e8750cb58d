/*
 * Drives a dataset's index broadcasts against three fake indexes that share one call log. A change
 * made through the dataset reaches the fakes in registration order, and each writes a line to the
 * log before it answers. The tests then compare the log with the expected sequence, including the
 * opposite calls made to indexes that had accepted a change when a later one refuses it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/dsidx.h"
#include "engine/core/memory.h"
#include "tests/core/dataset_fixture.h"

namespace {
using Log = std::vector<std::string>;

// An index that notes every call and can be told to refuse one kind of call.
class FakeIndex : public DSIDX {
 public:
  FakeIndex(DSBASE* base, std::string name, Log* log) : name_(std::move(name)), log_(log) {
    owner = base;
  }
  DSStatus InsertEntry(uint32_t r) override { return Note("ins", r, 0); }
  DSStatus RemoveEntry(uint32_t r) override { return Note("rem", r, 0); }
  DSStatus ReplaceEntry(uint32_t n, uint32_t o) override { return Note("rep", n, o); }

  void Hold(std::initializer_list<uint32_t> records) {
    entryCount = static_cast<uint32_t>(records.size());
    ASSERT_TRUE(entries.Assign(std::data(records), entryCount));
  }
  std::vector<uint32_t> Entries() const {
    std::vector<uint32_t> held(entryCount);
    entries.CopyTo(held.data());
    return held;
  }

  // Compared with the short names "ins", "rem" and "rep" that the overrides pass to Note.
  std::string refuse;  // the call that answers a key violation

 private:
  // A refused call is logged too, so the log shows how far the broadcast got. A second number of 0
  // is left out: ReplaceEntry(9, 5) on A gives "A rep 9 5", InsertEntry(5) gives "A ins 5".
  DSStatus Note(const char* call, uint32_t a, uint32_t b) {
    std::string line = name_ + " " + call + " " + std::to_string(a);
    if (b) line += " " + std::to_string(b);
    if (refuse == call) {
      log_->push_back(line + " refused");
      return DSERR_KEYVIOL;
    }
    log_->push_back(line);
    return DS_OK;
  }
  std::string name_;
  Log* log_;
};

// A dataset with three fake indexes and nothing else in its list.
class Broadcast : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"A", "B", "C"}) {
      auto* index = new FakeIndex(ds.get(), name, &log);
      ASSERT_EQ(ds->RegisterIndex(index), 0);
      indexes.push_back(index);
    }
  }
  Log log;
  DatasetRef ds;
  std::vector<FakeIndex*> indexes;
};
}  // namespace

TEST_F(Broadcast, EveryIndexTakesTheChangeOrAllAreTurnedBack) {
  enum Op { kInsert, kRemove, kReplace };
  struct Case {
    const char* what;
    Op op;
    int refusing;  // -1 none
    // With n 2 and refusing 2, C would refuse but is not asked, so the insert succeeds.
    uint32_t n;
    DSStatus status;
    Log want;
  } cases[] = {
      {"insert", kInsert, -1, 3, 0, {"A ins 5", "B ins 5", "C ins 5"}},
      {"insert refused by the last", kInsert, 2, 3, DSERR_KEYVIOL,
       {"A ins 5", "B ins 5", "C ins 5 refused", "A rem 5", "B rem 5"}},
      {"insert refused by the first", kInsert, 0, 3, DSERR_KEYVIOL, {"A ins 5 refused"}},
      {"only the first n take part", kInsert, 2, 2, 0, {"A ins 5", "B ins 5"}},
      {"remove refused", kRemove, 1, 3, DSERR_KEYVIOL, {"A rem 5", "B rem 5 refused", "A ins 5"}},
      {"replace refused", kReplace, 2, 3, DSERR_KEYVIOL,
       {"A rep 9 5", "B rep 9 5", "C rep 9 5 refused", "A rep 5 9", "B rep 5 9"}},
      {"replace", kReplace, -1, 3, 0, {"A rep 9 5", "B rep 9 5", "C rep 9 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    for (size_t i = 0; i < indexes.size(); ++i) {
      const char* calls[] = {"ins", "rem", "rep"};
      // Set on each fake in every case, so a refusal from the case before does not linger. The
      // order of calls must match Op.
      indexes[i]->refuse = static_cast<int>(i) == c.refusing ? calls[c.op] : "";
    }
    DSStatus status = c.op == kInsert   ? ds->IndexesInsert(5, c.n)
                      : c.op == kRemove ? ds->IndexesRemove(5, c.n)
                                        : ds->IndexesReplace(9, 5, c.n);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(log, c.want);
  }
}

// Record 7 becomes 4 where it stands: {3, 7, 2} turns into {3, 4, 2}. The third index also holds 7
// but keeps it, because its kind is IDXKIND_CHANGE.
TEST_F(Broadcast, RenumberOverwritesInPlaceAndSkipsTheChangeIndex) {
  indexes[0]->Hold({3, 7, 2});
  indexes[1]->Hold({2, 3});  // no 7: skipped
  indexes[2]->Hold({7, 1});
  indexes[2]->kind = IDXKIND_CHANGE;
  EXPECT_EQ(ds->RenumberInIndexes(4, 7, ds->indexCount), 0);
  EXPECT_EQ(indexes[0]->Entries(), (std::vector<uint32_t>{3, 4, 2}));
  EXPECT_EQ(indexes[1]->Entries(), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(indexes[2]->Entries(), (std::vector<uint32_t>{7, 1}));
  EXPECT_TRUE(log.empty());  // no re-sorting call
}
