// Constraints and default values that a packet's dataset parameters carry,
// as a cursor meets them: blank records get the defaults, inserts and
// edits are refused with the constraint's message, given out once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/dsidxfiltlist.h"
#include "tests/expr/expr_builder.h"
#include "tests/packet/constrained_packets.h"
#include "tests/packet/load_fixture.h"
#include "tests/packet/load_packets.h"

namespace packet_test {
namespace {
using exprtest::ExprProgram;

class Constraints : public LoadTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Load(ConstrainedTable()), 0);
    cursor = new DSCursor();
    cursor->AddRef();
    ASSERT_EQ(cursor->AttachBase(ds.get()), 0);
  }
  void TearDown() override { cursor->Release(); }

  // A blank record as the platform starts an insert, with the fields given.
  std::vector<uint8_t> NewRecord(int32_t id, const int32_t* amount) {
    std::vector<uint8_t> record(ds->recordSize, 0);
    EXPECT_EQ(cursor->BlankRecord(record.data()), 0);
    EXPECT_EQ(cursor->WriteField(record.data(), kId, &id), 0);
    if (amount) {
      EXPECT_EQ(cursor->WriteField(record.data(), kAmount, amount), 0);
    }
    return record;
  }
  std::string ErrorText(DSStatus status) {
    char text[128] = {};
    EXPECT_EQ(ds->GetErrorText(status, text), 0);
    return text;
  }

  DSCursor* cursor = nullptr;
};
}  // namespace

TEST_F(Constraints, TheParametersFillTheDatasetsList) {
  ASSERT_NE(ds->constraints, nullptr);
  ASSERT_EQ(ds->constraints->Count(), 4u);
  EXPECT_NE(ds->Field(kAmount).attributes & FIELDATTR_REQUIRED, 0);  // the header's flag
  EXPECT_EQ(ds->Field(kName).attributes & FIELDATTR_REQUIRED, 0);
  // The _X names are kept to be saved again; the _CL ones are consumed.
  EXPECT_EQ(+ds.Info().optParamCount, 2);
  // The loaded rows were not checked: they came as they were saved.
  uint32_t count = 0;
  ASSERT_EQ(cursor->CountRecords(&count), 0);
  EXPECT_EQ(count, 2u);
}

TEST_F(Constraints, ABlankRecordGetsTheDefaults) {
  std::vector<uint8_t> record(ds->recordSize, 0xEE);
  ASSERT_EQ(cursor->BlankRecord(record.data()), 0);
  int32_t amount = 0, blank = -1;
  ASSERT_EQ(cursor->ReadField(record.data(), kAmount, &amount, &blank), 0);
  EXPECT_EQ(blank, BLANKSTATE_VALUE);
  EXPECT_EQ(amount, 10);
  // The null default blanks its field; a field without one stays unchanged.
  EXPECT_EQ(record[ds->Field(kName).blankOffset], BLANKSTATE_BLANK);
  EXPECT_EQ(record[ds->Field(kId).blankOffset], BLANKSTATE_UNCHANGED);
}

TEST_F(Constraints, InsertsAndEditsThatBreakAConstraint) {
  const int32_t minus = -1, three = 3;
  struct Case {
    const char* what;
    int32_t id;
    const int32_t* amount;  // null: the default
    DSStatus status;
    std::string text;  // of the status, asked once
  } cases[] = {
      {"a field constraint", 3, &minus, DSERR_CONSTRAINTFAILED, kAmountMessage},
      {"a record constraint without message", 200, &three, DSERR_CONSTRAINTFAILED,
       "Record or field constraint failed."},
      {"the default passes", 4, nullptr, 0, ""},
      {"a value that passes", 5, &three, 0, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto record = NewRecord(k.id, k.amount);
    const uint32_t live = ds->liveCount;
    EXPECT_EQ(cursor->AddRecord(record.data()), k.status);
    EXPECT_EQ(ds->liveCount, live + (k.status ? 0 : 1));
    if (!k.status) continue;
    EXPECT_EQ(ErrorText(k.status), k.text);
    EXPECT_EQ(ErrorText(k.status), "Record or field constraint failed.");  // once only
  }
  // An edit is checked as well.
  ASSERT_EQ(cursor->GoToOrdinal(1), 0);
  std::vector<uint8_t> record(ds->recordSize, 0);
  ASSERT_EQ(cursor->ReadCurrentRecord(record.data()), 0);
  ASSERT_EQ(cursor->WriteField(record.data(), kAmount, &minus), 0);
  EXPECT_EQ(cursor->ReplaceCurrent(record.data()), DSERR_CONSTRAINTFAILED);
  EXPECT_EQ(ErrorText(DSERR_CONSTRAINTFAILED), kAmountMessage);
  // Switched off, nothing is checked.
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CONSTRAINTS_OFF, 1), 0);
  EXPECT_EQ(cursor->ReplaceCurrent(record.data()), 0);
  EXPECT_EQ(cursor->CheckFieldValue(kAmount, &minus), 0);
}

