/*
 * Exercises the column store of a dataset: how it grows and reserves slots, which record numbers
 * it accepts, and what survives emptying it or adding a field. A row is written into the slot at
 * nextRecordNo and becomes a record when NextRecordSlot moves past it, so that slot must exist
 * before the first write; EnsureSpareSlot or AddSlots sees to it. Field 0 addresses the record
 * state, and real fields count from 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/core/store_fixture.h"

namespace {
class Store : public testing::Test {
 protected:
  void SetUp() override {
    // Flag follows an ADT of size 1 and is therefore its child: it is field 4, and blanking field
    // 3 blanks it too.
    ASSERT_EQ(ds.Define({Fld("Id", fldINT32), Fld("Name", fldZSTRING, 9), Fld("A", fldADT, 1),
                         Fld("Flag", fldBOOL8)}),
              0);
  }
  // Writes record r's values the way the row loader does, then advances.
  void LoadRow(uint32_t r) {
    // Rows load strictly in sequence: the writes go to slot r, while NextRecordSlot advances
    // whichever slot is next.
    ASSERT_EQ(ds->nextRecordNo, r);
    const int32_t id = static_cast<int32_t>(r);
    const std::string name = "n" + std::to_string(r);
    const uint8_t state = static_cast<uint8_t>(r % 3 == 0 ? ROWSTATE_DELETED : 0);
    ASSERT_EQ(ds->WriteStoredField(r, 0, &state), 0);
    ASSERT_EQ(ds->WriteStoredField(r, 1, &id), 0);
    ASSERT_EQ(ds->WriteStoredField(r, 2, name.c_str()), 0);
    ASSERT_EQ(ds->SetBlankState(nullptr, r, 3, BLANKSTATE_BLANK), 0);
    ASSERT_EQ(ds->NextRecordSlot(), 0);
  }
  void ExpectRow(uint32_t r) {
    int32_t id = 0;
    char name[10] = {};
    uint8_t state = 0, blank = 9;
    ASSERT_EQ(ds->ReadStoredField(r, 0, &state, nullptr), 0);
    EXPECT_EQ(state, r % 3 == 0 ? ROWSTATE_DELETED : 0) << r;
    ASSERT_EQ(ds->ReadStoredField(r, 1, &id, &blank), 0);
    EXPECT_EQ(id, static_cast<int32_t>(r));
    EXPECT_EQ(blank, BLANKSTATE_VALUE);
    ASSERT_EQ(ds->ReadStoredField(r, 2, name, nullptr), 0);
    EXPECT_EQ(std::string(name), "n" + std::to_string(r));
    ASSERT_EQ(ds->ReadStoredField(r, 4, nullptr, &blank), 0);
    EXPECT_EQ(blank, BLANKSTATE_BLANK);  // the ADT's child went blank with it
  }

  DatasetRef ds;
};
}  // namespace

TEST_F(Store, GrowthKeepsEveryColumnAndASpareSlot) {
  ASSERT_EQ(ds->capacity, 0u);
  ASSERT_EQ(ds->EnsureSpareSlot(), 0);
  for (uint32_t r = 1; r <= 2500; ++r) {
    LoadRow(r);
    ASSERT_GT(ds->capacity, ds->nextRecordNo);  // the spare slot exists
  }
  // Reading waits for the last load, so that early rows have been through the later growths and a
  // badly copied column would show.
  for (uint32_t r = 1; r <= 2500; ++r) ExpectRow(r);
  // The spare slot and the slots after it are zero-filled.
  uint8_t state = 9, blank = 9;
  int32_t id = -1;
  ASSERT_EQ(ds->ReadStoredField(2501, 0, &state, nullptr), 0);
  ASSERT_EQ(ds->ReadStoredField(2501, 1, &id, &blank), 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(blank, 0);
}

TEST_F(Store, ReserveRecords) {
  // The goal is the capacity plus the smaller of the count and what the total still lacks. From
  // 200 with count 50 and total 1000, 800 are lacking, so 50 wins and 250 is the least; from 0
  // with count 125 and total 100, 100 is enough.
  struct Case {
    uint32_t capacityBefore, count, expectedTotal, atLeast;
    bool unchanged;
  } cases[] = {
      {0, 500, 0, 500, false},      // no total: the count
      {0, 125, 100, 100, false},    // toward the total
      {200, 125, 150, 200, true},   // the capacity already reaches it
      {200, 50, 1000, 250, false},  // the count is the smaller
      {200, 0, 0, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacityBefore << " " << c.count << " " << c.expectedTotal);
    DatasetRef d;
    ASSERT_EQ(d.Define({Fld("Id", fldINT32)}), 0);
    ASSERT_EQ(d->GrowRecordStore(c.capacityBefore), 0);
    ASSERT_EQ(d->ReserveRecords(c.count, c.expectedTotal), 0);
    EXPECT_GE(d->capacity, c.atLeast);
    EXPECT_EQ(d->capacity == c.capacityBefore, c.unchanged);
  }
}

TEST_F(Store, GrowthThatCannotBeHadChangesNothing) {
  ASSERT_EQ(ds->EnsureSpareSlot(), 0);
  LoadRow(1);
  const uint32_t before = ds->capacity;
  uint8_t* column = ds->columns[0];
  EXPECT_EQ(ds->GrowRecordStore(0x7FFFFFFFu), DSERR_NOMEMORY);
  // Added to the capacity in 32 bits, this count would wrap to capacity - 1 and seem to need no
  // growth.
  EXPECT_EQ(ds->ReserveRecords(0xFFFFFFFFu, 0), DSERR_NOMEMORY);
  EXPECT_EQ(ds->capacity, before);
  EXPECT_EQ(ds->columns[0], column);
  ExpectRow(1);
}

TEST_F(Store, CheckRecordNumber) {
  ASSERT_EQ(ds->EnsureSpareSlot(), 0);
  // Row n of this table becomes record n, so the seven states fill records 1 to 7 and slot 8 is
  // the spare.
  struct Row {
    uint8_t state;
  } rows[] = {{0}, {ROWSTATE_ORIGINAL}, {ROWSTATE_DELETED}, {ROWSTATE_FREE},
              {ROWSTATE_INSERTED}, {ROWSTATE_MODIFIED | ROWSTATE_INSERTED}, {ROWSTATE_DETAILUPDATED}};
  for (const Row& row : rows) {
    ASSERT_EQ(ds->WriteStoredField(ds->nextRecordNo, 0, &row.state), 0);
    ASSERT_EQ(ds->NextRecordSlot(), 0);
  }
  struct Case {
    uint32_t recordNo;
    DSStatus plain, delta;
  } cases[] = {
      {0, DSERR_OUTOFRANGE, DSERR_OUTOFRANGE},
      {1, 0, 0},
      {2, DSERR_NOTSUPPORTED, 0},
      {3, DSERR_NOTSUPPORTED, 0},
      {4, DSERR_NOTSUPPORTED, 0},
      {5, 0, 0},
      {6, 0, 0},
      {7, 0, 0},
      {8, DSERR_OUTOFRANGE, DSERR_OUTOFRANGE},  // the spare slot holds no record
      {9, DSERR_OUTOFRANGE, DSERR_OUTOFRANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordNo);
    // One store is asked both ways: a plain dataset refuses original, deleted and free records, a
    // delta accepts them.
    ds->isDelta = 0;
    EXPECT_EQ(ds->CheckRecordNumber(c.recordNo), c.plain);
    ds->isDelta = 1;
    EXPECT_EQ(ds->CheckRecordNumber(c.recordNo), c.delta);
  }
}

TEST_F(Store, RemovingAllRecordsKeepsTheSlots) {
  AddSlots(ds.get(), 5);
  const uint32_t before = ds->capacity;
  ASSERT_EQ(ds->RemoveAllRecords(), 0);
  EXPECT_EQ(ds->nextRecordNo, 1u);
  EXPECT_EQ(ds->capacity, before);
  // Number 1 is the spare slot again, so it is out of range although its memory remains.
  EXPECT_EQ(ds->CheckRecordNumber(1), DSERR_OUTOFRANGE);
}

TEST_F(Store, FieldAddedToAFilledStoreReadsBlank) {
  AddSlots(ds.get(), 3);
  const int32_t id = 5;
  ASSERT_EQ(ds->WriteStoredField(3, 1, &id), 0);
  FieldDescriptor calc = Fld("Calc", fldINT32);
  calc.calcKind = 1;
  ASSERT_EQ(ds->AddFieldDescriptor(&calc), 0);
  for (uint32_t r = 1; r <= 3; ++r) {
    uint8_t blank = 0;
    ASSERT_EQ(ds->ReadStoredField(r, 5, nullptr, &blank), 0);
    EXPECT_EQ(blank, BLANKSTATE_BLANK) << r;
  }
  int32_t read = 0;
  ASSERT_EQ(ds->ReadStoredField(3, 1, &read, nullptr), 0);
  EXPECT_EQ(read, 5);
  // The new column grows with the rest.
  for (uint32_t r = 4; r <= 400; ++r) ASSERT_EQ(ds->NextRecordSlot(), 0);
  // The loop moved nextRecordNo from 4 to 401, which makes 400 the last record.
  const int32_t calcValue = 9;
  ASSERT_EQ(ds->WriteStoredField(400, 5, &calcValue), 0);
  ASSERT_EQ(ds->ReadStoredField(400, 5, &read, nullptr), 0);
  EXPECT_EQ(read, 9);
}
