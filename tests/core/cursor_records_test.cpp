// Reading the record at the cursor and single fields of record buffers.
#include <gtest/gtest.h>

#include <functional>

#include "tests/core/cursor_fixture.h"

TEST_F(CursorTest, ReadCurrentRecordCopiesEveryFieldAndItsBlankState) {
  Load({10, 20});
  CursorRef c(ds.get());
  // The position is checked even when no buffer is given, so a null call doubles as a test for
  // standing on a record. A new cursor stands in front of the first one.
  EXPECT_EQ(c->ReadCurrentRecord(nullptr), DSERR_BOF);
  ASSERT_EQ(c->StepBy(2), 0);
  EXPECT_EQ(c->ReadCurrentRecord(nullptr), 0);
  // The filler 0xEE would survive in a byte the copy skipped, and the comparison with the whole
  // image would then fail.
  std::vector<uint8_t> record(RecordSize(c.get()), 0xEE);
  ASSERT_EQ(c->ReadCurrentRecord(record.data()), 0);
  EXPECT_EQ(record, Image(20, "r20"));
  // 7 is neither of the states expected below, so a call that left the state unwritten would show.
  // The null value pointer asks for the state alone.
  int32_t blank = 7;
  ASSERT_EQ(c->ReadField(record.data(), kPrice, nullptr, &blank), 0);
  EXPECT_EQ(blank, BLANKSTATE_BLANK);
  // Without a buffer the stored field of the current record is read.
  char name[10] = {};
  blank = 7;
  ASSERT_EQ(c->ReadField(nullptr, kName, name, &blank), 0);
  EXPECT_STREQ(name, "r20");
  EXPECT_EQ(blank, BLANKSTATE_VALUE);
}

TEST_F(CursorTest, FieldNumbersAreChecked) {
  Load({10});
  CursorRef c(ds.get());
  ASSERT_EQ(c->StepBy(1), 0);
  std::vector<uint8_t> record(RecordSize(c.get()), 0);
  uint8_t value[64] = {};
  uint32_t n = 0;
  // Each slot passes the field number to one call. Null records and null values are included
  // because the number must be refused whatever the other arguments are; for a good field,
  // ReadField accepts a null record and WriteField a null value.
  const std::function<DSStatus(uint32_t)> slots[] = {
      [&](uint32_t f) { return c->ReadField(record.data(), f, value, nullptr); },
      [&](uint32_t f) { return c->ReadField(nullptr, f, value, nullptr); },
      [&](uint32_t f) { return c->WriteField(record.data(), f, value); },
      [&](uint32_t f) { return c->WriteField(record.data(), f, nullptr); },
      [&](uint32_t f) { return c->GetBlobSize(record.data(), f, &n); },
      [&](uint32_t f) { return c->ReadBlob(record.data(), f, 0, value, &n); },
      [&](uint32_t f) { return c->WriteBlob(record.data(), f, 0, value, 1); },
      [&](uint32_t f) { return c->WriteBlob(nullptr, f, 0, value, 1); },
      [&](uint32_t f) { return c->CheckFieldValue(f, value); },
  };
  // The fixture's four fields are numbered from 1, so 0 lies below the range and 5 just past it.
  // 0xFFFFFFFF catches a check that adds 1 and wraps round to 0.
  for (uint32_t f : {0u, 5u, 0xFFFFFFFFu}) {
    for (size_t i = 0; i < std::size(slots); ++i) {
      SCOPED_TRACE(testing::Message() << "slot " << i << ", field " << f);
      EXPECT_EQ(slots[i](f), DSERR_OUTOFRANGE);
    }
  }
  EXPECT_EQ(c->CheckFieldValue(kName, "x"), 0);
}

