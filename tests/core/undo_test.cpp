#include <gtest/gtest.h>

#include <functional>

#include "engine/core/blobstore.h"
#include "engine/core/savepoints.h"
#include "tests/core/recordops_fixture.h"

namespace {
using Entries = std::vector<ChangeLogEntry>;
using Records = std::vector<uint32_t>;
using States = std::vector<uint8_t>;

class Undo : public RecordOps {
 public:
  // Everything a failed undo must leave as it was.
  struct Snapshot {
    States states;
    std::vector<uint8_t> blanks;
    uint32_t next, live, freed;
    int32_t autoInc;
    Entries log;
    Records held;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() {
    Snapshot s{RecordStates(), {}, ds->nextRecordNo, ds->liveCount, ds->freedSlots, ds->nextAutoInc, Log(), index->Held()};
    for (uint32_t r = 1; r < ds->nextRecordNo; ++r)
      for (uint32_t f = 1; f <= ds->fieldCount; ++f) s.blanks.push_back(BlankOf(r, f));
    return s;
  }
  // The newest log entry, reverted as the cursor would.
  DSStatus RevertNewest() {
    const ChangeLogEntry e = ds->changeLog->EntryAt(ds->changeLog->Count() - 1);
    return ds->RevertEntry(e.record, e.original, e.action);
  }
  // Record 1 takes the Id 2 in place, so that an original with Id 2 cannot
  // come back into the unique index.
  void TakeIdTwo() {
    SetLogging(false);
    ASSERT_EQ(Modify(1, 2, "taken"), 0);
    SetLogging(true);
  }
  void UnloggedInsert() {
    SetLogging(false);
    ASSERT_EQ(Insert(8, "unlogged"), 0);
    SetLogging(true);
  }
};
}  // namespace

TEST_F(Undo, AFailedIndexStepLeavesEverythingAsItWas) {
  struct Case {
    const char* what;
    std::function<void(Undo&)> prepare;  // the change to take back is the newest entry
    const char* refuse;                  // "": the unique Id refuses
  } cases[] = {
      {"modify, its version in the last slot",
       [](Undo& t) {
         EXPECT_EQ(t.Modify(2, 9, "mod"), 0);
         t.TakeIdTwo();
       },
       ""},
      {"modify, its version before the last slot",
       [](Undo& t) {
         EXPECT_EQ(t.Modify(2, 9, "mod"), 0);
         t.UnloggedInsert();
         t.TakeIdTwo();
       },
       ""},
      {"insert in the last slot", [](Undo& t) { EXPECT_EQ(t.Insert(7, "new"), 0); }, "rem"},
      {"insert before the last slot",
       [](Undo& t) {
         EXPECT_EQ(t.Insert(7, "new"), 0);
         t.UnloggedInsert();
       },
       "rem"},
      {"delete", [](Undo& t) { EXPECT_EQ(t.ds->DeleteStored(2), 0); }, "ins"},
  };
  for (bool revert : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (revert ? ", revert" : ", undo"));
      Fresh(3);
      c.prepare(*this);
      ds->nextAutoInc = 20;
      index->refuse = c.refuse;
      const Snapshot before = Take();
      EXPECT_EQ(revert ? RevertNewest() : ds->UndoLastEntry(nullptr), DSERR_KEYVIOL);
      EXPECT_TRUE(Take() == before);
      // The slot is still taken: the next insert does not reuse it.
      index->refuse = "";
      uint32_t r = 0;
      ASSERT_EQ(Insert(30, "after"), 0);
      EXPECT_EQ(r = ds->nextRecordNo - 1, before.next);
      EXPECT_EQ(NameOf(r), "after");
    }
  }
}

TEST_F(Undo, UndoOfAnInsertInTheLastSlotHandsItsAutoincrementValueBack) {
  Load(2);
  ds->nextAutoInc = 8;
  ASSERT_EQ(Insert(7, "new"), 0);
  uint32_t r = 0;
  ASSERT_EQ(ds->UndoLastEntry(&r), 0);
  EXPECT_EQ(r, 3u);
  EXPECT_EQ(ds->nextAutoInc, 7);
  EXPECT_EQ(ds->nextRecordNo, 3u);
  // Not in the last slot: freed, the value kept.
  ASSERT_EQ(Insert(7, "new"), 0);
  UnloggedInsert();
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);
  EXPECT_EQ(ds->nextAutoInc, 7);
  EXPECT_EQ(StateOf(3), ROWSTATE_FREE | ROWSTATE_INSERTED);  // state | 0x20
}

