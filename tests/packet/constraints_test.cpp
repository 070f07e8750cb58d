// Constraints and default values that a packet's dataset parameters carry,
// as a cursor meets them: blank records get the defaults, inserts and
// edits are refused with the constraint's message, given out once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/dsidxfiltlist.h"
#include "tests/expr/expr_builder.h"
#include "tests/packet/load_fixture.h"
#include "tests/packet/load_packets.h"

namespace packet_test {
namespace {
using exprtest::ExprProgram;

constexpr uint32_t kProgramBytes = TypeWord(11, 4, kVarying);
constexpr uint32_t kId = 1, kName = 2, kAmount = 3;
constexpr char kAmountMessage[] = "Amount must be positive";

// A parameter value: a u32 length, then the block.
std::vector<uint8_t> Prefixed(const std::vector<uint8_t>& block) {
  // Sized at once: gcc 12 at -O2 and above warns falsely about growing a
  // four-byte vector by insert.
  std::vector<uint8_t> out(4 + block.size());
  const std::vector<uint8_t> length = LE<uint32_t>(static_cast<uint32_t>(block.size()));
  std::copy(length.begin(), length.end(), out.begin());
  std::copy(block.begin(), block.end(), out.begin() + 4);
  return out;
}

// A block with its header (a message only when one is given) around the
// program that `make` builds.
template <typename Make>
std::vector<uint8_t> Headed(const char* message, uint32_t fieldNo, uint8_t required, Make make) {
  ExprProgram p;
  return ExprProgram::WithHeader(message, fieldNo, required, p.Build(make(p)), message[0] != 0);
}

// ID, NAME (width 8), AMOUNT; rows (1, "a", 5) and (2, "b", 7); the
// parameters: AMOUNT > 0 for AMOUNT (required, with a message), ID < 100
// for the record (no message), AMOUNT := 10, and NAME := NAME, which is
// null in a blank record.
PacketBuilder ConstrainedTable() {
  const auto amountPositive = Headed(kAmountMessage, kAmount, 1, [](ExprProgram& p) {
    return p.Binary(exprtest::opGt, p.Field("AMOUNT"), p.Int32(0));
  });
  const auto idSmall = Headed("", 0, 0, [](ExprProgram& p) {
    return p.Binary(exprtest::opLt, p.Field("ID"), p.Int32(100));
  });
  const auto amountTen =
      Headed("", kAmount, 0, [](ExprProgram& p) { return p.Assign(p.Int32(10), p.Field("AMOUNT")); });
  const auto nameNull =
      Headed("", kName, 0, [](ExprProgram& p) { return p.Assign(p.Field("NAME"), p.Field("NAME")); });

  PacketBuilder p;
  p.Header(3, 2).Column("ID", kInt32);
  StringColumn(p, "NAME", 8).Column("AMOUNT", kInt32).DatasetParams(4);
  p.Param("BDEDOMAIN_X", kProgramBytes, Prefixed(amountPositive));
  p.Param("BDERECORD_CL", kProgramBytes, Prefixed(idSmall));
  p.Param("BDEDEFAULT_X", kProgramBytes, Prefixed(amountTen));
  p.Param("BDEDEFAULT_CL", kProgramBytes, Prefixed(nameNull));
  p.FirstRowHere();
  p.Row(0, {kValue, kValue, kValue}).I32(1);
  Str(p, "a").I32(5);
  p.Row(0, {kValue, kValue, kValue}).I32(2);
  Str(p, "b").I32(7);
  return p;
}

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
