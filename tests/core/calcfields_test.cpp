// The platform's calculated-fields handler as the dataset runs it over its
// records when the handler is set.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxfilt.h"
#include "tests/core/dataset_fixture.h"
#include "tests/expr/expr_builder.h"

namespace {
// Fields: Id, and Rest, calculated as 100 - Id; the handler refuses one id.
struct Calc {
  DSBASE* base = nullptr;
  std::vector<int32_t> seen;  // the ids computed, in order
  int32_t refusedId = 0;
};

DSStatus Rest(ClientData client, uint8_t* record) {
  auto* calc = reinterpret_cast<Calc*>(client);
  int32_t id = 0;
  calc->base->ReadBufferField(record, 1, &id, nullptr);
  calc->seen.push_back(id);
  if (id == calc->refusedId) return DSERR_CONSTRAINTFAILED | 0x70000;  // only the low word counts
  const int32_t rest = 100 - id;
  return calc->base->WriteBufferField(record, 2, &rest);
}

class CalcFields : public testing::Test {
 protected:
  // Records with ids 1, 2, 3 (2 deleted), Rest blank, and an index on Rest.
  void SetUp() override {
    FieldDescriptor rest = Fld("Rest", fldINT32);
    rest.calcKind = 1;
    ASSERT_EQ(ds.Define({Fld("Id", fldINT32), rest}), 0);
    IndexDescriptor byRest{};
    std::strcpy(byRest.name, "ByRest");
    byRest.fieldCount = 1;
    byRest.fields[0] = 2;
    ASSERT_EQ(ds->DefineIndex(&byRest), 0);
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
    std::vector<uint8_t> b(ds->recordSize, 0);
    for (int32_t id : {1, 2, 3}) {
      ASSERT_EQ(ds->WriteBufferField(b.data(), 1, &id), 0);
      ASSERT_EQ(ds->WriteBufferField(b.data(), 2, nullptr), 0);
      ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
    }
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1), 0);
    ASSERT_EQ(ds->DeleteStored(2), 0);
    calc.base = ds.get();
  }
  // Rest of a stored record, -1 when blank.
  int32_t StoredRest(uint32_t recordNo) {
    int32_t value = 0;
    uint8_t blank = 0;
    EXPECT_EQ(ds->ReadStoredField(recordNo, 2, &value, &blank), 0);
    return blank ? -1 : value;
  }
  std::vector<uint32_t> ByRest() {
    DSIDX* index = nullptr;
    EXPECT_EQ(ds->FindIndexByName("ByRest", &index), 0);
    std::vector<uint32_t> out;
    for (uint32_t p = 1; index && p <= index->entryCount; ++p) out.push_back(index->RecordAt(p));
    return out;
  }

  DatasetRef ds;
  Calc calc;
};
}  // namespace

TEST_F(CalcFields, SettingTheHandlerComputesEveryLiveRecord) {
  struct Case {
    const char* what;
    int32_t refusedId;
    DSStatus status;  // of the last record computed
    std::vector<int32_t> rests;  // of records 1, 2, 3
    std::vector<uint32_t> byRest;
  } cases[] = {
      {"every record computes", 0, 0, {99, -1, 97}, {3, 1}},
      {"the first refuses", 1, 0, {-1, -1, 97}, {1, 3}},  // blank orders first
      {"the last refuses", 3, DSERR_CONSTRAINTFAILED, {99, -1, -1}, {3, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    ds->FreeAll();
    calc = Calc{};
    SetUp();
    calc.refusedId = k.refusedId;
    EXPECT_EQ(ds->SetCalcFieldsHandler(reinterpret_cast<ClientData>(&calc), Rest), k.status);
    EXPECT_EQ(calc.seen, (std::vector<int32_t>{1, 3}));  // not the deleted record
    EXPECT_EQ((std::vector<int32_t>{StoredRest(1), StoredRest(2), StoredRest(3)}), k.rests);
    EXPECT_EQ(ByRest(), k.byRest);
  }
}

TEST_F(CalcFields, ACursorWalksTheRebuiltOrderAndAClearedHandlerIsNotCalled) {
  DSIDX* index = nullptr;
  ASSERT_EQ(ds->FindIndexByName("ByRest", &index), 0);
  auto* cursor = new DSCursor();
  cursor->AddRef();
  ASSERT_EQ(cursor->AttachBase(ds.get()), 0);
  ASSERT_EQ(cursor->SelectIndex("ByRest"), 0);
  ASSERT_EQ(cursor->StepBy(1), 0);
  uint32_t recordNo = 0;
  ASSERT_EQ(cursor->GetRecordNo(&recordNo), 0);
  EXPECT_EQ(recordNo, 1u);  // two blank keys: record order
  ASSERT_EQ(ds->SetCalcFieldsHandler(reinterpret_cast<ClientData>(&calc), Rest), 0);
  // The cursor keeps its record, now second in the order.
  ASSERT_EQ(cursor->GetRecordNo(&recordNo), 0);
  EXPECT_EQ(recordNo, 1u);
  uint32_t ordinal = 0;
  ASSERT_EQ(cursor->GetOrdinal(&ordinal), 0);
  EXPECT_EQ(ordinal, 2u);
  // Inserts run the handler; once it is cleared they do not.
  std::vector<uint8_t> b(ds->recordSize, 0);
  const int32_t id = 40;
  ASSERT_EQ(ds->WriteBufferField(b.data(), 1, &id), 0);
  ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
  EXPECT_EQ(StoredRest(4), 60);
  ASSERT_EQ(ds->SetCalcFieldsHandler(0, nullptr), 0);
  EXPECT_EQ(ds->calcHandler, nullptr);
  calc.seen.clear();
  ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
  EXPECT_TRUE(calc.seen.empty());
  cursor->Release();
}

TEST_F(CalcFields, AFilterOnACalculatedFieldSeesTheComputedValues) {
  auto* filtered = new DSIDXFILT(ds.get());
  ASSERT_EQ(ds->RegisterIndex(filtered), 0);
  exprtest::ExprProgram p;
  const auto atLeast98 = p.Build(p.Binary(exprtest::opGe, p.Field("Rest"), p.Int32(98)));
  const auto length = static_cast<uint32_t>(atLeast98.size());
  ASSERT_EQ(filtered->AddExpressionFilter(atLeast98.data(), length, nullptr), 0);
  ASSERT_EQ(filtered->BuildOrder(nullptr, nullptr), 0);
  EXPECT_EQ(filtered->entryCount, 0u);  // Rest is blank everywhere yet
  ASSERT_EQ(ds->SetCalcFieldsHandler(reinterpret_cast<ClientData>(&calc), Rest), 0);
  ASSERT_EQ(filtered->entryCount, 1u);
  EXPECT_EQ(filtered->RecordAt(1), 1u);  // Rest 99; record 3 has 97
}