TEST_F(Undo, RevertTakesOneChangeBackWithoutTheLogOrFreeing) {
  struct Case {
    const char* what;
    std::function<void(Undo&)> prepare;
    States states;
    uint32_t next, live;
    Records held;
    int32_t autoInc;
  } cases[] = {
      {"delete", [](Undo& t) { EXPECT_EQ(t.ds->DeleteStored(2), 0); }, {0, 0, 0}, 4, 3, {1, 2, 3}, 20},
      {"insert in the last slot", [](Undo& t) { EXPECT_EQ(t.Insert(7, "new"), 0); }, {0, 0, 0}, 4, 3, {1, 2, 3}, 19},
      {"insert before the last slot",
       [](Undo& t) {
         EXPECT_EQ(t.Insert(7, "new"), 0);
         t.UnloggedInsert();
       },
       {0, 0, 0, 0, 0}, 6, 4, {1, 2, 3, 5}, 20},
      {"modify in the last slot", [](Undo& t) { EXPECT_EQ(t.Modify(2, 9, "mod"), 0); }, {0, 0, 0}, 4, 3, {1, 2, 3}, 20},
      {"modify before the last slot",
       [](Undo& t) {
         EXPECT_EQ(t.Modify(2, 9, "mod"), 0);
         t.UnloggedInsert();
       },
       {0, 0, 0, 0, 0}, 6, 4, {1, 2, 3, 5}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(3);
    c.prepare(*this);
    ds->nextAutoInc = 20;
    const Entries log = Log();
    ASSERT_EQ(RevertNewest(), 0);
    EXPECT_EQ(RecordStates(), c.states);
    EXPECT_EQ(ds->nextRecordNo, c.next);
    EXPECT_EQ(ds->liveCount, c.live);
    EXPECT_EQ(index->Sorted(), c.held);
    EXPECT_EQ(ds->nextAutoInc, c.autoInc);
    EXPECT_EQ(Log(), log);
    EXPECT_EQ(ds->freedSlots, 0u);
  }
  EXPECT_EQ(ds->RevertEntry(1, 0, kLogActionOrderMarker), 0);
  EXPECT_EQ(ds->RevertEntry(99, 0, ROWSTATE_DELETED), DSERR_OUTOFRANGE);
}

TEST_F(Undo, NothingToUndoAndEntriesWithoutAnUndo) {
  EXPECT_EQ(ds->UndoLastEntry(nullptr), DSERR_NOTHINGTOUNDO);
  Load(3);
  ASSERT_EQ(ds->DeleteStored(1), 0);
  ASSERT_EQ(ds->changeLog->AppendEntry(0, 0, 0, 0), 0);
  ASSERT_EQ(ds->changeLog->AppendEntry(0, 0, 0, 0), 0);
  // Empty entries are dropped on the way to the delete.
  uint32_t r = 0;
  ASSERT_EQ(ds->UndoLastEntry(&r), 0);
  EXPECT_EQ(r, 1u);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(ds->UndoLastEntry(nullptr), DSERR_NOTHINGTOUNDO);
  // An order marker is dropped alone; the change before it stays.
  ASSERT_EQ(ds->DeleteStored(2), 0);
  ASSERT_EQ(ds->changeLog->AppendEntry(3, 1, kLogActionOrderMarker, 0), 0);
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);
  EXPECT_EQ(Log(), (Entries{{2, 0, 2}}));
  EXPECT_EQ(StateOf(2), ROWSTATE_DELETED);
  // A detail-updated entry that names no detail dataset: refused, kept.
  ASSERT_EQ(ds->changeLog->AppendEntry(3, 1, 0, ROWSTATE_DETAILUPDATED), 0);
  EXPECT_EQ(ds->UndoLastEntry(nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(Log().size(), 2u);
}

TEST_F(Undo, UndoDropsTheBlobsOfAnAbandonedEdit) {
  Load(1);
  auto b = Buffer(5, "memo");
  ASSERT_EQ(ds->WriteBufferBlob(b.data(), kMemo, 0, "abc", 3), 0);
  ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
  ASSERT_EQ(ds->blobStore->UndoMark(), 1u);
  auto edit = Buffer(5, "memo");
  ASSERT_EQ(ds->WriteBufferBlob(edit.data(), kMemo, 0, "abcd", 4), 0);
  ASSERT_EQ(ds->blobStore->Count(), 2u);
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);
  EXPECT_EQ(ds->blobStore->Count(), 1u);
  EXPECT_EQ(ds->FreeBlobs(0), 0);
}

TEST_F(Undo, SavePoints) {
  Load(3);
  uint32_t id = 0xFFFF;
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_SAVEPOINT, &id), 0);
  EXPECT_EQ(id, 0u);  // an empty log
  ASSERT_EQ(Modify(1, 11, "a"), 0);
  ASSERT_EQ(ds->DeleteStored(2), 0);
  ASSERT_EQ(Insert(7, "b"), 0);
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_SAVEPOINT, &id), 0);
  uint32_t again = 0;
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_SAVEPOINT, &again), 0);
  EXPECT_EQ(again, id);  // one length, one id
  EXPECT_EQ(id, (DSSavePointTable::kFirstGeneration << 16) + 1);
  ASSERT_EQ(Insert(8, "c"), 0);
  ASSERT_EQ(Modify(3, 13, "d"), 0);
  const States atSavePoint = {1, 2, 0, 8, 4};
  // An unknown id undoes nothing.
  EXPECT_EQ(ds->UndoToSavePoint(id + 1), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds->UndoToSavePoint(id + (1 << 16)), DSERR_INVALIDPARAM);
  EXPECT_EQ(Log().size(), 5u);
  ASSERT_EQ(ds->UndoToSavePoint(id), 0);
  EXPECT_EQ(Log().size(), 3u);
  EXPECT_EQ(RecordStates(), atSavePoint);
  // Still valid at its own length; undoing below it makes it stale.
  ASSERT_EQ(ds->UndoToSavePoint(id), 0);
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);
  EXPECT_EQ(ds->UndoToSavePoint(id), DSERR_INVALIDPARAM);
  // Savepoint 0 is the empty log.
  ASSERT_EQ(ds->UndoToSavePoint(0), 0);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(RecordStates(), (States{0, 0, 0}));
  EXPECT_EQ(ds->liveCount, 3u);
}