TEST_F(CursorTest, WriteFieldValues) {
  CursorRef c(ds.get());
  std::vector<uint8_t> record(RecordSize(c.get()), 0xEE);
  auto name = [&]() {
    char text[11] = {};
    c->ReadField(record.data(), kName, text, nullptr);
    return std::string(text, 10);  // every byte of the field
  };
  struct Case {
    const char* what;
    const char* text;
    int32_t keepBlanks;
    // Built with an explicit length of 10, because a plain literal would end at its first zero
    // byte and leave the padding uncompared.
    std::string stored;
  } cases[] = {
      {"trailing blanks dropped", "ab  ", 0, std::string("ab\0\0\0\0\0\0\0\0", 10)},
      {"trailing blanks kept", "ab  ", 1, std::string("ab  \0\0\0\0\0\0", 10)},
      {"empty text", "", 0, std::string(10, '\0')},
      {"a text as long as the field", "123456789", 0, std::string("123456789\0", 10)},
      {"a longer text is cut to the field", "1234567890ABC", 0, std::string("123456789\0", 10)},
  };
  // The cases share one buffer, so each write must also clear what the last one left: the empty
  // text follows the kept "ab  " and has to zero its four bytes. The field's ten bytes hold nine
  // characters and a zero, so 1234567890ABC is cut after the 9.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The setting belongs to the dataset and is looked up at each write, so a change made after
    // the cursor was bound still counts.
    ds->keepBlanks = k.keepBlanks;
    ASSERT_EQ(c->WriteField(record.data(), kName, k.text), 0);
    EXPECT_EQ(name(), k.stored);
    int32_t blank = 7;
    c->ReadField(record.data(), kName, nullptr, &blank);
    // Even the empty text counts as a value; it takes a null value pointer to make the field
    // blank.
    EXPECT_EQ(blank, BLANKSTATE_VALUE);
  }
  ds->keepBlanks = 0;
  // Decimals are rescaled to the field; one that does not fit leaves the field.
  const BcdBytes fits = Bcd("12.5"), tooLarge = Bcd("12345.67");
  // The field has four whole digits and two decimals: 12.5 is stored as 0012.50, while 12345.67
  // would need a fifth whole digit.
  ASSERT_EQ(c->WriteField(record.data(), kPrice, fits.data()), 0);
  uint8_t price[6] = {};
  ASSERT_EQ(c->ReadField(record.data(), kPrice, price, nullptr), 0);
  EXPECT_EQ(BcdText(price), "0012.50");
  EXPECT_EQ(c->WriteField(record.data(), kPrice, tooLarge.data()), DSERR_OUTOFRANGE);
  ASSERT_EQ(c->ReadField(record.data(), kPrice, price, nullptr), 0);
  EXPECT_EQ(BcdText(price), "0012.50");
  // No value: zero bytes and blank.
  ASSERT_EQ(c->WriteField(record.data(), kId, nullptr), 0);
  int32_t id = 7, blank = 0;
  ASSERT_EQ(c->ReadField(record.data(), kId, &id, &blank), 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(blank, BLANKSTATE_BLANK);
  // A write needs a record buffer. Null does not stand for the current record here as it does in
  // ReadField.
  EXPECT_EQ(c->WriteField(nullptr, kId, &id), DSERR_INVALIDPARAM);
}

TEST(CursorContainers, ABlankContainerBlanksItsDescendantsOnly) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("Id", fldINT32), Fld("Addr", fldADT, 2), Fld("City", fldZSTRING, 9),
                       Fld("Zip", fldINT32), Fld("Tail", fldINT16)}),
            0);
  CursorRef c(ds.get());
  const uint32_t size = CursorData::RecordSize(c.get());
  std::vector<uint8_t> record(size, 0);
  const int32_t zip = 123;
  ASSERT_EQ(c->WriteField(record.data(), 4, &zip), 0);
  ASSERT_EQ(c->WriteField(record.data(), 2, nullptr), 0);
  // The record ends with one state byte per field, so with five fields they are the last five
  // bytes, and field n has states[n - 1].
  const uint8_t* states = record.data() + size - 5;
  // Zip was given a value first, so its 1 can only come from blanking Addr. Id and Tail lie
  // outside the container and keep the 0 of the zeroed buffer.
  EXPECT_EQ((std::vector<uint8_t>(states, states + 5)), (std::vector<uint8_t>{0, 1, 1, 1, 0}));
  int32_t kept = 0;
  ASSERT_EQ(c->ReadField(record.data(), 4, &kept, nullptr), 0);
  EXPECT_EQ(kept, 123);  // the value stays; only the states change
  // A value in a descendant leaves its container as it is.
  ASSERT_EQ(c->WriteField(record.data(), 3, "x"), 0);
  EXPECT_EQ(states[1], BLANKSTATE_BLANK);
}

