// Editing through the cursor: insert, replace, erase, undo and revert, with
// change logging on and off, and the checks of the image.
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/dsidxchg.h"
#include "tests/core/cursor_fixture.h"

using States = std::vector<uint8_t>;

namespace {
// Slot numbers start at 1 and nextRecordNo is the first one not yet used. The list runs over slots
// rather than over an index, so it also shows the old versions and erased records that a walk
// skips.
States SlotStates(CursorData& t) {
  States states;
  for (uint32_t r = 1; r < t.ds->nextRecordNo; ++r) states.push_back(t.StateOf(r));
  return states;
}
}  // namespace

// Each case runs twice on a new dataset of 10, 20 and 30, once with logging on and once with it
// off. The walked ids and the edit counter must come out the same both times; only the slot states
// and the log may differ.
TEST(CursorEdits, WithLoggingOnAndOff) {
  struct Case {
    const char* what;
    std::function<void(DSCursor*)> act;
    std::vector<int32_t> ids;  // the records afterwards, in order
    uint32_t edits;            // the edit counter, and the log entries while logging
    // The replace case shows the difference. With logging, {0, 1, 0, 8} means slot 2 keeps the
    // original, now marked 1, while the new version takes slot 4, marked 8. Without logging slot 2
    // is rewritten, so there is no fourth slot and its state stays 0. An erase marks its slot 2 in
    // both modes.
    States logged, unlogged;   // the states of slots 1 .. with logging on and off
  } cases[] = {
      {"add",
       [](DSCursor* c) {
         auto image = CursorData::NewRecord(c, 40, "new");
         ASSERT_EQ(c->AddRecord(image.data()), 0);
         // Read right after the call, as the platform does.
         EXPECT_EQ(CursorData::CurrentId(c), 40);
       },
       {10, 20, 30, 40}, 1, {0, 0, 0, 4}, {0, 0, 0, 0}},
      {"replace",
       [](DSCursor* c) {
         ASSERT_EQ(c->GoToOrdinal(2), 0);
         auto image = CursorData::Edited(c, "mod");
         ASSERT_EQ(c->ReplaceCurrent(image.data()), 0);
         EXPECT_EQ(CursorData::CurrentName(c), "mod");
       },
       {10, 20, 30}, 1, {0, 1, 0, 8}, {0, 0, 0}},
      {"replace with the record as it is",
       [](DSCursor* c) {
         // The image goes back exactly as it was read. Such a replacement succeeds but counts as
         // no edit: the counter stays 0, nothing is logged and no new slot is taken.
         ASSERT_EQ(c->GoToOrdinal(2), 0);
         std::vector<uint8_t> image(CursorData::RecordSize(c), 0);
         ASSERT_EQ(c->ReadCurrentRecord(image.data()), 0);
         ASSERT_EQ(c->ReplaceCurrent(image.data()), 0);
       },
       {10, 20, 30}, 0, {0, 0, 0}, {0, 0, 0}},
      {"erase",
       [](DSCursor* c) {
         ASSERT_EQ(c->GoToOrdinal(1), 0);
         ASSERT_EQ(c->EraseCurrent(), 0);
       },
       {20, 30}, 1, {2, 0, 0}, {2, 0, 0}},
      {"edits on a crack",
       [](DSCursor* c) {
         // After the last record there is nothing to erase or replace, so both answer DSERR_EOF. A
         // null image gets DSERR_INVALIDPARAM even here, which means the parameter is checked
         // before the position.
         ASSERT_EQ(c->GoAfterLast(), 0);
         EXPECT_EQ(c->EraseCurrent(), DSERR_EOF);
         std::vector<uint8_t> image(CursorData::RecordSize(c), 0);
         EXPECT_EQ(c->ReplaceCurrent(image.data()), DSERR_EOF);
         EXPECT_EQ(c->ReplaceCurrent(nullptr), DSERR_INVALIDPARAM);
         EXPECT_EQ(c->AddRecord(nullptr), DSERR_INVALIDPARAM);
       },
       {10, 20, 30}, 0, {0, 0, 0}, {0, 0, 0}},
  };
  for (bool logging : {true, false}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.what << (logging ? ", logging" : ", no logging"));
      CursorData t;
      t.Define();
      t.Load({10, 20, 30}, logging);
      CursorRef c(t.ds.get());
      // An ASSERT that fails inside act returns from the lambda only, so the checks below still
      // run and report the state it left.
      k.act(c.get());
      EXPECT_EQ(CursorData::Walk(c.get()), k.ids);
      EXPECT_EQ(t.ds->editCounter, k.edits);
      EXPECT_EQ(SlotStates(t), logging ? k.logged : k.unlogged);
      // While logging, each counted edit has its own log entry, so the two numbers agree. The
      // three loaded records are in neither.
      EXPECT_EQ(t.LogCount(), logging ? k.edits : 0u);
    }
  }
}

