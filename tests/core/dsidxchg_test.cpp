/*
 * Checks the index that lists changed records, first by direct calls and then through the
 * dataset's own record operations. The direct tests write row states into records and notify the
 * index one entry at a time, so states must be in place before each call. The later tests insert,
 * modify, delete and undo through the dataset, which keeps the live index and the change log in
 * step. Their yardstick is a second index built from the log, which must list what the live one
 * lists. Suspension, the logging switch and the action filter each narrow what gets listed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidxchg.h"
#include "tests/core/index_fixture.h"

namespace {
using Records = std::vector<uint32_t>;
// States are bit flags and combine with |; a plain 0 is a live row with no change to it.
constexpr uint8_t kOriginal = ROWSTATE_ORIGINAL, kDeleted = ROWSTATE_DELETED,
                  kInserted = ROWSTATE_INSERTED, kModified = ROWSTATE_MODIFIED,
                  kFree = ROWSTATE_FREE;

// Records 1 to 6, every index built, change logging on.
class ChangeIndex : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    for (int32_t id = 1; id <= 6; ++id) Add(id);
    ASSERT_EQ(ds->RebuildIndexes(FALSE), 0);
    change = ds->changeIndex;
    ASSERT_NE(change, nullptr);
  }
  enum Op { kInsert, kRemove, kReplace };
  // Only kReplace reads b and stateB, with a as the new version and b as the old one; inserts and
  // removals leave them 0.
  struct Step {
    Op op;
    uint32_t a, b;  // the record; or new and old
    uint8_t stateA, stateB;
  };
  // States go in before the call because the index decides by them: the same kRemove of an
  // inserted record 1 unlists it with kFree but keeps it listed with kInserted | kDeleted.
  DSStatus Apply(const Step& s) {
    SetState(s.a, s.stateA);
    if (s.op == kReplace) SetState(s.b, s.stateB);
    switch (s.op) {
      case kInsert: return change->InsertEntry(s.a);
      case kRemove: return change->RemoveEntry(s.a);
      default: return change->ReplaceEntry(s.a, s.b);
    }
  }
  // Borrowed from the dataset; the tests do not delete it.
  DSIDXCHG* change = nullptr;
};

// Expected lists are in listing order, old version before new. In the second modify, 5 replacing 1
// lists {1, 5}; then 6 replacing 5 drops the intermediate 5 and leaves {1, 6}, so the original
// stays beside the latest version.
TEST_F(ChangeIndex, ListsWhatTheStatesSay) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Records listed;
  } cases[] = {
      {"an insert", {{kInsert, 1, 0, kInserted, 0}}, {1}},
      {"an insert undone", {{kInsert, 1, 0, kInserted, 0}, {kRemove, 1, 0, kFree, 0}}, {}},
      {"an insert of a given-back slot undone",
       {{kInsert, 1, 0, kInserted, 0}, {kRemove, 1, 0, 0, 0}}, {}},
      {"a delete", {{kRemove, 2, 0, kDeleted, 0}}, {2}},
      {"a delete undone", {{kRemove, 2, 0, kDeleted, 0}, {kInsert, 2, 0, 0, 0}}, {}},
      {"an insert deleted: listed once",
       {{kInsert, 1, 0, kInserted, 0}, {kRemove, 1, 0, kInserted | kDeleted, 0}}, {1}},
      {"that delete undone", {{kInsert, 1, 0, kInserted, 0},
                              {kRemove, 1, 0, kInserted | kDeleted, 0},
                              {kInsert, 1, 0, kInserted, 0}}, {1}},
      {"a modify lists both versions", {{kReplace, 5, 1, kModified, kOriginal}}, {1, 5}},
      {"a modify of an insert lists the new version",
       {{kInsert, 1, 0, kInserted, 0}, {kReplace, 5, 1, kModified | kInserted, kOriginal | kInserted}},
       {1, 5}},
      {"a second modify replaces the version",
       {{kReplace, 5, 1, kModified, kOriginal}, {kReplace, 6, 5, kModified, kModified | kOriginal}},
       {1, 6}},
      {"a modify undone",
       {{kReplace, 5, 1, kModified, kOriginal}, {kReplace, 1, 5, 0, kFree | kModified}}, {}},
      {"a modified version deleted: listed once",
       {{kReplace, 5, 1, kModified, kOriginal}, {kRemove, 5, 0, kModified | kDeleted, 0}}, {1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Direct notifications write no log, so this rebuild empties the list between cases. Row
    // states from earlier cases remain, but each step sets the ones it depends on.
    ASSERT_EQ(change->BuildOrder(nullptr, nullptr), 0);
    for (const Step& s : c.steps) ASSERT_EQ(Apply(s), 0);
    EXPECT_EQ(Entries(*change), c.listed);
    // Asks about all six records, so a record wrongly reported as listed fails as well as a
    // missing one.
    for (uint32_t r = 1; r <= 6; ++r)
      EXPECT_EQ(change->IsListed(r), std::count(c.listed.begin(), c.listed.end(), r) == 1) << r;
  }
}

// A filter of 0 lists every kind of change, and flags can be combined: with modifies and deletes,
// the insert of 1 is passed over while 2, the original 3 and its version 4 are listed.
TEST_F(ChangeIndex, IgnoresWhatItIsNotToList) {
  struct Case {
    const char* what;
    uint32_t suspend;
    int32_t noLog;
    uint8_t filter;
    Records listed;  // after an insert of 1, a delete of 2 and a modify 3 -> 4
  } cases[] = {
      {"everything", 0, 0, 0, {1, 2, 3, 4}},
      {"suspended", 1, 0, 0, {}},
      {"change logging off", 0, 1, 0, {}},
      {"inserts only", 0, 0, DSIDXCHG::kListInserts, {1}},
      {"deletes only", 0, 0, DSIDXCHG::kListDeletes, {2}},
      {"modifies and deletes", 0, 0, DSIDXCHG::kListModifies | DSIDXCHG::kListDeletes, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must come before the suspension is set, because a rebuild resets suspendCounter to 0.
    ASSERT_EQ(change->BuildOrder(nullptr, nullptr), 0);
    change->suspendCounter = c.suspend;
    ds->noLog = c.noLog;
    change->actionFilter = c.filter;
    ASSERT_EQ(Apply({kInsert, 1, 0, kInserted, 0}), 0);
    ASSERT_EQ(Apply({kRemove, 2, 0, kDeleted, 0}), 0);
    ASSERT_EQ(Apply({kReplace, 4, 3, kModified, kOriginal}), 0);
    EXPECT_EQ(Entries(*change), c.listed);
  }
}

// The broadcast turns a change back in the indexes before the one that
// refused it: the change index must then be exactly as it was.
TEST_F(ChangeIndex, AChangeAnotherIndexRefusesLeavesItAsItWas) {
  IndexDescriptor unique = Key("UID", {kId}, 1);
  ASSERT_EQ(ds->DefineIndex(&unique), 0);  // after the change index in the list
  ASSERT_EQ(Apply({kRemove, 2, 0, kDeleted, 0}), 0);
  ASSERT_EQ(Apply({kReplace, 6, 1, kModified, kOriginal}), 0);
  // Entries stand in the order they were listed, not by record number, so the later checks also
  // notice an entry put back in the wrong place.
  ASSERT_EQ(Entries(*change), (Records{2, 1, 6}));
  const uint32_t clash = Add(3, nullptr, kInserted);  // the key of record 3
  struct Case {
    const char* what;
    std::function<DSStatus()> change;
  } cases[] = {
      {"an insert", [&] { return ds->IndexesInsert(clash, ds->indexCount); }},
      {"a modify", [&] {
         // Replacing 4 by clash would list both records, so turning it back has to unlist both.
         // The refusal comes from record 3, which already holds the key.
         SetState(4, kOriginal);
         SetState(clash, kModified);
         return ds->IndexesReplace(clash, 4, ds->indexCount);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.change(), DSERR_KEYVIOL);
    EXPECT_EQ(Entries(*change), (Records{2, 1, 6}));
    EXPECT_FALSE(change->IsListed(clash));
    EXPECT_FALSE(change->IsListed(4));
  }
}

TEST_F(ChangeIndex, RebuildsAndEmptyingStartAfresh) {
  ASSERT_EQ(Apply({kInsert, 1, 0, kInserted, 0}), 0);
  change->suspendCounter = 2;
  // The counter has to grow even though the rebuild leaves fewer entries.
  const uint32_t seen = change->changeCounter;
  // Without a change log nothing is listed after a rebuild; the suspension ends.
  ASSERT_EQ(change->BuildOrder(nullptr, nullptr), 0);
  EXPECT_EQ(change->entryCount, 0u);
  EXPECT_EQ(change->suspendCounter, 0u);
  EXPECT_GT(change->changeCounter, seen);
  EXPECT_FALSE(change->IsListed(1));
  ASSERT_EQ(Apply({kInsert, 1, 0, kInserted, 0}), 0);
  // Emptying must also forget which records were listed: the insert after it has to list record 1
  // again, exactly once.
  change->Empty();
  EXPECT_FALSE(change->IsListed(1));
  ASSERT_EQ(Apply({kInsert, 1, 0, kInserted, 0}), 0);
  EXPECT_EQ(Entries(*change), (Records{1}));
  // The dataset's filter property rebuilds it.
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_INDEX_FILTER, DSIDXCHG::kListDeletes), 0);
  EXPECT_EQ(change->actionFilter, DSIDXCHG::kListDeletes);
  EXPECT_EQ(change->entryCount, 0u);
}

// Records 7 to 3006 are listed as inserts, then every second one is deleted. A deleted insert
// stays listed, so the count remains 3000 and the last position still holds 3006.
TEST_F(ChangeIndex, ListsManyChangesOnce) {
  for (int i = 0; i < 3000; ++i) Add(i, nullptr, kInserted);
  for (uint32_t r = 7; r < ds->nextRecordNo; ++r) ASSERT_EQ(change->InsertEntry(r), 0);
  for (uint32_t r = 7; r < ds->nextRecordNo; r += 2) {
    SetState(r, kInserted | kDeleted);
    ASSERT_EQ(change->RemoveEntry(r), 0);
  }
  EXPECT_EQ(change->entryCount, 3000u);
  EXPECT_EQ(change->RecordAt(3000), ds->nextRecordNo - 1);
}
}  // namespace

namespace {
// A dataset changed only through the record operations: three records loaded
// with change logging off, then logging on.
class ChangeIndexAndLog : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    // The loaded rows 1 to 3 leave nothing in the log, so a full undo ends with them still there
    // and nothing listed.
    ds->noLog = 1;
    for (int32_t id : {10, 20, 30}) ASSERT_EQ(Insert(id), 0);
    ds->noLog = 0;
    change = ds->changeIndex;
  }
  DSStatus Insert(int32_t id, uint32_t* r = nullptr) {
    std::vector<uint8_t> record = KeyBuffer(id);
    return ds->InsertStored(record.data(), r);
  }
  // With logging on, the new values go into a new record whose number comes back in version; with
  // it off, the record is changed in place.
  DSStatus Modify(uint32_t r, int32_t id, uint32_t* version = nullptr) {
    std::vector<uint8_t> record = KeyBuffer(id);
    return ds->ModifyStored(r, record.data(), version);
  }
  // What a rebuild lists: a replay of the log over the records' states now.
  Records Replayed() {
    DSIDXCHG fresh(ds.get());
    EXPECT_EQ(fresh.BuildOrder(nullptr, nullptr), 0);
    return Entries(fresh);
  }
  // For comparisons where only membership counts, since undo and replay may list the same records
  // in different orders.
  static Records Sorted(Records r) {
    std::sort(r.begin(), r.end());
    return r;
  }
  DSIDXCHG* change = nullptr;
};

TEST_F(ChangeIndexAndLog, ListsInsertsModifiesAndDeletes) {
  uint32_t inserted = 0, version = 0, second = 0;
  ASSERT_EQ(Insert(40, &inserted), 0);
  EXPECT_EQ(Entries(*change), (Records{inserted}));
  // A modify of an unmodified record lists the original (state 1) and the new version.
  ASSERT_EQ(Modify(1, 11, &version), 0);
  EXPECT_EQ(Entries(*change), (Records{inserted, 1, version}));
  uint8_t state = 0;
  ds->ReadStoredField(1, 0, &state, nullptr);
  EXPECT_EQ(state, ROWSTATE_ORIGINAL);
  ASSERT_EQ(ds->DeleteStored(2), 0);
  ASSERT_EQ(ds->DeleteStored(inserted), 0);  // listed already: once
  // The first version gives up its place to the second, while original 1 stays listed.
  ASSERT_EQ(Modify(version, 12, &second), 0);
  EXPECT_EQ(Entries(*change), (Records{inserted, 1, 2, second}));
  EXPECT_EQ(Replayed(), Entries(*change));
  // Undone one by one, back to nothing listed.
  const Records afterUndo[] = {
      {inserted, 1, 2, version}, {inserted, 1, 2, version}, {inserted, 1, version}, {inserted}};
  // Undo runs from the newest change back: the second modify returns version, the delete of the
  // inserted record changes nothing as its insert still counts, the delete of 2 unlists it, and
  // the first modify takes out both 1 and version.
  for (const Records& want : afterUndo) {
    ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);
    EXPECT_EQ(Sorted(Entries(*change)), Sorted(want));
    EXPECT_EQ(Sorted(Replayed()), Sorted(want));
  }
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);  // the insert
  EXPECT_EQ(Entries(*change), Records{});
}

TEST_F(ChangeIndexAndLog, ChangeLoggingOffLeavesItAsItIs) {
  ASSERT_EQ(Insert(40), 0);
  ASSERT_EQ(Modify(1, 11), 0);
  const Records listed = Entries(*change);
  ds->noLog = 1;
  ASSERT_EQ(Insert(50), 0);
  ASSERT_EQ(Modify(2, 21), 0);  // in place, the change index suspended
  ASSERT_EQ(ds->DeleteStored(3), 0);
  EXPECT_EQ(Entries(*change), listed);
  // A rebuild goes through the same notifications: nothing, whatever is logged.
  ASSERT_EQ(change->BuildOrder(nullptr, nullptr), 0);
  EXPECT_EQ(change->entryCount, 0u);
}

TEST_F(ChangeIndexAndLog, TheActionFilterListsOneKindOfChange) {
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_INDEX_FILTER, DSIDXCHG::kListInserts), 0);
  uint32_t inserted = 0;
  ASSERT_EQ(Insert(40, &inserted), 0);
  ASSERT_EQ(Modify(1, 11), 0);
  ASSERT_EQ(ds->DeleteStored(2), 0);
  EXPECT_EQ(Entries(*change), (Records{inserted}));
  // The filter's rebuild replays the whole log through it.
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_INDEX_FILTER, DSIDXCHG::kListDeletes), 0);
  // The delete of 2 was logged while the filter listed inserts only, so it can still appear now.
  EXPECT_EQ(Entries(*change), (Records{2}));
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_INDEX_FILTER, 0), 0);
  // The four are the inserted record, original 1, its new version and the deleted 2.
  EXPECT_EQ(Entries(*change).size(), 4u);
}

TEST_F(ChangeIndexAndLog, ARefusedInsertOrModifyLeavesNothingListed) {
  IndexDescriptor unique = Key("UID", {kId}, 1);
  ASSERT_EQ(ds->DefineIndex(&unique), 0);
  ASSERT_EQ(Insert(40), 0);
  const Records listed = Entries(*change);
  // Id 20 belongs to record 2 and id 30 to record 3, so the unique index refuses both calls.
  EXPECT_EQ(Insert(20), DSERR_KEYVIOL);
  EXPECT_EQ(Modify(1, 30), DSERR_KEYVIOL);
  EXPECT_EQ(Entries(*change), listed);
  // The replay shows that the refused calls left nothing in the log that would be listed later.
  EXPECT_EQ(Replayed(), listed);
}

// Random inserts, modifies, deletes and undos, with a unique index that
// refuses some of them: after each, the live listing is what a replay of the
// log gives, and no record is listed twice.
TEST_F(ChangeIndexAndLog, AgreesWithAReplayOfTheLog) {
  IndexDescriptor unique = Key("UID", {kId}, 1);
  ASSERT_EQ(ds->DefineIndex(&unique), 0);
  for (uint32_t seed : {5u, 6u, 7u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    for (int step = 0; step < 600; ++step) {
      SCOPED_TRACE(step);
      const uint32_t live = ds->defaultIndex->entryCount;
      // Positions start at 1, so 0 can mean that no record is live; modifies and deletes are then
      // skipped.
      const uint32_t pick = live ? ds->defaultIndex->RecordAt(1 + random() % live) : 0;
      const auto id = static_cast<int32_t>(random() % 400);
      // One step in five each inserts, deletes or undoes, and two in five modify. Undo may find an
      // empty log, so its status is ignored.
      const uint32_t op = random() % 5;
      DSStatus status = DS_OK;
      if (op == 0) status = Insert(id);
      else if (op == 4) ds->UndoLastEntry(nullptr);
      else if (pick && op == 2) status = ds->DeleteStored(pick);
      else if (pick) status = Modify(pick, id);
      ASSERT_TRUE(status == DS_OK || status == DSERR_KEYVIOL) << status;
      const Records listed = Sorted(Entries(*change));
      ASSERT_EQ(listed, Sorted(Replayed()));
      // In a sorted list duplicates are neighbours, so finding no equal pair proves each record is
      // listed once.
      ASSERT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "listed twice";
    }
    // Undoes until the log has nothing left, which must empty the list and gives the next seed a
    // fresh start.
    while (ds->UndoLastEntry(nullptr) == DS_OK) {
    }
    EXPECT_EQ(change->entryCount, 0u);
  }
}
}  // namespace
