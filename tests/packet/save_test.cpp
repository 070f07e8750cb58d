// Saving changed datasets (with change logging on and off), the parameters
// the saver builds, rows-only packets, and the saves it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/packet/format.h"
#include "engine/packet/save.h"
#include "tests/packet/save_fixture.h"

namespace packet_test {
namespace {

// Builds a three-row dataset, changes it, saves it to packet bytes and checks either the bytes or
// a second dataset loaded from them. SetUp stores the rows with change logging off, so log entries
// seen later come from Change or from the test itself. Record makes a row buffer for the current
// record layout, Insert and Change hand such buffers to the store, and Saved turns the dataset
// into bytes and reports a bad status as a failure. The autoincrement, nested-column and
// EncodeParamArray tests do without the fixture and build their own input.
class SaveTest : public ::testing::Test {
 protected:
  // ID, NAME (width 10) and NOTE (memo): three rows stored without logging.
  void SetUp() override {
    ASSERT_EQ(ds.Define({Fld("ID", fldINT32), Fld("NAME", fldZSTRING, 10), Fld("NOTE", fldBLOB, 0, 0, fldstMEMO)}), 0);
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
    Insert(1, "row1");
    Insert(2, "row2");
    Insert(3, "row3");
  }
  std::vector<uint8_t> Record(int32_t id, const char* name) {
    std::vector<uint8_t> b(ds->recordSize, 0);
    // The buffer spans the field's full stored length and stays zero behind the text. The copy
    // below checks no bounds, so `name` must not be longer than that length.
    std::vector<uint8_t> text(static_cast<size_t>(ds->Field(2).length), 0);
    std::memcpy(text.data(), name, std::strlen(name));
    EXPECT_EQ(ds->WriteBufferField(b.data(), 1, &id), 0);
    EXPECT_EQ(ds->WriteBufferField(b.data(), 2, text.data()), 0);
    // The memo repeats the name, so a test can tell from the blob alone which row it belongs to.
    EXPECT_EQ(ds->WriteBufferBlob(b.data(), 3, 0, name, static_cast<uint32_t>(std::strlen(name))), 0);
    return b;
  }
  void Insert(int32_t id, const char* name) {
    std::vector<uint8_t> b = Record(id, name);
    ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
  }
  // Modifies record 2, deletes record 3 and inserts ID 4.
  void Change(bool logging) {
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, logging ? 1 : 0), 0);
    std::vector<uint8_t> b = Record(20, "changed");
    ASSERT_EQ(ds->ModifyStored(2, b.data(), nullptr), 0);
    ASSERT_EQ(ds->DeleteStored(3), 0);
    Insert(4, "new");
  }
  std::vector<uint8_t> Saved() {
    DSStatus status = -1;
    std::vector<uint8_t> bytes = SaveBytes(ds.get(), &status);
    EXPECT_EQ(status, 0);
    return bytes;
  }
  DatasetRef ds;
};

TEST_F(SaveTest, ChangesWithoutLoggingSaveTheLiveRowsWithStateZero) {
  Change(false);
  const std::vector<uint8_t> bytes = Saved();
  EXPECT_EQ(Occurrences(bytes, "CHANGE_LOG"), 0);
  DatasetRef loaded;
  ASSERT_EQ(LoadBytes(loaded, bytes), 0);
  ExpectSameStore(ds.get(), loaded.get());
  // Record numbers start at 1, so 4 means three stored records: three inserted, one deleted, one
  // added.
  ASSERT_EQ(loaded->nextRecordNo, 4u);
  // The changed row keeps its place, the deleted one leaves no gap and the new one comes last.
  const int32_t ids[] = {1, 20, 4};
  for (uint32_t r = 1; r <= 3; ++r) {
    EXPECT_EQ(loaded->stateColumn[r - 1], 0) << r;
    int32_t id = 0;
    ASSERT_EQ(loaded->ReadStoredField(r, 1, &id, nullptr), 0);
    EXPECT_EQ(id, ids[r - 1]);
  }
  EXPECT_EQ(StoredText(loaded.get(), 2, 3), "0changed");
  EXPECT_EQ(LogOf(loaded.get()).size(), 0u);
}

TEST_F(SaveTest, ChangesWithLoggingSaveEverySlotWithItsStateAndTheLog) {
  Change(true);
  const std::vector<ChangeLogEntry> log = LogOf(ds.get());
  // One entry each for the modification, the deletion and the insertion.
  ASSERT_EQ(log.size(), 3u);
  DatasetRef loaded;
  const std::vector<uint8_t> bytes = ExpectRoundTrip(ds.get(), loaded);
  EXPECT_EQ(Occurrences(bytes, "CHANGE_LOG"), 1);
  // The deleted record and the version replaced by the modification still hold slots, so equal
  // next numbers show that neither was dropped.
  EXPECT_EQ(loaded->nextRecordNo, ds->nextRecordNo);
  // Saving changed nothing.
  EXPECT_EQ(LogOf(ds.get()).size(), log.size());
}

