// Deltas: the records each kind of logged change gives, the blob rules and
// limit, and the details' deltas under their master's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dscursor.h"
#include "engine/core/dslinklist.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/delta_fixture.h"

namespace {

// One delta record: its state, Id, Qty (-1 blank, -2 not changed) and memo
// ("" blank, "=" not changed).
struct Row {
  // The state byte is read as field 0 of the stored record, ahead of the numbered columns.
  uint8_t state;
  int32_t id, qty;
  std::string memo;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << int(r.state) << "," << r.id << "," << r.qty << "," << r.memo << "}";
}

// Walks record numbers from 1 up to but not including nextRecordNo, so a delta with nextRecordNo 3
// yields two rows. The result is in stored order, which makes the order of a change's versions
// part of each comparison.
std::vector<Row> Rows(DSBASE* delta) {
  std::vector<Row> out;
  for (uint32_t r = 1; r < delta->nextRecordNo; ++r) {
    Row row{};
    delta->ReadStoredField(r, 0, &row.state, nullptr);
    int32_t values[2] = {};
    for (uint32_t f = 1; f <= 2; ++f) {
      uint8_t blank = 0;
      delta->ReadStoredField(r, f, &values[f - 1], &blank);
      // A nonzero blank state overrides whatever value was read. A real Qty or Id of -1 or -2
      // would look the same as a mark, so test data must keep clear of those two numbers.
      if (blank) values[f - 1] = blank == BLANKSTATE_UNCHANGED ? -2 : -1;
    }
    row.id = values[0];
    row.qty = values[1];
    BlobHandle h = 0;
    uint8_t blank = 0;
    delta->ReadStoredField(r, 3, &h, &blank);
    // The unchanged mark is itself a nonzero blank state, so it has to be tested before the plain
    // blank check; otherwise an untouched memo would read as an empty one.
    if (blank == BLANKSTATE_UNCHANGED) row.memo = "=";
    else if (!blank && h > 0) {
      uint32_t length = 0;
      const uint8_t* bytes = nullptr;
      // The handle is looked up in the delta's own store, and the text is copied by its length,
      // without counting on a terminator.
      EXPECT_EQ(delta->blobStore->BlobData(h, &length, &bytes), 0);
      row.memo.assign(reinterpret_cast<const char*>(bytes), length);
    }
    out.push_back(row);
  }
  return out;
}

// Each case starts from two unlogged records, 1 (Id 1, Qty 10, "memo") and 2 (Id 2, Qty 20). No
// expected list mentions record 2, which also proves that untouched records stay out of a delta.
TEST(ExtractDelta, EachLoggedChangeGivesItsRecords) {
  struct Case {
    const char* what;
    void (*act)(Table&);
    // The limit, in bytes, bears on the old values: "memo" has four, so 0 and 3 leave it blank in
    // a deleted or original row and 4 keeps it. New text such as "abc" or "new" comes through even
    // at 0.
    uint32_t blobLimit;
    DSStatus status;
    std::vector<Row> rows;
  } cases[] = {
      {"nothing logged", [](Table&) {}, 0, DSERR_DELTAEMPTY, {}},
      {"insert", [](Table& t) { t.Insert(5, 50, "abc"); }, 0, 0, {{ROWSTATE_INSERTED, 5, 50, "abc"}}},
      {"insert of an empty memo", [](Table& t) { t.Insert(5, 50); }, 0, 0, {{ROWSTATE_INSERTED, 5, 50, ""}}},
      {"delete", [](Table& t) { t.base->DeleteStored(1); }, 0, 0, {{ROWSTATE_DELETED, 1, 10, ""}}},
      {"delete within the blob limit", [](Table& t) { t.base->DeleteStored(1); }, 4, 0,
       {{ROWSTATE_DELETED, 1, 10, "memo"}}},
      {"inserted, then deleted",
       [](Table& t) { t.base->DeleteStored(t.Insert(5, 50)); }, 0, DSERR_DELTAEMPTY, {}},
      {"modify", [](Table& t) { t.Modify(1, 1, 11); }, 0, 0,
       {{ROWSTATE_ORIGINAL, 1, 10, ""}, {ROWSTATE_MODIFIED, -2, 11, "="}}},
      {"modify, the blob limit too small", [](Table& t) { t.Modify(1, 1, 11); }, 3, 0,
       {{ROWSTATE_ORIGINAL, 1, 10, ""}, {ROWSTATE_MODIFIED, -2, 11, "="}}},
      {"modify within the blob limit", [](Table& t) { t.Modify(1, 1, 11); }, 4, 0,
       {{ROWSTATE_ORIGINAL, 1, 10, "memo"}, {ROWSTATE_MODIFIED, -2, 11, "="}}},
      {"modify of the blob", [](Table& t) { t.Modify(1, 1, 10, "new"); }, 0, 0,
       {{ROWSTATE_ORIGINAL, 1, 10, ""}, {ROWSTATE_MODIFIED, -2, -2, "new"}}},
      {"modify twice", [](Table& t) { t.Modify(t.Modify(1, 1, 11), 1, 12); }, 0, 0,
       {{ROWSTATE_ORIGINAL, 1, 10, ""}, {ROWSTATE_MODIFIED, -2, 12, "="}}},
      {"modified back", [](Table& t) { t.Modify(t.Modify(1, 1, 11), 1, 10); }, 0, DSERR_DELTAEMPTY, {}},
      {"insert and modify", [](Table& t) { t.Modify(t.Insert(5, 50), 6, 50); }, 0, 0,
       {{ROWSTATE_INSERTED, 6, 50, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t;
    // Loading with logging off makes these rows the starting state; logged, they would show up as
    // inserted rows in each case.
    t.Logging(false);
    t.Insert(1, 10, "memo");
    t.Insert(2, 20);
    t.Logging(true);
    ASSERT_EQ(t.base->SetBaseProperty(BASEPROP_DELTA_BLOB_LIMIT, c.blobLimit), 0);
    // Where an act nests calls, the inner one returns the number of the version it wrote and the
    // outer one changes that version. Thus Qty going 10, 11, 12 gives one pair, 10 and 12, and
    // going back to 10 gives nothing.
    c.act(t);
    // Counted after the act, because the act is what fills the log; only the extraction lies
    // between this and the second count.
    const uint32_t logged = t.base->changeLog->Count();
    HandedOut delta;
    ASSERT_EQ(t.base->ExtractDelta(delta.out()), c.status);
    // The source keeps its log.
    EXPECT_EQ(t.base->changeLog->Count(), logged);
    // An empty delta is reported by status with no dataset handed out, so the checks below must
    // not be reached.
    if (c.status) {
      EXPECT_EQ(delta.base, nullptr);
      continue;
    }
    ASSERT_NE(delta.base, nullptr);
    EXPECT_EQ(Rows(delta.base), c.rows);
    uint32_t isDelta = 0;
    delta->GetBaseProperty(BASEPROP_IS_DELTA, &isDelta);
    EXPECT_EQ(isDelta, 1u);
    EXPECT_EQ(std::string(delta->name), "T_DELTA");
    // Kept blobs are the delta's own.
    EXPECT_NE(delta->blobStore, t.base->blobStore);
  }
}

TEST(ExtractDelta, OfADeltaIsTheDeltaItself) {
  Table t;
  t.Insert(1, 10);
  HandedOut delta;
  ASSERT_EQ(t.base->ExtractDelta(delta.out()), 0);
  HandedOut again;
  ASSERT_EQ(delta->ExtractDelta(again.out()), 0);
  EXPECT_EQ(again.base, delta.base);
  // The count is read by adding a reference and dropping it: two holders make 2, AddRef makes 3,
  // and Release returns 2 again. Had the second extraction made a copy, the answer would be 1.
  delta->AddRef();
  EXPECT_EQ(delta->Release(), 2u);
}

TEST(ExtractDelta, DetailsGiveDeltasUnderTheirMastersWithMovedLinkValues) {
  // Master 1 Id, 2 Code, 3 Kids; detail 1 MCode, 2 Qty, 3 link field.
  DatasetRef master;
  DSBASE* detail = nullptr;
  ASSERT_NO_FATAL_FAILURE(DefineLinkedMaster(master, &detail));
  // An ASSERT inside a helper only leaves the helper, so this wrapper is what stops the test when
  // the setup has failed.
  ASSERT_NO_FATAL_FAILURE(MoveLinkedMaster(master, detail));
  HandedOut delta;
  ASSERT_EQ(master->ExtractDelta(delta.out()), 0);
  ASSERT_NE(delta->links, nullptr);
  ASSERT_EQ(delta->links->Count(), 1u);
  DSBASE* dd = delta->links->LinkAt(1)->detail;
  ASSERT_NE(dd, nullptr);
  // The nested delta must point up to the master's delta, not to the source master.
  EXPECT_EQ(dd->master, delta.base);
  EXPECT_EQ(dd->linkFieldCount, 1u);
  // The master's versions, then the detail's: both under link id 7, both
  // carrying the master's new code.
  ASSERT_EQ(delta->nextRecordNo, 3u);
  ASSERT_EQ(dd->nextRecordNo, 3u);
  struct Want {
    uint8_t state;
    int32_t mcode, link;
  } wants[] = {{ROWSTATE_ORIGINAL, 200, 7}, {ROWSTATE_MODIFIED, 200, 7}};
  // Both detail versions were written with code 100 before the master moved. Finding 200 in the
  // original version as well shows that link values follow the master's present row, while Qty and
  // state still tell the versions apart.
  for (uint32_t r = 1; r <= 2; ++r) {
    SCOPED_TRACE(r);
    uint8_t state = 0;
    int32_t mcode = 0, link = 0;
    dd->ReadStoredField(r, 0, &state, nullptr);
    dd->ReadStoredField(r, 1, &mcode, nullptr);
    dd->ReadStoredField(r, 3, &link, nullptr);
    EXPECT_EQ(state, wants[r - 1].state);
    EXPECT_EQ(mcode, wants[r - 1].mcode);
    EXPECT_EQ(link, wants[r - 1].link);
  }
}

TEST(ExtractDelta, AnUnchangedDetailGivesAnEmptyDeltaUnderItsMaster) {
  DatasetRef master;
  ASSERT_EQ(master.Define({Fld("Id", fldINT32), Fld("Kids", fldTABLE, 1, 1), Fld("Qty", fldINT32)}), 0);
  std::vector<uint8_t> m(master->recordSize, 0);
  const int32_t id = 3;
  master->WriteBufferField(m.data(), 1, &id);
  // Logging is not switched off first, so this insert is the change that keeps the extraction from
  // answering DSERR_DELTAEMPTY.
  ASSERT_EQ(master->InsertStored(m.data(), nullptr), 0);
  HandedOut delta;
  ASSERT_EQ(master->ExtractDelta(delta.out()), 0);
  ASSERT_NE(delta->links, nullptr);
  ASSERT_EQ(delta->links->Count(), 1u);
  // The link is there even though the detail has nothing to report, so a reader can follow it
  // without first asking whether that detail changed.
  EXPECT_EQ(delta->links->LinkAt(1)->detail->liveCount, 0u);
}

TEST(ExtractDelta, AMasterWhoseDetailsChangedIsInTheDeltaAsDetailUpdated) {
  DatasetRef master;
  DSBASE* detail = nullptr;
  ASSERT_NO_FATAL_FAILURE(DefineLinkedMaster(master, &detail));
  ASSERT_NO_FATAL_FAILURE(AddDetailRowThroughCursors(master, detail));
  const int32_t id = 1, code = 100;
  HandedOut delta;
  ASSERT_EQ(master->ExtractDelta(delta.out()), 0);
  // The master row was loaded unlogged and never edited. It still gives one record, so that the
  // new detail row has a parent in the delta.
  ASSERT_EQ(delta->nextRecordNo, 2u);
  uint8_t state = 0;
  int32_t read = 0;
  delta->ReadStoredField(1, 0, &state, nullptr);
  delta->ReadStoredField(1, 1, &read, nullptr);
  EXPECT_EQ(state, ROWSTATE_DETAILUPDATED);
  EXPECT_EQ(read, id);
  DSBASE* dd = delta->links->LinkAt(1)->detail;
  ASSERT_EQ(dd->nextRecordNo, 2u);
  dd->ReadStoredField(1, 0, &state, nullptr);
  dd->ReadStoredField(1, 1, &read, nullptr);
  EXPECT_EQ(state, ROWSTATE_INSERTED);
  // The helper writes only Qty through the cursor, so the 100 in MCode comes from the link to the
  // master row.
  EXPECT_EQ(read, code);
}

TEST(DiffToDelta, GivesTheOtherTablesChangesByKey) {
  Table before, after;
  KeyOnId(before);
  KeyOnId(after);
  // With logging off in both tables the differences can only come from comparing the rows.
  for (Table* t : {&before, &after}) t->Logging(false);
  // Before: 1, 2, 3, 5. After: 2 changed, 3 as it was, 4 new, 6 new; 1 and 5 gone.
  before.Insert(5, 50);
  // Rows go in out of key order, so the expected list, sorted by Id, holds only if both tables are
  // walked through their indexes.
  before.Insert(1, 10);
  before.Insert(3, 30, "m");
  before.Insert(2, 20);
  after.Insert(6, 60);
  after.Insert(3, 30, "m");
  after.Insert(2, 21);
  after.Insert(4, 40, "new");
  HandedOut delta;
  // The table called on is the old side and the argument the new one. Id 3 is equal in both, memo
  // included, and gives no row; Id 2 gives an original and a modified row, with Id and memo marked
  // unchanged.
  ASSERT_EQ(before.base->DiffToDelta(after.base.get(), &delta.base), 0);
  const std::vector<Row> expected = {
      {ROWSTATE_DELETED, 1, 10, ""},   {ROWSTATE_ORIGINAL, 2, 20, ""}, {ROWSTATE_MODIFIED, -2, 21, "="},
      {ROWSTATE_INSERTED, 4, 40, "new"}, {ROWSTATE_DELETED, 5, 50, ""}, {ROWSTATE_INSERTED, 6, 60, ""},
  };
  EXPECT_EQ(Rows(delta.base), expected);
}

TEST(DiffToDelta, NeedsKeysAndTheSameFields) {
  Table keyed, keyless;
  KeyOnId(keyed);
  DatasetRef otherFields;
  ASSERT_EQ(otherFields.Define({Fld("Id", fldINT32), Fld("Qty", fldINT16), Fld("Memo", fldBLOB, 0, 0, 0,
                                                                                sizeof(BlobHandle))}),
            0);
  IndexDescriptor order{};
  order.fieldCount = 1;
  order.fields[0] = 1;
  ASSERT_EQ(otherFields->DefineIndex(&order), 0);
  // The first two pairs lack a key on one side each. In the third both have the key on Id and the
  // same field names, so only Qty's type, 16 bits against 32, can be the reason for refusal.
  struct Case {
    DSBASE* mine;
    DSBASE* theirs;
  } cases[] = {{keyless.base.get(), keyed.base.get()},
               {keyed.base.get(), keyless.base.get()},
               {keyed.base.get(), otherFields.get()}};
  for (const Case& c : cases) {
    HandedOut delta;
    EXPECT_EQ(c.mine->DiffToDelta(c.theirs, &delta.base), DSERR_NOTSUPPORTED);
    // A refusal leaves the caller's pointer null, so there is nothing to release.
    EXPECT_EQ(delta.base, nullptr);
  }
}

}  // namespace