TEST_F(Undo, UndoToASavePointStopsAtItsLengthAndAtAFailure) {
  Load(3);
  ASSERT_EQ(Insert(7, "a"), 0);
  uint32_t id = 0;
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_SAVEPOINT, &id), 0);
  // Empty entries right above the savepoint never take its own change with them.
  ASSERT_EQ(ds->changeLog->AppendEntry(0, 0, 0, 0), 0);
  ASSERT_EQ(ds->changeLog->AppendEntry(0, 0, 0, 0), 0);
  ASSERT_EQ(ds->UndoToSavePoint(id), 0);
  EXPECT_EQ(Log(), (Entries{{4, 0, 4}}));
  // A refusal ends the undo with its status.
  ASSERT_EQ(ds->DeleteStored(1), 0);
  ASSERT_EQ(ds->DeleteStored(2), 0);
  index->refuse = "ins";
  EXPECT_EQ(ds->UndoToSavePoint(0), DSERR_KEYVIOL);
  EXPECT_EQ(Log().size(), 3u);
  // Without a log, savepoint 0 is already reached and another id is unknown.
  delete ds->changeLog;
  ds->changeLog = nullptr;
  EXPECT_EQ(ds->UndoToSavePoint(0), 0);
  EXPECT_EQ(ds->UndoToSavePoint(id), DSERR_INVALIDPARAM);
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_SAVEPOINT, &id), 0);
  EXPECT_EQ(id, 0u);
}

TEST_F(Undo, NoSavePointPastTheLastEntryNumber) {
  Load(1);
  ASSERT_EQ(Insert(7, "a"), 0);
  uint32_t id = 0;
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_SAVEPOINT, &id), 0);
  auto* table = const_cast<DSSavePointTable*>(ds->changeLog->SavePoints());
  // Fill the table to its last number with savepoints of other lengths.
  ASSERT_EQ(table->items.GrowBy(DSSavePointTable::kMaxEntries - table->items.capacity), 0);
  for (uint32_t n = table->items.count + 1; n <= DSSavePointTable::kMaxEntries; ++n) {
    const SavePointEntry e{table->Generation(), 100 + n, 1};
    ASSERT_EQ(table->items.AppendItem(&e, nullptr), 0);
  }
  ASSERT_EQ(Insert(8, "b"), 0);
  uint32_t more = 0xABCD;
  EXPECT_EQ(ds->GetBaseProperty(BASEPROP_SAVEPOINT, &more), DSERR_NOMEMORY);
  EXPECT_EQ(more, 0xABCDu);
  EXPECT_EQ(table->items.count, DSSavePointTable::kMaxEntries);
  // The highest entry number stays below the generation bits.
  EXPECT_EQ(ds->changeLog->SavePointLength((1u << 16) + DSSavePointTable::kMaxEntries), 100 + 0xFFFF);
  // Undoing makes the longer savepoints stale: an existing length keeps its
  // id, a new one reuses the first stale entry.
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_SAVEPOINT, &more), 0);
  EXPECT_EQ(more, id);
  ASSERT_EQ(Insert(9, "c"), 0);
  ASSERT_EQ(ds->GetBaseProperty(BASEPROP_SAVEPOINT, &more), 0);
  EXPECT_EQ(more, (1u << 16) + 2);
}

TEST_F(Undo, FreeingAVersionThatARevertGaveBackDoesNothing) {
  Load(3);
  ASSERT_EQ(Modify(2, 9, "mod"), 0);
  ASSERT_EQ(RevertNewest(), 0);
  ASSERT_EQ(ds->nextRecordNo, 4u);
  // The cursor frees the chain's later versions after the revert.
  EXPECT_EQ(ds->FreeRecordSlot(4), 0);
  EXPECT_EQ(ds->nextRecordNo, 4u);
  EXPECT_EQ(ds->freedSlots, 0u);
  EXPECT_EQ(StateOf(4), 0);
  EXPECT_EQ(ds->FreeRecordSlot(5), DSERR_OUTOFRANGE);
  EXPECT_EQ(ds->FreeRecordSlot(0), DSERR_OUTOFRANGE);
  // A slot freed already is left alone.
  ASSERT_EQ(ds->FreeRecordSlot(1), 0);
  ASSERT_EQ(ds->FreeRecordSlot(1), 0);
  EXPECT_EQ(ds->freedSlots, 1u);
}