TEST_F(SaveTest, AModifiedRowThatKeepsItsBlobSavesItAsNotChanged) {
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1), 0);
  std::vector<uint8_t> b(ds->recordSize, 0);
  // The buffer starts as a copy of record 1 and only its ID is overwritten, so the new version
  // still refers to the original's blob.
  ASSERT_EQ(ds->ReadRecordSlot(1, b.data()), 0);
  const int32_t id = 10;
  ASSERT_EQ(ds->WriteBufferField(b.data(), 1, &id), 0);
  uint32_t version = 0;
  ASSERT_EQ(ds->ModifyStored(1, b.data(), &version), 0);
  DatasetRef loaded;
  ExpectRoundTrip(ds.get(), loaded);
  EXPECT_EQ(StoredText(loaded.get(), version, 3), "0row1");
  // The new version went out marked not changed: both versions share one blob again.
  BlobHandle original = 0, modified = 0;
  ASSERT_EQ(loaded->ReadStoredField(1, 3, &original, nullptr), 0);
  ASSERT_EQ(loaded->ReadStoredField(version, 3, &modified, nullptr), 0);
  EXPECT_EQ(original, modified);
}

TEST_F(SaveTest, ADefinedDefaultOrderAndAutoincrementValueAreSaved) {
  IndexDescriptor order{};
  // This name makes the index the default order, which the loaded dataset then exposes as
  // defaultIndex. It sorts by NAME, field 2, descending.
  std::strcpy(order.name, kDefaultOrderName);
  order.fieldCount = 1;
  order.fields[0] = 2;
  order.descending[0] = 1;
  order.unique = 2;
  ASSERT_EQ(ds->DefineIndex(&order), 0);
  const std::vector<uint8_t> bytes = Saved();
  EXPECT_EQ(Occurrences(bytes, "DEFAULT_ORDER"), 1);
  EXPECT_EQ(Occurrences(bytes, "PRIMARY_KEY"), 1);
  DatasetRef loaded;
  ASSERT_EQ(LoadBytes(loaded, bytes), 0);
  ASSERT_NE(loaded->defaultIndex, nullptr);
  const IndexDescriptor& d = loaded->defaultIndex->descriptor;
  EXPECT_EQ(+d.fieldCount, 1);
  EXPECT_EQ(+d.fields[0], 2);
  EXPECT_NE(+d.descending[0], 0);
  EXPECT_EQ(SaveBytes(loaded.get()), bytes);
}

TEST(SaveAutoInc, TheNextValueTravels) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("ID", fldINT32, 0, 0, fldstAUTOINC)}), 0);
  // No row is stored, so the 17 that arrives can only have come from this member and not from a
  // look at the records.
  ds->nextAutoInc = 17;
  const std::vector<uint8_t> bytes = SaveBytes(ds.get());
  EXPECT_EQ(Occurrences(bytes, "AUTOINCVALUE"), 1);
  EXPECT_EQ(Occurrences(bytes, "SUBTYPE"), 1);
  DatasetRef loaded;
  ASSERT_EQ(LoadBytes(loaded, bytes), 0);
  EXPECT_EQ(loaded->nextAutoInc, 17);
}

TEST_F(SaveTest, ClientCalculatedFieldsStayOutOfThePacket) {
  FieldDescriptor added = Fld("CALC", fldINT32);
  added.calcKind = 1;
  ASSERT_EQ(ds->AddFieldDescriptor(&added), 0);
  const std::vector<uint8_t> bytes = Saved();
  EXPECT_EQ(Occurrences(bytes, "CALC"), 0);
  DatasetRef loaded;
  ASSERT_EQ(LoadBytes(loaded, bytes), 0);
  EXPECT_EQ(loaded->fieldCount, 3u);
}

// A rows-only packet announces the columns its rows carry: a client's
// calculated field added after the full save is in neither.
TEST_F(SaveTest, ARowsOnlyPacketAppendsToTheFullOne) {
  // The plain pass has to come first: both passes share one dataset, and the field added in the
  // second is not taken out again.
  for (bool withCalc : {false, true}) {
    SCOPED_TRACE(withCalc ? "with a calculated field" : "plain");
    // The first pass leaves the dataset writing rows only, so the mode is set back before the full
    // save.
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_WRITER_MODE, 0), 0);
    const std::vector<uint8_t> full = Saved();
    FieldDescriptor added = Fld("CALC", fldINT32);
    added.calcKind = 1;
    if (withCalc) {
      ASSERT_EQ(ds->AddFieldDescriptor(&added), 0);
    }
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_WRITER_MODE, 1), 0);
    const std::vector<uint8_t> rows = Saved();
    DatasetRef loaded;
    ASSERT_EQ(LoadBytes(loaded, full), 0);
    ASSERT_EQ(LoadBytes(loaded, rows), 0);
    // Three records from the full packet and three appended from the rows packet make six, so the
    // next number is 7. Records 5 and 6 are the second copies of rows 2 and 3.
    EXPECT_EQ(loaded->nextRecordNo, 7u);
    // NAME comes back at its full stored length. Five characters take in the blank state and
    // "row2" and leave the padding out.
    EXPECT_EQ(StoredText(loaded.get(), 5, 2).substr(0, 5), "0row2");
    EXPECT_EQ(StoredText(loaded.get(), 6, 3), "0row3");
  }
}