TEST_F(CursorTest, BlankRecordMarksEveryFieldUnchanged) {
  CursorRef c(ds.get());
  std::vector<uint8_t> record(RecordSize(c.get()), 0xEE);
  ASSERT_EQ(c->BlankRecord(record.data()), 0);
  const uint32_t values = RecordSize(c.get()) - 4;
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + values), std::vector<uint8_t>(values, 0));
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + values, record.end()),
            std::vector<uint8_t>(4, BLANKSTATE_UNCHANGED));
  // A null buffer is accepted and nothing is written.
  EXPECT_EQ(c->BlankRecord(nullptr), 0);
}

TEST_F(CursorTest, RecordStates) {
  Load({10, 20});
  CursorRef c(ds.get());
  uint32_t state = 0xEE;
  EXPECT_EQ(c->GetRecordState(&state), DSERR_BOF);
  // A failed call leaves the output as it was.
  EXPECT_EQ(state, 0xEEu);
  // The cases run in order on one cursor and build on each other: the second edits the record the
  // first found unmodified, and the last edits the record the third inserted, on which the cursor
  // still stands.
  struct Case {
    const char* what;
    std::function<void(DSCursor*)> act;  // leaves the cursor on the record to test
    uint32_t state;
  } cases[] = {
      {"loaded", [](DSCursor* k) { ASSERT_EQ(k->GoToOrdinal(1), 0); }, ROWSTATE_UNMODIFIED},
      {"loaded, then modified",
       [](DSCursor* k) {
         ASSERT_EQ(k->GoToOrdinal(1), 0);
         auto image = Edited(k, "mod");
         ASSERT_EQ(k->ReplaceCurrent(image.data()), 0);
       },
       ROWSTATE_MODIFIED},
      {"inserted",
       [](DSCursor* k) {
         auto image = NewRecord(k, 30, "new");
         ASSERT_EQ(k->AddRecord(image.data()), 0);
       },
       ROWSTATE_INSERTED},
      {"inserted, then modified twice: still inserted",
       [](DSCursor* k) {
         for (const char* name : {"one", "two"}) {
           auto image = Edited(k, name);
           ASSERT_EQ(k->ReplaceCurrent(image.data()), 0);
         }
       },
       ROWSTATE_INSERTED},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.act(c.get());
    state = 0xEE;
    ASSERT_EQ(c->GetRecordState(&state), 0);
    EXPECT_EQ(state, k.state);
  }
  EXPECT_EQ(c->GetRecordState(nullptr), 0);
}

TEST_F(CursorTest, AFieldAddedAfterBindingLeavesTheCursorsLayoutAlone) {
  Load({10, 20});
  CursorRef c(ds.get());
  const uint32_t size = RecordSize(c.get());
  FieldDescriptor added = Fld("Extra", fldINT32);
  added.calcKind = 1;
  ASSERT_EQ(ds->AddFieldDescriptor(&added), 0);
  ASSERT_EQ(ds->fieldCount, 5u);
  // Reads and edits keep to the four fields the cursor copied.
  EXPECT_EQ(RecordSize(c.get()), size);
  ASSERT_EQ(c->StepBy(2), 0);
  std::vector<uint8_t> record(size, 0);
  ASSERT_EQ(c->ReadCurrentRecord(record.data()), 0);
  int32_t blank = 7;
  // A fifth field would push the state bytes back by its four value bytes, so reading the right
  // state here shows that the old layout is in use.
  ASSERT_EQ(c->ReadField(record.data(), kMemo, nullptr, &blank), 0);
  EXPECT_EQ(blank, BLANKSTATE_BLANK);
  EXPECT_EQ(CurrentName(c.get()), "r20");
  auto edited = Edited(c.get(), "mod");
  ASSERT_EQ(c->ReplaceCurrent(edited.data()), 0);
  EXPECT_EQ(CurrentName(c.get()), "mod");
  auto image = NewRecord(c.get(), 30, "new");
  ASSERT_EQ(c->AddRecord(image.data()), 0);
  EXPECT_EQ(CurrentId(c.get()), 30);
  // The cursor stood on the second record, formerly r20, when 30 was added, which gives 10, 30,
  // 20.
  EXPECT_EQ(Walk(c.get()), (std::vector<int32_t>{10, 30, 20}));  // in front of the current one
}
