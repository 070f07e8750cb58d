/*
 * Tests of how a dataset stores, changes, deletes and undoes single records, and of overlaying one
 * record with fields of another. Most tests load a few records through the fixture, run an
 * operation, then compare record states, live count, change log, edit counter and the calls a
 * recording index received. Change logging decides the path: while it is on, a modify writes a new
 * version in the next slot and logs it; while it is off, the record is modified in place by way of
 * the spare slot behind the last record. Refused operations are checked for what they leave behind
 * as closely as successful ones. The later tests attach a calculation handler, a record
 * constraint, or a second dataset that serves as the overlay's source.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/blobstore.h"
#include "engine/core/dsidxfiltlist.h"
#include "tests/core/recordops_fixture.h"

using Entries = std::vector<ChangeLogEntry>;
using Records = std::vector<uint32_t>;
using States = std::vector<uint8_t>;

// States are bit sets, so the expected numbers add up: 1 is a superseded original, 2 deleted, 4
// inserted, 8 a modified version, and 0x20 marks a freed slot. The case lambdas capture nothing
// and reach the fixture through their argument.
TEST_F(RecordOps, StateTransitions) {
  // Three records loaded with logging off (state 0), then the operation.
  struct Case {
    const char* what;
    std::function<void(RecordOps&)> act;
    States states;  // slots 1 .. next record number - 1
    // Expected liveCount. A logged modify leaves it at 3, since the new version replaces the
    // original, while an insert makes it 4.
    uint32_t live;
    // Each entry gives the record, the version it came from (0 for none) and the kind of change:
    // {4, 2, 8} says record 4 is a modified version of record 2.
    Entries log;
    // Record numbers the index should hold. After a logged modify of 2 it holds 4 instead, so
    // superseded versions must leave the index.
    Records held;  // sorted
  } cases[] = {
      {"insert, logging on", [](RecordOps& t) { EXPECT_EQ(t.Insert(7, "new"), 0); },
       {0, 0, 0, 4}, 4, {{4, 0, 4}}, {1, 2, 3, 4}},
      {"insert, logging off",
       [](RecordOps& t) {
         // With logging off the new record gets state 0 rather than 4, and no log entry is made.
         t.SetLogging(false);
         EXPECT_EQ(t.Insert(7, "new"), 0);
       },
       {0, 0, 0, 0}, 4, {}, {1, 2, 3, 4}},
      {"modify, logging on", [](RecordOps& t) { EXPECT_EQ(t.Modify(2, 9, "mod"), 0); },
       {0, 1, 0, 8}, 3, {{4, 2, 8}}, {1, 3, 4}},
      {"modify, logging off, in place",
       [](RecordOps& t) {
         // No new version is made here: the state list keeps three entries and record 2 itself
         // takes the new name.
         t.SetLogging(false);
         EXPECT_EQ(t.Modify(2, 9, "mod"), 0);
         EXPECT_EQ(t.NameOf(2), "mod");
       },
       {0, 0, 0}, 3, {}, {1, 2, 3}},
      {"modify of an inserted record",
       [](RecordOps& t) {
         EXPECT_EQ(t.Insert(7, "new"), 0);
         // The insert bit travels along the version chain: record 4 becomes 4 + 1 = 5, and its new
         // version, record 5, gets 8 + 4 = 12. The second log entry points back at record 4.
         EXPECT_EQ(t.Modify(4, 8, "mod"), 0);
       },
       {0, 0, 0, 5, 12}, 4, {{4, 0, 4}, {5, 4, 8}}, {1, 2, 3, 5}},
      {"delete, logging on", [](RecordOps& t) { EXPECT_EQ(t.ds->DeleteStored(2), 0); },
       {0, 2, 0}, 2, {{2, 0, 2}}, {1, 3}},
      {"delete, logging off",
       [](RecordOps& t) {
         // Only the log entry depends on logging: the slot still gets state 2, the live count
         // still drops and the index still loses the record.
         t.SetLogging(false);
         EXPECT_EQ(t.ds->DeleteStored(2), 0);
       },
       {0, 2, 0}, 2, {}, {1, 3}},
      {"undo of a delete",
       [](RecordOps& t) {
         EXPECT_EQ(t.ds->DeleteStored(2), 0);
         // Undoing the delete clears the state to 0, puts the record back into the index and
         // removes the log entry.
         EXPECT_EQ(t.ds->UndoLastEntry(nullptr), 0);
       },
       {0, 0, 0}, 3, {}, {1, 2, 3}},
      {"undo of an insert in the last slot",
       [](RecordOps& t) {
         EXPECT_EQ(t.Insert(7, "new"), 0);
         EXPECT_EQ(t.ds->UndoLastEntry(nullptr), 0);
         EXPECT_EQ(t.StateOf(4), 0);  // given back as the spare slot
       },
       {0, 0, 0}, 3, {}, {1, 2, 3}},
      {"undo of an insert before the last slot",
       [](RecordOps& t) {
         EXPECT_EQ(t.Insert(7, "new"), 0);
         // The unlogged insert takes slot 5, so slot 4 is no longer the last one, yet the insert
         // of record 4 stays the newest log entry and is what the undo picks.
         t.SetLogging(false);
         EXPECT_EQ(t.Insert(8, "unlogged"), 0);
         t.SetLogging(true);
         EXPECT_EQ(t.ds->UndoLastEntry(nullptr), 0);
         EXPECT_EQ(t.BlankOf(4, t.kId), BLANKSTATE_BLANK);
         // A slot in the middle can't be given back without renumbering later records. It is
         // marked instead, 0x20 + 4 = 0x24, its fields are blanked and freedSlots counts it.
         EXPECT_EQ(t.ds->freedSlots, 1u);
       },
       {0, 0, 0, 0x24, 0}, 4, {}, {1, 2, 3, 5}},
      {"undo of a modify",
       [](RecordOps& t) {
         EXPECT_EQ(t.Modify(2, 9, "mod"), 0);
         EXPECT_EQ(t.ds->UndoLastEntry(nullptr), 0);
       },
       {0, 0, 0}, 3, {}, {1, 2, 3}},
      {"undo of a modify whose version is not last",
       [](RecordOps& t) {
         EXPECT_EQ(t.Modify(2, 9, "mod"), 0);
         // The same arrangement for a modify: slot 5 is taken, so undoing version 4 leaves it
         // marked as 0x20 + 8 = 0x28, while record 2 returns to state 0 and to the index.
         t.SetLogging(false);
         EXPECT_EQ(t.Insert(8, "unlogged"), 0);
         t.SetLogging(true);
         EXPECT_EQ(t.ds->UndoLastEntry(nullptr), 0);
       },
       {0, 0, 0, 0x28, 0}, 4, {}, {1, 2, 3, 5}},
      {"free a slot", [](RecordOps& t) { EXPECT_EQ(t.ds->FreeRecordSlot(2), 0); },
       {0, 0x20, 0}, 3, {}, {1, 2, 3}},
      {"free the last slot gives it back", [](RecordOps& t) { EXPECT_EQ(t.ds->FreeRecordSlot(3), 0); },
       {0, 0}, 3, {}, {1, 2, 3}},
  };
  // The two FreeRecordSlot cases show that freeing touches neither liveCount nor the index: both
  // still report three records afterwards, so a caller has to adjust them itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from three newly loaded records, so the slot numbers and counts expected
    // above don't depend on the order of the cases.
    Fresh(3);
    c.act(*this);
    EXPECT_EQ(RecordStates(), c.states);
    EXPECT_EQ(ds->liveCount, c.live);
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(index->Sorted(), c.held);
  }
}

TEST_F(RecordOps, ModifyingRecordFiveOfTenMakesVersionEleven) {
  Load(10);
  // Ten records leave 11 as the next number, so the version goes into slot 11 and nextRecordNo
  // moves to 12.
  ASSERT_EQ(Modify(5, 50, "five"), 0);
  ASSERT_EQ(ds->nextRecordNo, 12u);
  EXPECT_EQ(StateOf(11), ROWSTATE_MODIFIED);
  EXPECT_EQ(StateOf(5), ROWSTATE_ORIGINAL);
  EXPECT_EQ(Log(), (Entries{{11, 5, 8}}));
  EXPECT_EQ(NameOf(5), "r5");  // the original keeps its values
  EXPECT_EQ(NameOf(11), "five");
  uint32_t restored = 0;
  // Undo reports the record that is current again, here 5 and not the dropped version 11. As 11
  // was the last slot, nextRecordNo falls back to 11.
  ASSERT_EQ(ds->UndoLastEntry(&restored), 0);
  EXPECT_EQ(restored, 5u);
  EXPECT_EQ(StateOf(5), 0);
  EXPECT_EQ(ds->nextRecordNo, 11u);
}

// Successful inserts, deletes and modifies count once, refused ones not at all. Undo, revert and
// freeing a slot leave the counter alone.
TEST_F(RecordOps, EditCounter) {
  // Three records, then one operation; logging on and off alike.
  struct Case {
    const char* what;
    std::function<void(RecordOps&)> act;
    // Expected editCounter after the operation, the same whether logging is on or off.
    uint32_t added;
  } cases[] = {
      {"insert", [](RecordOps& t) { EXPECT_EQ(t.Insert(7, "x"), 0); }, 1},
      {"insert refused by the index", [](RecordOps& t) { EXPECT_EQ(t.Insert(2, "dup"), DSERR_KEYVIOL); }, 0},
      {"delete", [](RecordOps& t) { EXPECT_EQ(t.ds->DeleteStored(1), 0); }, 1},
      {"modify", [](RecordOps& t) { EXPECT_EQ(t.Modify(1, 9, "x"), 0); }, 1},
      {"modify refused by the index", [](RecordOps& t) { EXPECT_EQ(t.Modify(1, 2, "dup"), DSERR_KEYVIOL); }, 0},
      {"in place, a field changed",
       [](RecordOps& t) {
         auto b = t.Buffer(1, "same");
         EXPECT_EQ(t.ds->ModifyInPlace(1, b.data(), 0), 0);
       },
       1},
      {"in place, nothing given",
       [](RecordOps& t) {
         // A buffer that marks its fields as not changed is accepted but doesn't count as an edit.
         auto b = t.Unchanged();
         EXPECT_EQ(t.ds->ModifyInPlace(1, b.data(), 0), 0);
       },
       0},
      {"overlay", [](RecordOps& t) { EXPECT_EQ(t.ds->OverlayFromRecord(1, t.ds.get(), 3, 0, nullptr), DSERR_KEYVIOL); }, 1},
      {"overlay of a name only",
       [](RecordOps& t) {
         // One flag per field, nonzero meaning skip, so only Name is taken. Without the flags the
         // Id of record 3 would be copied too and clash with record 3 in the index, as in the case
         // before. A successful overlay counts 2, one the index refuses counts 1.
         const int32_t skip[] = {1, 0, 1, 1};
         EXPECT_EQ(t.ds->OverlayFromRecord(1, t.ds.get(), 3, 0, skip), 0);
         EXPECT_EQ(t.NameOf(1), "r3");
       },
       2},
      {"undo", [](RecordOps& t) {
         // Undo needs a log entry to work on, so logging is switched on even in the pass that runs
         // with it off.
         t.ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1);
         EXPECT_EQ(t.ds->DeleteStored(1), 0);
         // The delete has already counted; starting again from 0 leaves only what the undo adds.
         t.ds->editCounter = 0;
         EXPECT_EQ(t.ds->UndoLastEntry(nullptr), 0);
       }, 0},
      {"revert", [](RecordOps& t) {
         EXPECT_EQ(t.ds->DeleteStored(1), 0);
         t.ds->editCounter = 0;
         // RevertEntry is given the record, its earlier version and the kind of change directly,
         // so unlike the undo case it needs no log entry and no switch of logging.
         EXPECT_EQ(t.ds->RevertEntry(1, 0, ROWSTATE_DELETED), 0);
       }, 0},
      {"free", [](RecordOps& t) { EXPECT_EQ(t.ds->FreeRecordSlot(1), 0); }, 0},
  };
  for (bool logging : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (logging ? ", logging on" : ", logging off"));
      Fresh(3);
      SetLogging(logging);
      c.act(*this);
      EXPECT_EQ(ds->editCounter, c.added);
    }
  }
}

// The permission properties bind only logged changes, and each one stops its own operation: with
// inserts disabled a modify still passes, and with edits disabled a delete does. Read-only stops
// all three.
TEST_F(RecordOps, PermissionTestOnlyWhileLogging) {
  enum Op { kInsert, kModify, kDelete };
  struct Case {
    uint32_t property;
    Op op;
    bool logging;
    DSStatus status;
  } cases[] = {
      {BASEPROP_INSERTS_DISABLED, kInsert, true, DSERR_READONLYDB},
      {BASEPROP_INSERTS_DISABLED, kInsert, false, 0},
      {BASEPROP_INSERTS_DISABLED, kModify, true, 0},
      {BASEPROP_EDITS_DISABLED, kModify, true, DSERR_READONLYDB},
      {BASEPROP_EDITS_DISABLED, kModify, false, 0},
      {BASEPROP_EDITS_DISABLED, kDelete, true, 0},
      {BASEPROP_DELETES_DISABLED, kDelete, true, DSERR_READONLYDB},
      {BASEPROP_DELETES_DISABLED, kDelete, false, 0},
      {BASEPROP_READ_ONLY, kInsert, true, DSERR_READONLYDB},
      {BASEPROP_READ_ONLY, kModify, true, DSERR_READONLYDB},
      {BASEPROP_READ_ONLY, kDelete, true, DSERR_READONLYDB},
      {BASEPROP_READ_ONLY, kDelete, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "property " << c.property << " op " << c.op << " logging " << c.logging);
    Fresh(2);
    SetLogging(c.logging);
    // Set after the records are loaded and logging is chosen, so the property can only affect the
    // operation under test.
    ASSERT_EQ(ds->SetBaseProperty(c.property, 1), 0);
    const States before = RecordStates();
    DSStatus status = c.op == kInsert ? Insert(9, "x") : c.op == kModify ? Modify(1, 9, "x") : ds->DeleteStored(1);
    EXPECT_EQ(status, c.status);
    // A refusal has to come before the first write: no slot, counter or log entry may differ.
    if (status) {
      EXPECT_EQ(RecordStates(), before);
      EXPECT_EQ(ds->editCounter, 0u);
      EXPECT_TRUE(Log().empty());
    }
  }
}

TEST_F(RecordOps, RecordNumberChecks) {
  Load(3);
  ASSERT_EQ(ds->DeleteStored(2), 0);
  struct Case {
    // After loading three records, 0 lies before the first, 4 is the spare slot and 99 is far
    // beyond. Record 2 exists but is deleted, which gives a status of its own.
    uint32_t record;
    DSStatus status;
  } cases[] = {{0, DSERR_OUTOFRANGE}, {4, DSERR_OUTOFRANGE}, {99, DSERR_OUTOFRANGE}, {2, DSERR_NOTSUPPORTED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(Modify(c.record, 9, "x"), c.status);
    EXPECT_EQ(ds->DeleteStored(c.record), c.status);
    // The deleted record is replaced by 99 here, so this line checks only numbers outside the
    // stored records.
    EXPECT_EQ(ds->ModifyInPlace(c.record == 2 ? 99 : c.record, Buffer(9, "x").data(), 0),
              DSERR_OUTOFRANGE);
  }
  EXPECT_EQ(ds->nextRecordNo, 4u);
  // The one entry is the delete made at the start; none of the refused calls added another.
  EXPECT_EQ(Log().size(), 1u);
}

TEST_F(RecordOps, FailedInsertAndModifyLeaveEverythingAsItWas) {
  Load(3);
  // The index refuses the call whose name is set here, the same short names its call list uses:
  // ins for insert, rep for replace, rem for remove. The refusals come one after another on the
  // same records, so leftovers of one failure would show in the final checks.
  index->refuse = "ins";
  EXPECT_EQ(Insert(7, "x"), DSERR_KEYVIOL);
  index->refuse = "rep";
  EXPECT_EQ(Modify(1, 9, "x"), DSERR_KEYVIOL);
  index->refuse = "rem";
  EXPECT_EQ(ds->DeleteStored(1), DSERR_KEYVIOL);
  EXPECT_EQ(RecordStates(), (States{0, 0, 0}));
  EXPECT_EQ(StateOf(4), 0);  // the spare slot holds nothing
  EXPECT_EQ(ds->nextRecordNo, 4u);
  EXPECT_EQ(ds->liveCount, 3u);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(index->Sorted(), (Records{1, 2, 3}));
  EXPECT_EQ(ds->editCounter, 0u);
}

TEST_F(RecordOps, TheChangeIndexReadsTheStateWrittenBeforeTheBroadcast) {
  Load(2);
  AttachChangeIndex();
  index->calls.clear();
  ASSERT_EQ(Insert(7, "x"), 0);
  ASSERT_EQ(Modify(3, 8, "y"), 0);
  ASSERT_EQ(ds->DeleteStored(1), 0);
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);  // the delete
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);  // the modify: version 4 is the last slot
  // An entry gives the call, the record with its state at that moment, for a replace also the
  // record it replaces, and last the change index's suspend counter. States must be written before
  // the indexes are told: the modify shows 4 already at 12 and 3 at 5. The undo of it likewise
  // shows 3 back at 4 and version 4 already cleared to 0.
  EXPECT_EQ(index->calls, (std::vector<std::string>{
                              "ins 3 s4 c0", "rep 4 s12 3 s5 c0", "rem 1 s2 c0", "ins 1 s0 c0",
                              "rep 3 s4 4 s0 c0"}));
}

TEST_F(RecordOps, InPlaceModification) {
  Load(3);
  AttachChangeIndex();
  SetLogging(false);
  // Name is blank in record 2; a buffer that names only Id keeps the blank.
  ASSERT_EQ(ds->SetBlankState(nullptr, 2, kName, BLANKSTATE_BLANK), 0);
  auto b = Unchanged();
  const int32_t id = 20;
  ASSERT_EQ(ds->WriteBufferField(b.data(), kId, &id), 0);
  // Forget the calls made while loading, so the list holds only what the in-place change causes.
  index->calls.clear();
  // The new values first go to spare slot 4 and the indexes are asked to replace 2 by 4. Only then
  // are they moved into record 2, the index entry renumbered from 4 to 2 and the spare slot
  // cleared.
  ASSERT_EQ(ds->ModifyInPlace(2, b.data(), 0), 0);
  EXPECT_EQ(IdOf(2), 20);
  EXPECT_EQ(BlankOf(2, kName), BLANKSTATE_BLANK);
  EXPECT_EQ(ds->nextRecordNo, 4u);
  EXPECT_EQ(BlankOf(4, kId), 0);  // the spare slot is clear again
  // The indexes saw the spare slot, the change index suspended meanwhile.
  EXPECT_EQ(index->calls, (std::vector<std::string>{"rep 4 s0 2 s0 c1"}));
  EXPECT_EQ(index->Sorted(), (Records{1, 2, 3}));  // renumbered back
  // The suspension seen as c1 during the replace has to be lifted again.
  EXPECT_EQ(changeIndex->suspendCounter, 0u);
  EXPECT_EQ(ds->editCounter, 1u);
}

TEST_F(RecordOps, FailedInPlaceModificationLeavesTheRecord) {
  struct Case {
    const char* what;
    // Id 3 already belongs to record 3, so the unique index refuses it; 20 is free, which leaves
    // the price as the only reason to fail.
    bool duplicateId;
    bool widePrice;  // a decimal the field's precision cannot hold
    DSStatus status;
  } cases[] = {
      {"a key the unique index refuses", true, false, DSERR_KEYVIOL},
      {"a value the write rule refuses", false, true, DSERR_OUTOFRANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(3);
    SetLogging(false);
    ASSERT_EQ(ds->SetBlankState(nullptr, 2, kName, BLANKSTATE_BLANK), 0);
    auto b = Buffer(c.duplicateId ? 3 : 20, "changed");
    if (c.widePrice) {
      BcdBytes price = Bcd("123456.00");
      // The buffer write applies the same rule and refuses the value. The bytes and the blank
      // state are therefore set by hand, so that ModifyStored itself has to catch it.
      ASSERT_EQ(ds->WriteBufferField(b.data(), kPrice, price.data()), DSERR_OUTOFRANGE);
      // The raw value, as a caller's buffer may hold it.
      std::memcpy(b.data() + ds->Field(kPrice).offset, price.data(), ds->Field(kPrice).length);
      b[ds->Field(kPrice).blankOffset] = BLANKSTATE_VALUE;
    }
    // Logging is off, so ModifyStored takes the in-place path.
    EXPECT_EQ(ds->ModifyStored(2, b.data(), nullptr), c.status);
    EXPECT_EQ(IdOf(2), 2);
    // The buffer held a Name, so a partly applied change would show as a value here.
    EXPECT_EQ(BlankOf(2, kName), BLANKSTATE_BLANK);
    EXPECT_EQ(BlankOf(2, kPrice), BLANKSTATE_BLANK);
    EXPECT_EQ(ds->nextRecordNo, 4u);
    EXPECT_EQ(index->Sorted(), (Records{1, 2, 3}));
    EXPECT_EQ(ds->editCounter, 0u);
  }
}

TEST_F(RecordOps, InPlaceModificationOfNothingChangesNothing) {
  Load(2);
  SetLogging(false);
  ASSERT_EQ(ds->SetBlankState(nullptr, 1, kName, BLANKSTATE_BLANK), 0);
  auto b = Unchanged();
  index->calls.clear();
  uint32_t out = 0;
  ASSERT_EQ(ds->ModifyStored(1, b.data(), &out), 0);
  // The caller still gets the record number, though nothing was written and no index was called.
  EXPECT_EQ(out, 1u);
  EXPECT_TRUE(index->calls.empty());
  EXPECT_EQ(BlankOf(1, kName), BLANKSTATE_BLANK);
  EXPECT_EQ(ds->editCounter, 0u);
}

TEST_F(RecordOps, SlotCopies) {
  Load(2);
  std::vector<uint8_t> b(ds->recordSize, 0);
  ASSERT_EQ(ds->ReadRecordSlot(2, b.data()), 0);
  int32_t id = 0;
  uint8_t blank = 9;
  ASSERT_EQ(ds->ReadBufferField(b.data(), kId, &id, &blank), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(b[ds->Field(kPrice).blankOffset], BLANKSTATE_BLANK);
  // The spare slot may be written and read; beyond it nothing.
  EXPECT_EQ(ds->WriteRecordSlot(3, b.data()), 0);
  // Two records are stored, so slot 3 is the spare one and the highest number accepted.
  EXPECT_EQ(ds->ReadRecordSlot(3, nullptr), 0);  // into the work buffer
  EXPECT_EQ(ds->ReadRecordSlot(4, b.data()), DSERR_OUTOFRANGE);
  EXPECT_EQ(ds->WriteRecordSlot(4, b.data()), DSERR_OUTOFRANGE);
  EXPECT_EQ(ds->ReadRecordSlot(0, b.data()), DSERR_OUTOFRANGE);
  // A move copies state, values and blanks and clears the source's blanks.
  ASSERT_EQ(ds->WriteStoredField(2, 0, std::vector<uint8_t>{ROWSTATE_DELETED}.data()), 0);
  // The target comes first, the source second.
  ASSERT_EQ(ds->MoveRecordSlot(3, 2), 0);
  EXPECT_EQ(StateOf(3), ROWSTATE_DELETED);
  EXPECT_EQ(IdOf(3), 2);
  EXPECT_EQ(BlankOf(3, kPrice), BLANKSTATE_BLANK);
  // Clearing the source's blanks makes its Price read as a value again, while its state stays.
  // Whoever moves a slot has to deal with the old state separately.
  EXPECT_EQ(BlankOf(2, kPrice), BLANKSTATE_VALUE);
  EXPECT_EQ(StateOf(2), ROWSTATE_DELETED);
  // Moving a slot onto itself succeeds.
  EXPECT_EQ(ds->MoveRecordSlot(2, 2), 0);
  EXPECT_EQ(ds->MoveRecordSlot(0, 2), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds->MoveRecordSlot(9, 2), DSERR_INVALIDPARAM);
}

// Slot 1 held state 2 before the dataset was emptied. The insert that reuses it must write 0 and
// not inherit the old state.
TEST_F(RecordOps, InsertAfterEmptyingHasStateZero) {
  Load(2);
  ASSERT_EQ(ds->DeleteStored(1), 0);
  ASSERT_EQ(ds->RemoveAllRecords(), 0);
  index->Empty();
  SetLogging(false);
  ASSERT_EQ(Insert(5, "again"), 0);
  EXPECT_EQ(RecordStates(), (States{0}));
  EXPECT_EQ(NameOf(1), "again");
}

TEST_F(RecordOps, InsertWithoutBufferKeepsTheLoadersState) {
  SetLogging(false);
  // Nothing is loaded, so the spare slot has to be provided before fields can be written to record
  // 1.
  ASSERT_EQ(ds->EnsureSpareSlot(), 0);
  const uint8_t state = ROWSTATE_INSERTED | ROWSTATE_MODIFIED;
  const int32_t id = 4;
  ASSERT_EQ(ds->WriteStoredField(1, 0, &state), 0);
  ASSERT_EQ(ds->WriteStoredField(1, kId, &id), 0);
  uint32_t out = 0;
  // Without a buffer the insert takes over what the caller put into the spare slot. The state
  // stays 4 + 8 = 12, although an insert from a buffer with logging off would get 0.
  ASSERT_EQ(ds->InsertStored(nullptr, &out), 0);
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(StateOf(1), state);
  EXPECT_EQ(ds->liveCount, 1u);
  EXPECT_EQ(ds->editCounter, 1u);
}

namespace {
// Fields: Id, and Twice, calculated as 2 x Id unless Id is negative.
DSStatus Doubling(ClientData client, uint8_t* record) {
  // The client value carries the dataset pointer, which the handler needs to reach fields of the
  // record buffer.
  auto* base = reinterpret_cast<DSBASE*>(client);
  int32_t id = 0;
  base->ReadBufferField(record, 1, &id, nullptr);
  if (id < 0) return DSERR_CONSTRAINTFAILED;
  const int32_t twice = 2 * id;
  return base->WriteBufferField(record, 2, &twice);
}
}  // namespace

// The handler runs on the buffer before an insert and on the stored record after an undone delete.
TEST(RecordOpsCalc, CalculatedFieldsRunAndTheirStatusStopsAnInsert) {
  DatasetRef ds;
  FieldDescriptor twice = Fld("Twice", fldINT32);
  twice.calcKind = 1;
  ASSERT_EQ(ds.Define({Fld("Id", fldINT32), twice}), 0);
  while (ds->firstIndex) ds->ReleaseIndex(ds->firstIndex);
  ds->calcHandler = Doubling;
  ds->calcClient = reinterpret_cast<ClientData>(ds.get());
  std::vector<uint8_t> b(ds->recordSize, 0);
  int32_t id = 21;
  // Only Id is given; Twice is still 0 in the buffer, so the 42 read back must come from the
  // handler.
  ASSERT_EQ(ds->WriteBufferField(b.data(), 1, &id), 0);
  ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
  int32_t value = 0;
  ASSERT_EQ(ds->ReadStoredField(1, 2, &value, nullptr), 0);
  EXPECT_EQ(value, 42);
  // The handler's refusal is the insert's.
  id = -1;
  ASSERT_EQ(ds->WriteBufferField(b.data(), 1, &id), 0);
  EXPECT_EQ(ds->InsertStored(b.data(), nullptr), DSERR_CONSTRAINTFAILED);
  EXPECT_EQ(ds->nextRecordNo, 2u);
  // An undone delete runs them on the stored record.
  const int32_t stale = 0;
  // Replace the stored 42 by 0. Otherwise the check after the undo would pass even if nothing had
  // been recalculated.
  ASSERT_EQ(ds->WriteStoredField(1, 2, &stale), 0);
  ASSERT_EQ(ds->DeleteStored(1), 0);
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);
  ASSERT_EQ(ds->ReadStoredField(1, 2, &value, nullptr), 0);
  EXPECT_EQ(value, 42);
}

namespace {
// A record constraint: the Id must not be 7.
int32_t IdIsNotSeven(ClientData client, uint8_t* record) {
  int32_t id = 0;
  reinterpret_cast<DSBASE*>(client)->ReadBufferField(record, 1, &id, nullptr);
  // Nonzero lets the record pass, zero refuses it with DSERR_CONSTRAINTFAILED.
  return id != 7;
}
}  // namespace

TEST_F(RecordOps, ConstraintsRefuseInsertsAndModifiesUnlessSwitchedOff) {
  Load(1);
  ds->constraints = new DSExprList(ds.get());  // the dataset frees it
  ASSERT_EQ(ds->constraints->AddHandler(reinterpret_cast<ClientData>(ds.get()), IdIsNotSeven, nullptr), 0);
  // A refused insert must not use up a record number.
  const uint32_t next = ds->nextRecordNo;
  EXPECT_EQ(Insert(7, "x"), DSERR_CONSTRAINTFAILED);
  EXPECT_EQ(ds->nextRecordNo, next);
  EXPECT_EQ(ds->liveCount, 1u);
  auto seven = Buffer(7, "x");
  EXPECT_EQ(ds->ModifyStored(1, seven.data(), nullptr), DSERR_CONSTRAINTFAILED);
  EXPECT_EQ(Insert(8, "x"), 0);
  ds->constraintsOff = 1;
  // The very buffer refused above is now accepted, so the switch alone makes the difference.
  EXPECT_EQ(ds->ModifyStored(1, seven.data(), nullptr), 0);
}

namespace {
// The overlay's source: a field in front of ours (so field offset 1 lines
// them up), then Id, Name, a wider Price and Memo.
class Overlay : public RecordOps {
 public:
  // The source's single record is written into its spare slot field by field, and NextRecordSlot
  // then makes that slot record 1. Lead is left blank so that a test with offset 0 can recognise
  // it.
  void SetUp() override {
    RecordOps::SetUp();
    ASSERT_EQ(source.Define({Fld("Lead", fldINT16), Fld("Id", fldINT32), Fld("Name", fldZSTRING, 9),
                             Fld("Price", fldBCD, 10, 2), Fld("Memo", fldBLOB, 0, 0, fldstMEMO)}),
              0);
    ASSERT_EQ(source->EnsureSpareSlot(), 0);
    const int32_t id = 77;
    ASSERT_EQ(source->WriteStoredField(1, 2, &id), 0);
    ASSERT_EQ(source->WriteStoredField(1, 3, NameValue("src").data()), 0);
    ASSERT_EQ(source->WriteStoredField(1, 4, Bcd("12.50").data()), 0);
    ASSERT_EQ(source->SetBlankState(nullptr, 1, 1, BLANKSTATE_BLANK), 0);
    SourceMemo("xyz");
    ASSERT_EQ(source->NextRecordSlot(), 0);
    Load(2);
  }
  // The blob is created through the source's work buffer, then the field's bytes, which hold the
  // blob handle, are copied into the stored record.
  void SourceMemo(const char* text) {
    uint8_t* b = source->workBuffer;
    ASSERT_EQ(source->WriteBufferBlob(b, 5, 0, text, static_cast<uint32_t>(std::strlen(text))), 0);
    ASSERT_EQ(source->WriteStoredField(1, 5, b + source->Field(5).offset), 0);
  }
  // The buffer serves only to create the blob. Just the Memo field is stored, so record state,
  // index and log stay out of it.
  void OwnMemo(uint32_t r, const char* text) {
    auto b = Buffer(IdOf(r), NameOf(r).c_str());
    ASSERT_EQ(ds->WriteBufferBlob(b.data(), kMemo, 0, text, static_cast<uint32_t>(std::strlen(text))), 0);
    ASSERT_EQ(ds->WriteStoredField(r, kMemo, b.data() + ds->Field(kMemo).offset), 0);
  }
  // The handle identifies the blob: 0 stands for none, a negative one for a blob not fetched yet.
  BlobHandle MemoHandle(uint32_t r) {
    BlobHandle h = 0;
    EXPECT_EQ(ds->ReadStoredField(r, kMemo, &h, nullptr), 0);
    return h;
  }
  std::string Memo(uint32_t r) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // A handle the blob store can't resolve gives "?", which differs from the texts used in these
    // tests.
    if (ds->blobStore->BlobData(MemoHandle(r), &length, &bytes)) return "?";
    return std::string(reinterpret_cast<const char*>(bytes), length);
  }
  DatasetRef source;
};
}  // namespace

TEST_F(Overlay, FieldsComeFromTheSourceWithinBothFieldCounts) {
  // With offset 1 field i takes the source's field i + 1: Id comes from field 2 and Memo from
  // field 5.
  ASSERT_EQ(ds->OverlayFromRecord(1, source.get(), 1, 1, nullptr), 0);
  EXPECT_EQ(IdOf(1), 77);
  EXPECT_EQ(NameOf(1), "src");
  uint8_t price[8] = {};
  ASSERT_EQ(ds->ReadStoredField(1, kPrice, price, nullptr), 0);
  EXPECT_EQ(BcdText(price), "0012.50");  // rescaled to the field's precision
  EXPECT_EQ(Memo(1), "xyz");
  // The overlay counts twice, as in the edit counter test, and it changes record 1 in place
  // without a new version, though logging is on.
  EXPECT_EQ(ds->editCounter, 2u);
  EXPECT_EQ(index->Sorted(), (Records{1, 2}));
  // Offset 0: field i takes the source's field i; the source has more
  // fields, and the walk (with one skip flag per field of ours) ends at ours.
  const int32_t onlyFirst[] = {0, 1, 1, 1};
  ASSERT_EQ(ds->OverlayFromRecord(2, source.get(), 1, 0, onlyFirst), 0);
  EXPECT_EQ(BlankOf(2, kId), BLANKSTATE_BLANK);  // from the source's blank Lead
}

TEST_F(Overlay, SkippedFields) {
  // A link field ties a record to its master, so the overlay leaves it alone even without a skip
  // flag.
  ds->Field(kName).attributes |= FIELDATTR_LINKFIELD;
  // A source field marked as not changed has nothing to give; our Price was blank and stays so.
  ASSERT_EQ(source->SetBlankState(nullptr, 1, 4, BLANKSTATE_UNCHANGED), 0);
  const int32_t skip[] = {1, 0, 0, 0};
  ASSERT_EQ(ds->OverlayFromRecord(1, source.get(), 1, 1, skip), 0);
  EXPECT_EQ(IdOf(1), 1);           // its skip flag
  EXPECT_EQ(NameOf(1), "r1");      // a link field
  EXPECT_EQ(BlankOf(1, kPrice), BLANKSTATE_BLANK);  // the source's BlankState 2
  EXPECT_EQ(Memo(1), "xyz");
  // A source blob that was not fetched, or none, leaves ours.
  const BlobHandle notFetched = -40;
  ASSERT_EQ(source->WriteStoredField(1, 5, &notFetched), 0);
  // Give the record a blob of its own first, so that keeping it can be told from having none.
  OwnMemo(1, "own");
  ASSERT_EQ(ds->OverlayFromRecord(1, source.get(), 1, 1, skip), 0);
  EXPECT_EQ(Memo(1), "own");
}

TEST_F(Overlay, OwnBlobIsOverwrittenWithExactlyTheNewBytes) {
  // The new text is shorter, longer and equally long in turn. A blob that failed to shrink would
  // read "xyzdef" in the first case.
  struct Case {
    const char* own;
    const char* theirs;
  } cases[] = {{"abcdef", "xyz"}, {"abc", "0123456789"}, {"same", "SAME"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    OwnMemo(1, c.own);
    SourceMemo(c.theirs);
    // Read before the overlay, because the bytes must be replaced under the same handle and not in
    // a new blob.
    const BlobHandle handle = MemoHandle(1);
    ASSERT_EQ(ds->OverlayFromRecord(1, source.get(), 1, 1, nullptr), 0);
    EXPECT_EQ(MemoHandle(1), handle);
    EXPECT_EQ(Memo(1), c.theirs);
  }
}

TEST_F(Overlay, ABlobNotFetchedBecomesTheNewBlobOfEveryOlderVersion) {
  // Record 1 holds a blob not fetched, then is modified twice with logging on.
  const BlobHandle notFetched = -12;
  ASSERT_EQ(ds->WriteStoredField(1, kMemo, &notFetched), 0);
  // Two records are loaded, so modifying 1 makes version 3 and modifying 3 makes version 4: the
  // chain is 4, 3, 1.
  for (uint32_t r : {1u, 3u}) {
    auto b = Buffer(1, "again");
    // The handle of the blob not fetched is copied in raw, so all three versions share -12.
    std::memcpy(b.data() + ds->Field(kMemo).offset, &notFetched, sizeof notFetched);
    b[ds->Field(kMemo).blankOffset] = BLANKSTATE_VALUE;
    ASSERT_EQ(ds->ModifyStored(r, b.data(), nullptr), 0);
  }
  ASSERT_EQ(ds->nextRecordNo, 5u);
  ASSERT_EQ(ds->OverlayFromRecord(4, source.get(), 1, 1, nullptr), 0);
  const BlobHandle made = MemoHandle(4);
  EXPECT_GT(made, 0);
  EXPECT_EQ(Memo(4), "xyz");
  // The older versions 3 and 1 follow to the new handle. Record 2 is outside the chain and keeps
  // 0.
  EXPECT_EQ(MemoHandle(3), made);
  EXPECT_EQ(MemoHandle(1), made);
  EXPECT_EQ(MemoHandle(2), 0);
}

TEST_F(Overlay, AFailedOverlayLeavesTheRecord) {
  struct Case {
    const char* what;
    const char* price;
    const char* refuse;
    DSStatus status;
    // A value refused while the fields are gathered counts nothing. A refusal by the index comes
    // later, after the overlay has counted once.
    uint32_t counted;
  } cases[] = {
      {"a value the write rule refuses", "12345678.00", "", DSERR_OUTOFRANGE, 0},
      {"an index's refusal", "1.00", "rep", DSERR_KEYVIOL, 1},
  };
  AttachChangeIndex();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases use the same records, so the counter restarts here, and the first failure must
    // leave record 1 intact for the second to begin properly.
    ds->editCounter = 0;
    ASSERT_EQ(source->WriteStoredField(1, 4, Bcd(c.price).data()), 0);
    index->refuse = c.refuse;
    EXPECT_EQ(ds->OverlayFromRecord(1, source.get(), 1, 1, nullptr), c.status);
    EXPECT_EQ(IdOf(1), 1);
    EXPECT_EQ(NameOf(1), "r1");
    EXPECT_EQ(BlankOf(1, kPrice), BLANKSTATE_BLANK);
    EXPECT_EQ(BlankOf(3, kId), BLANKSTATE_VALUE);  // the spare slot clear again
    EXPECT_EQ(ds->editCounter, c.counted);
    // The change index must be resumed on the failing paths too, or it would stay suspended for
    // later changes.
    EXPECT_EQ(changeIndex->suspendCounter, 0u);
  }
  // Record 3 is our spare slot and record 2 lies behind the source's only record; a null source
  // gets the same status.
  EXPECT_EQ(ds->OverlayFromRecord(3, source.get(), 1, 1, nullptr), DSERR_OUTOFRANGE);
  EXPECT_EQ(ds->OverlayFromRecord(1, source.get(), 2, 1, nullptr), DSERR_OUTOFRANGE);
  EXPECT_EQ(ds->OverlayFromRecord(1, nullptr, 1, 1, nullptr), DSERR_OUTOFRANGE);
}