TEST_F(SaveTest, ABlobTheStoreLacksFailsTheSaveAndFreesThePacket) {
  const BlobHandle missing = 999;
  // Values lie column by column, one field length per record, so one length into columns[2] (field
  // 3, counted from 1) is record 2's blob handle.
  std::memcpy(ds->columns[2] + ds->Field(3).length, &missing, sizeof missing);  // record 2
  DSStatus status = 0;
  EXPECT_TRUE(SaveBytes(ds.get(), &status).empty());
  EXPECT_NE(status, 0);
}

TEST_F(SaveTest, RefusedSavesHandNothingOut) {
  struct Case {
    const char* name;
    uint32_t streamFormat;
    DSStatus expected;
  };
  // XML rows behind binary metadata: a form no reader takes.
  const Case cases[] = {{"XML rows", 4, DSERR_NOTSUPPORTED}, {"XML rows in UTF-8", 12, DSERR_NOTSUPPORTED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds->streamFormat = c.streamFormat;
    DSStatus status = 0;
    EXPECT_TRUE(SaveBytes(ds.get(), &status).empty());
    EXPECT_EQ(status, c.expected);
  }
  DatasetRef empty;
  DSStatus status = 0;
  EXPECT_TRUE(SaveBytes(empty.get(), &status).empty());
  EXPECT_EQ(status, DSERR_DATAPACKETMISMATCH);
  // The dataset still has stream format 12 here, so this status shows that the null out argument
  // is refused ahead of the format.
  EXPECT_EQ(ds->WritePacket(nullptr), DSERR_INVALIDPARAM);
}

TEST(SaveNested, ANestedColumnWithoutItsDetailIsRefused) {
  DatasetRef ds;
  // A nested column with no detail in the link list (made one by hand):
  // the save refuses it before any row.
  ASSERT_EQ(ds.Define({Fld("ID", fldINT32), Fld("N", fldINT32)}), 0);
  ds->Field(2).fieldType = fldTABLE;
  DSStatus status = 0;
  EXPECT_TRUE(SaveBytes(ds.get(), &status).empty());
  EXPECT_EQ(status, DSERR_NOTSUPPORTED);
}

TEST(EncodeParamArray, WidthAndTypeWordFollowTheFieldType) {
  struct Case {
    int32_t fieldType;
    uint32_t typeWord;
    uint32_t size;
  };
  // A four-byte count comes first, then the elements at the type's width: 4 + 2 * 2 = 8 bytes for
  // the 16-bit types and 4 + 2 * 4 = 12 for the 32-bit ones. The low half of the type word repeats
  // that width.
  const Case cases[] = {{fldINT16, 0x810002u, 8}, {fldINT32, 0x810004u, 12},
                        {fldUINT16, 0x820002u, 8}, {fldUINT32, 0x820004u, 12}};
  // 0x8002 has the top bit of a 16-bit value set, so it shows whether narrowing to two bytes keeps
  // the bits for signed and unsigned types alike.
  const uint32_t values[] = {0x1234, 0x8002};
  for (const Case& c : cases) {
    uint8_t buffer[16] = {};
    uint32_t size = sizeof buffer;
    uint32_t type = static_cast<uint32_t>(c.fieldType);
    ASSERT_EQ(EncodeParamArray(2, values, &type, buffer, &size), 0);
    EXPECT_EQ(type, c.typeWord);
    EXPECT_EQ(size, c.size);
    uint32_t count = 0;
    std::memcpy(&count, buffer, sizeof count);
    EXPECT_EQ(count, 2u);
    const uint32_t width = (c.size - 4) / 2;
    // Starts at zero because only two bytes are copied in for the 16-bit types, and the upper half
    // must not disturb the comparison.
    uint32_t second = 0;
    std::memcpy(&second, buffer + 4 + width, width);
    EXPECT_EQ(second, 0x8002u);
    // One byte short: refused, the size needed handed back.
    uint32_t small = c.size - 1;
    // The successful call replaced the field type in `type` with the type word, so it is set again
    // before the next call.
    type = static_cast<uint32_t>(c.fieldType);
    EXPECT_EQ(EncodeParamArray(2, values, &type, buffer, &small), DSERR_NOTSUPPORTED);
    EXPECT_EQ(small, c.size);
  }
}

}  // namespace
}  // namespace packet_test