// A required field must hold a real value in the image itself. Each case spoils Name in one way,
// and both an insert and a replacement must refuse it with nothing changed.
TEST_F(CursorTest, RequiredFields) {
  CursorData t;
  t.Define(FIELDATTR_REQUIRED);
  t.Load({10});
  CursorRef c(t.ds.get());
  struct Case {
    const char* what;
    // The last case writes the state byte directly. It lies third from the record's end, and
    // marking it unchanged is refused even in a replacement, where the stored "r10" could have
    // supplied the value.
    std::function<void(std::vector<uint8_t>&)> make;  // from a record with Name "x"
  } cases[] = {
      {"blank", [&](std::vector<uint8_t>& r) { ASSERT_EQ(c->WriteField(r.data(), kName, nullptr), 0); }},
      {"empty text", [&](std::vector<uint8_t>& r) { ASSERT_EQ(c->WriteField(r.data(), kName, ""), 0); }},
      {"only blanks", [&](std::vector<uint8_t>& r) { ASSERT_EQ(c->WriteField(r.data(), kName, "   "), 0); }},
      {"unchanged", [&](std::vector<uint8_t>& r) { r[RecordSize(c.get()) - 3] = BLANKSTATE_UNCHANGED; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto added = NewRecord(c.get(), 20, "x");
    k.make(added);
    EXPECT_EQ(c->AddRecord(added.data()), DSERR_REQDERR);
    // The replacement needs a current record, and the Walk that ends the previous round has moved
    // the cursor, so each round positions it again.
    ASSERT_EQ(c->GoToOrdinal(1), 0);
    auto replaced = Edited(c.get(), "x");
    k.make(replaced);
    EXPECT_EQ(c->ReplaceCurrent(replaced.data()), DSERR_REQDERR);
    EXPECT_EQ(CurrentName(c.get()), "r10");
    EXPECT_EQ(Walk(c.get()), std::vector<int32_t>{10});
  }
  // Four cases with two attempts each make eight refused edits, and none of them may reach the
  // counter or the log.
  EXPECT_EQ(t.ds->editCounter, 0u);
  EXPECT_EQ(t.LogCount(), 0u);
}

// The key check must come before anything is stored: a refused insert or replacement leaves the
// records, the edit counter and the cursor's position as they were.
TEST_F(CursorTest, UniqueKeys) {
  AddUniqueIdIndex();
  Load({10, 20, 30});
  CursorRef c(ds.get());
  auto duplicate = NewRecord(c.get(), 20, "dup");
  EXPECT_EQ(c->AddRecord(duplicate.data()), DSERR_KEYVIOL);
  ASSERT_EQ(c->GoToOrdinal(3), 0);
  // Record 30 tries to take the key of record 10. Only the key is in conflict, as names are not
  // part of the index.
  const int32_t taken = 10;
  auto image = Edited(c.get(), "dup", &taken);
  EXPECT_EQ(c->ReplaceCurrent(image.data()), DSERR_KEYVIOL);
  // The cursor keeps its place and the dataset its records.
  EXPECT_EQ(CurrentId(c.get()), 30);
  EXPECT_EQ(Walk(c.get()), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(ds->editCounter, 0u);
  // A free key is still accepted after the two refusals.
  auto fresh = NewRecord(c.get(), 40, "new");
  EXPECT_EQ(c->AddRecord(fresh.data()), 0);
}

// Read-only is judged by comparing values, not by whether the field was written: a different value
// is refused, while the same value or a blank one passes.
TEST_F(CursorTest, ReadOnlyFields) {
  Load({10, 20});
  CursorRef c(ds.get());
  ASSERT_EQ(c->GoToOrdinal(1), 0);
  ASSERT_EQ(c->SetCursorProperty(CURPROP_SET_FIELD_READONLY, kName), 0);
  auto changed = Edited(c.get(), "changed");
  EXPECT_EQ(c->ReplaceCurrent(changed.data()), DSERR_READONLYFLD);
  // The same value, or none, passes.
  const int32_t id = 11;
  auto same = Edited(c.get(), "r10", &id);
  EXPECT_EQ(c->ReplaceCurrent(same.data()), 0);
  EXPECT_EQ(CurrentId(c.get()), 11);
  std::vector<uint8_t> blanked(RecordSize(c.get()), 0);
  ASSERT_EQ(c->ReadCurrentRecord(blanked.data()), 0);
  ASSERT_EQ(c->WriteField(blanked.data(), kName, nullptr), 0);
  EXPECT_EQ(c->ReplaceCurrent(blanked.data()), 0);
  int32_t blank = 0;
  ASSERT_EQ(c->ReadField(nullptr, kName, nullptr, &blank), 0);
  EXPECT_EQ(blank, BLANKSTATE_BLANK);
  // Name is blank by now, so the replacement below puts a value into a blank field, which is
  // allowed once the property is cleared.
  ASSERT_EQ(c->SetCursorProperty(CURPROP_CLEAR_FIELD_READONLY, kName), 0);
  auto again = Edited(c.get(), "changed");
  EXPECT_EQ(c->ReplaceCurrent(again.data()), 0);
  EXPECT_EQ(CurrentName(c.get()), "changed");
}

// BlankRecord leaves the fields marked as unchanged, and ReplaceCurrent fills those from the
// stored record. With logging the values go into a new version, without it they must survive the
// rewrite of the slot itself, so both ways are run.
TEST_F(CursorTest, UnchangedFieldsKeepTheirValuesInAReplacement) {
  for (bool logging : {true, false}) {
    SCOPED_TRACE(logging ? "logging" : "in place");
    CursorData t;
    t.Define();
    t.Load({10}, logging);
    CursorRef c(t.ds.get());
    ASSERT_EQ(c->StepBy(1), 0);
    std::vector<uint8_t> image(RecordSize(c.get()), 0);
    ASSERT_EQ(c->BlankRecord(image.data()), 0);
    ASSERT_EQ(c->WriteField(image.data(), kId, nullptr), 0);  // only Id changes: it goes blank
    ASSERT_EQ(c->ReplaceCurrent(image.data()), 0);
    // The 7 is a start value the checks do not expect, so a read that left the variable alone
    // would fail them.
    int32_t blank = 7;
    ASSERT_EQ(c->ReadField(nullptr, kName, nullptr, &blank), 0);
    EXPECT_EQ(blank, BLANKSTATE_VALUE);
    EXPECT_EQ(CurrentName(c.get()), "r10");
    ASSERT_EQ(c->ReadField(nullptr, kId, nullptr, &blank), 0);
    EXPECT_EQ(blank, BLANKSTATE_BLANK);
  }
}

// With no key to decide the place, the cursor does. Standing at ordinal 3 on record 30, it puts 25
// at ordinal 3 and 30 moves to ordinal 4.
TEST_F(CursorTest, AnInsertInAnOrderWithoutKeysTakesTheCursorsPlace) {
  Load({10, 20, 30, 40});
  CursorRef c(ds.get());
  ASSERT_EQ(c->GoToOrdinal(3), 0);
  auto image = NewRecord(c.get(), 25, "new");
  ASSERT_EQ(c->AddRecord(image.data()), 0);
  EXPECT_EQ(CurrentId(c.get()), 25);
  EXPECT_EQ(Ordinal(c.get()), 3u);
  EXPECT_EQ(Walk(c.get()), (std::vector<int32_t>{10, 20, 25, 30, 40}));
  // The place for the insert is passed through the index and must be 0 again afterwards, or a
  // later insert could land there too.
  EXPECT_EQ(ds->defaultIndex->insertPosition, 0u);
  // On a crack the new record goes to the end.
  ASSERT_EQ(c->GoToOrdinal(2), 0);
  // Setting the position status to 0 puts the cursor on a crack without a move, so the ordinal 2
  // it had just reached no longer decides where the record goes.
  ASSERT_EQ(c->SetCursorProperty(CURPROP_POSITION_STATUS, 0), 0);
  auto appended = NewRecord(c.get(), 50, "end");
  ASSERT_EQ(c->AddRecord(appended.data()), 0);
  EXPECT_EQ(CurrentId(c.get()), 50);
  EXPECT_EQ(Walk(c.get()), (std::vector<int32_t>{10, 20, 25, 30, 40, 50}));
  // Posted one after another from before the first record, with no move
  // between, records are appended in turn.
  CursorRef fresh(ds.get());
  // After an insert the cursor reads the new record. If the next insert took that record's place,
  // 70 would come before 60.
  for (int32_t id : {60, 70}) {
    auto more = NewRecord(fresh.get(), id, "more");
    ASSERT_EQ(fresh->AddRecord(more.data()), 0);
  }
  EXPECT_EQ(Walk(c.get()), (std::vector<int32_t>{10, 20, 25, 30, 40, 50, 60, 70}));
}

// The image asks for Id 99 each time, and AddRecord overwrites it with 1, 2 and 3. The next value
// to hand out is then 4.
TEST(CursorAutoInc, AddRecordTakesTheNextValue) {
  CursorData t;
  t.Define(0, fldstAUTOINC);
  ASSERT_EQ(t.ds->autoIncField, CursorData::kId);
  CursorRef c(t.ds.get());
  for (int32_t expected : {1, 2, 3}) {
    auto image = CursorData::NewRecord(c.get(), 99, "a");
    ASSERT_EQ(c->AddRecord(image.data()), 0);
    EXPECT_EQ(CursorData::CurrentId(c.get()), expected);
  }
  EXPECT_EQ(t.ds->nextAutoInc, 4);
}

TEST_F(CursorTest, UndoLastEdit) {
  OrderDefaultBy(kId, 0);  // a restored record goes back to its key's place
  Load({10, 20, 30});
  CursorRef c(ds.get());
  // Loading leaves the log empty although logging is on afterwards, so there is nothing to undo
  // yet.
  EXPECT_EQ(c->UndoLastEdit(TRUE), DSERR_NOTHINGTOUNDO);
  ASSERT_EQ(c->GoToOrdinal(2), 0);
  auto image = Edited(c.get(), "mod");
  ASSERT_EQ(c->ReplaceCurrent(image.data()), 0);
  ASSERT_EQ(c->GoToOrdinal(1), 0);
  ASSERT_EQ(c->EraseCurrent(), 0);
  // The erase, then the modification; following, the cursor goes to the
  // record each undo restored.
  ASSERT_EQ(c->UndoLastEdit(TRUE), 0);
  // After the undone erase one step forward arrives on record 10. The undone modification below is
  // read without any step.
  EXPECT_EQ(c->StepBy(1), 0);
  EXPECT_EQ(CurrentId(c.get()), 10);
  ASSERT_EQ(c->UndoLastEdit(TRUE), 0);
  EXPECT_EQ(CurrentName(c.get()), "r20");
  EXPECT_EQ(Walk(c.get()), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(LogCount(), 0u);
  EXPECT_EQ(ds->editCounter, 2u);  // undo does not lower it
  // Without following, the cursor stays where it is.
  ASSERT_EQ(c->GoToOrdinal(3), 0);
  auto again = Edited(c.get(), "again");
  ASSERT_EQ(c->ReplaceCurrent(again.data()), 0);
  ASSERT_EQ(c->GoToOrdinal(1), 0);
  ASSERT_EQ(c->UndoLastEdit(FALSE), 0);
  EXPECT_EQ(CurrentId(c.get()), 10);
}

// A revert takes back all changes of one record, however many there are, and leaves later changes
// of other records in place. Undo, in contrast, works from the end of the log.
TEST_F(CursorTest, RevertCurrent) {
  struct Case {
    const char* what;
    std::function<void(DSCursor*)> act;  // leaves the cursor where RevertCurrent runs
    DSStatus status;                     // StepBy(0) afterwards
    std::vector<int32_t> ids;
    std::vector<std::string> names;
  } cases[] = {
      {"a modification",
       [](DSCursor* c) {
         ASSERT_EQ(c->GoToOrdinal(2), 0);
         // Two edits in a row make sure that the revert goes back to the loaded "r20" and does not
         // stop at "one".
         for (const char* name : {"one", "two"}) {
           auto image = Edited(c, name);
           ASSERT_EQ(c->ReplaceCurrent(image.data()), 0);
         }
       },
       0, {10, 20, 30}, {"r10", "r20", "r30"}},
      {"an insertion, modified since, with a later insertion",
       [](DSCursor* c) {
         auto image = NewRecord(c, 40, "new");
         ASSERT_EQ(c->AddRecord(image.data()), 0);
         auto edited = Edited(c, "newer");
         ASSERT_EQ(c->ReplaceCurrent(edited.data()), 0);
         auto later = NewRecord(c, 50, "later");
         ASSERT_EQ(c->AddRecord(later.data()), 0);
         // The last insert left the cursor on 50. In Id order, ordinal 4 is record 40, the one to
         // revert; its insertion and its modification go together and 50 remains.
         ASSERT_EQ(c->GoToOrdinal(4), 0);
         ASSERT_EQ(CurrentName(c), "newer");
       },
       DSERR_RECDELETED, {10, 20, 30, 50}, {"r10", "r20", "r30", "later"}},
      {"an erase, at the place it left",
       [](DSCursor* c) {
         ASSERT_EQ(c->GoToOrdinal(2), 0);
         ASSERT_EQ(c->EraseCurrent(), 0);
       },
       DSERR_RECDELETED, {10, 20, 30}, {"r10", "r20", "r30"}},
      {"an erase, leaving the following record's change alone",
       [](DSCursor* c) {
         ASSERT_EQ(c->GoToOrdinal(3), 0);
         auto image = Edited(c, "kept");
         ASSERT_EQ(c->ReplaceCurrent(image.data()), 0);
         // Once 20 is erased, the cursor stands at the gap it left, with 30 next. The revert must
         // restore 20 and not take the neighbour's logged change for its own.
         ASSERT_EQ(c->GoToOrdinal(2), 0);
         ASSERT_EQ(c->EraseCurrent(), 0);
       },
       DSERR_RECDELETED, {10, 20, 30}, {"r10", "r20", "kept"}},
      {"an unchanged record",
       [](DSCursor* c) {
         auto image = NewRecord(c, 40, "new");
         ASSERT_EQ(c->AddRecord(image.data()), 0);
         ASSERT_EQ(c->GoToOrdinal(1), 0);
       },
       0, {10, 20, 30, 40}, {"r10", "r20", "r30", "new"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorData t;
    t.Define();
    t.OrderDefaultBy(kId, 0);  // a restored record goes back to its key's place
    t.Load({10, 20, 30});
    CursorRef c(t.ds.get());
    k.act(c.get());
    ASSERT_EQ(c->RevertCurrent(), 0);
    // This has to come before Walk, which moves the cursor. DSERR_RECDELETED is expected for the
    // erases too: the record is back, but the cursor still stands at the gap.
    EXPECT_EQ(c->StepBy(0), k.status);
    EXPECT_EQ(Walk(c.get()), k.ids);
    std::vector<std::string> names;
    c->GoBeforeFirst();
    while (c->StepBy(1) == 0) names.push_back(CurrentName(c.get()));
    EXPECT_EQ(names, k.names);
    // No slot that looks live stays outside the indexes: a new index takes
    // exactly the live records.
    IndexDescriptor d{};
    std::strcpy(d.name, "Check");
    d.fieldCount = 1;
    d.fields[0] = kId;
    ASSERT_EQ(t.ds->DefineIndex(&d), 0);
    DSIDX* check = nullptr;
    ASSERT_EQ(t.ds->FindIndexByName("Check", &check), 0);
    // The new index is compared with the dataset's own count and with the expected ids, so a live
    // count that is wrong in the same way as the index would still be noticed.
    EXPECT_EQ(check->entryCount, t.ds->liveCount);
    EXPECT_EQ(check->entryCount, k.ids.size());
  }
}

// Without a log there is no earlier version to return to; the call succeeds and leaves the record
// alone.
TEST_F(CursorTest, RevertWithoutALog) {
  Load({10}, false);
  CursorRef c(ds.get());
  ASSERT_EQ(c->StepBy(1), 0);
  EXPECT_EQ(c->RevertCurrent(), 0);
  EXPECT_EQ(CurrentId(c.get()), 10);
}

TEST_F(CursorTest, TheChangeIndexIsReadOnly) {
  Load({10, 20});
  // A dataset whose default order is its change index gives a cursor on it.
  DSIDX* order = ds->defaultIndex;
  // A cursor takes the default order when it is created, so the swap is needed only around the
  // constructor. It is put back at once, so that the editor below works in the normal order.
  ds->defaultIndex = ds->changeIndex;
  CursorRef c(ds.get());
  ds->defaultIndex = order;
  auto image = NewRecord(c.get(), 30, "x");
  // The cursor has not moved onto a record yet, so all three answers show that the index is
  // checked before the position.
  EXPECT_EQ(c->AddRecord(image.data()), DSERR_INDEXREADONLY);
  EXPECT_EQ(c->EraseCurrent(), DSERR_INDEXREADONLY);
  EXPECT_EQ(c->ReplaceCurrent(image.data()), DSERR_INDEXREADONLY);
  // It lists the records the log names: the modified one among them.
  CursorRef editor(ds.get());
  ASSERT_EQ(editor->GoToOrdinal(2), 0);
  auto edited = Edited(editor.get(), "mod");
  ASSERT_EQ(editor->ReplaceCurrent(edited.data()), 0);
  uint32_t count = 0, state = 0;
  ASSERT_EQ(c->CountRecords(&count), 0);
  // The loop relies on no order within the change index. It stops at the first record in the
  // modified state, and the ASSERT after it catches a search that found none.
  for (uint32_t k = 1; k <= count && state != ROWSTATE_MODIFIED; ++k) {
    ASSERT_EQ(c->GoToOrdinal(k), 0);
    ASSERT_EQ(c->GetRecordState(&state), 0);
  }
  ASSERT_EQ(state, ROWSTATE_MODIFIED);
  EXPECT_EQ(CurrentName(c.get()), "mod");
  // Reverting through it rebuilds it: nothing is changed any more.
  ASSERT_EQ(c->RevertCurrent(), 0);
  EXPECT_EQ(c->GoToOrdinal(1), DSERR_EOF);
  ASSERT_EQ(editor->GoToOrdinal(2), 0);
  EXPECT_EQ(CurrentName(editor.get()), "r20");
}

// A 10-byte float, a reference and a type the layout keeps as given have
// units1 1, below their stored length: a change past the first byte is
// still a change to the log.
TEST(CursorEdits, AChangePastAFieldsFirstByteIsLoggedAndReverted) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* what;
    FieldDescriptor field;
    // For the float, 1.5 ends in C0 FF 3F and -2 in 80 00 C0, after seven zero bytes in both, so
    // the first difference is in the eighth byte. The other two cases differ in the third byte.
    Bytes loaded, changed;  // equal in their first byte
  } cases[] = {
      {"10-byte float 1.5 to -2", Fld("E", fldFLOATIEEE), {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F},
       {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
      {"reference", Fld("R", fldREF, 0, 0, 0, 4), {7, 0, 0, 0}, {7, 0, 1, 0}},
      {"a type the layout does not know", Fld("U", 99, 0, 0, 0, 3), {7, 0, 0}, {7, 0, 1}},
  };
  constexpr uint32_t kValue = 2;
  for (const Case& k : cases) {
    for (bool changedBack : {false, true}) {
      SCOPED_TRACE(testing::Message() << k.what << (changedBack ? ", changed back" : ""));
      DatasetRef ds;
      ASSERT_EQ(ds.Define({Fld("Id", fldINT32), k.field}), 0);
      // The values are passed as raw bytes, so the layout must give the field exactly their
      // length: 10, 4 and 3.
      ASSERT_EQ(ds->Field(kValue).length, static_cast<int32_t>(k.loaded.size()));
      // Logging is off while the record is stored and on again before the cursor edits it. The
      // record thus counts as an original that a revert can return to, not as a logged insertion.
      ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
      Bytes image(ds->recordSize, 0);
      const int32_t id = 1;
      ASSERT_EQ(ds->WriteBufferField(image.data(), 1, &id), 0);
      ASSERT_EQ(ds->WriteBufferField(image.data(), kValue, k.loaded.data()), 0);
      ASSERT_EQ(ds->InsertStored(image.data(), nullptr), 0);
      ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1), 0);
      CursorRef c(ds.get());
      ASSERT_EQ(c->StepBy(1), 0);
      auto replace = [&](const Bytes& value) {
        Bytes record(CursorData::RecordSize(c.get()), 0);
        // The whole record is read first, so that only the tested field differs from what is
        // stored.
        ASSERT_EQ(c->ReadCurrentRecord(record.data()), 0);
        ASSERT_EQ(c->WriteField(record.data(), kValue, value.data()), 0);
        ASSERT_EQ(c->ReplaceCurrent(record.data()), 0);
      };
      replace(k.changed);
      if (changedBack) replace(k.loaded);
      DSChangeLog compacted(0, nullptr);
      // Compacting goes into a separate log and drops a change whose end equals its start. One
      // change must leave 1 entry; a change and its way back must leave 0. A comparison of the
      // first byte alone would give 0 for both.
      ASSERT_EQ(ds->changeLog->Compact(&compacted), 0);
      EXPECT_EQ(compacted.Count(), changedBack ? 0u : 1u);
      ASSERT_EQ(c->RevertCurrent(), 0);
      // The filler 0xEE occurs in none of the loaded values, so a read that copied too few bytes
      // would show up in the comparison.
      Bytes stored(k.loaded.size(), 0xEE);
      ASSERT_EQ(c->ReadField(nullptr, kValue, stored.data(), nullptr), 0);
      EXPECT_EQ(stored, k.loaded);
      if (!changedBack) {
        EXPECT_EQ(ds->changeLog->Count(), 0u);
      }
    }
  }
}