TEST_F(Constraints, CheckFieldValueRunsTheFieldsConstraints) {
  const int32_t minus = -1, five = 5;
  struct Case {
    uint32_t fieldNo;
    const int32_t* value;
    DSStatus status;
  } cases[] = {
      {kAmount, &five, 0},
      {kAmount, &minus, DSERR_CONSTRAINTFAILED},
      {kAmount, nullptr, DSERR_CONSTRAINTFAILED},  // a null value is no amount above 0
      {kId, &minus, 0},                            // ID has only the record constraint
      {9, &five, DSERR_OUTOFRANGE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fieldNo);
    EXPECT_EQ(cursor->CheckFieldValue(k.fieldNo, k.value), k.status);
  }
  EXPECT_EQ(ErrorText(DSERR_CONSTRAINTFAILED), kAmountMessage);
}

TEST_F(Constraints, AFieldAddedLaterLeavesTheProgramsReadingTheRightFields) {
  // The blank-state bytes move behind the new field's value: the programs
  // are compiled again for the new layout, and the list's work record (made
  // by a first field check) is made again at the new size.
  const int32_t five = 5;
  ASSERT_EQ(cursor->CheckFieldValue(kAmount, &five), 0);
  FieldDescriptor extra{};
  std::strcpy(extra.name, "EXTRA");
  extra.fieldType = fldFLOAT;
  extra.calcKind = 1;
  ASSERT_EQ(ds->AddFieldDescriptor(&extra), 0);
  DSCursor* wide = new DSCursor();
  wide->AddRef();
  ASSERT_EQ(wide->AttachBase(ds.get()), 0);
  std::vector<uint8_t> record(ds->recordSize, 0);
  ASSERT_EQ(wide->BlankRecord(record.data()), 0);
  int32_t amount = 0, blank = -1;
  ASSERT_EQ(wide->ReadField(record.data(), kAmount, &amount, &blank), 0);
  EXPECT_EQ(amount, 10);
  const int32_t id = 9, minus = -4;
  ASSERT_EQ(wide->WriteField(record.data(), kId, &id), 0);
  ASSERT_EQ(wide->WriteField(record.data(), kAmount, &minus), 0);
  EXPECT_EQ(wide->AddRecord(record.data()), DSERR_CONSTRAINTFAILED);
  EXPECT_EQ(wide->CheckFieldValue(kAmount, &minus), DSERR_CONSTRAINTFAILED);
  EXPECT_EQ(wide->CheckFieldValue(kAmount, &id), 0);
  EXPECT_EQ(wide->CheckFieldValue(kAmount, nullptr), DSERR_CONSTRAINTFAILED);
  wide->Release();
  // A cursor bound before keeps its layout: the defaults reach its fields.
  BaseInfo info{};
  ASSERT_EQ(cursor->GetCursorInfo(&info), 0);
  const uint32_t narrowSize = static_cast<uint32_t>(info.recordSize);
  ASSERT_LT(narrowSize, ds->recordSize);
  std::vector<uint8_t> narrow(narrowSize, 0xEE);
  ASSERT_EQ(cursor->BlankRecord(narrow.data()), 0);
  ASSERT_EQ(cursor->ReadField(narrow.data(), kAmount, &amount, &blank), 0);
  EXPECT_EQ(blank, BLANKSTATE_VALUE);
  EXPECT_EQ(amount, 10);
  EXPECT_EQ(narrow[narrowSize - 3], BLANKSTATE_UNCHANGED);  // ID
  EXPECT_EQ(narrow[narrowSize - 2], BLANKSTATE_BLANK);      // NAME, its default null
}
}  // namespace packet_test
