// A cursor's filters (expression and handler), their handles and removal,
// the filter index left behind, clones that take the filters over, and the
// locate search with its kept program.
#include <gtest/gtest.h>

#include "tests/core/aggregates_fixture.h"

namespace {

class CursorFilters : public AggregateTest {
 protected:
  void SetUp() override {
    AggregateTest::SetUp();
    SelectByGroup();
    for (const Row& r : std::vector<Row>{{1, 5}, {1, 2}, {2, 7}, {3, 4}, {3, 9}}) Insert(r);
  }
  FilterHandle Filter(const Program& p) {
    FilterHandle h = 0xEEEE;
    EXPECT_EQ(C()->AttachFilter(p.data(), static_cast<uint32_t>(p.size()), &h), 0);
    return h;
  }
  DSStatus Locate(const Program* p) {
    return C()->FindNextMatch(p ? p->data() : nullptr, p ? static_cast<uint32_t>(p->size()) : 0);
  }
  // A program that does not compile: a number compared with a text.
  static Program Mismatch() {
    return Prog([](auto& p) { return p.Binary(exprtest::opGt, p.Field("Value"), p.String("x")); });
  }
};

TEST_F(CursorFilters, FirstFilterKeepsTheCursorOnAPassingRecord) {
  struct Case {
    int32_t standOn;
    bool stays;
  };
  for (const Case& c : {Case{7, true}, Case{2, false}}) {
    SCOPED_TRACE(c.standOn);
    CursorRef other(ds.get());
    ASSERT_EQ(other->SelectIndex("ByGroup"), 0);
    other->GoBeforeFirst();
    int32_t v = 0;
    while (other->StepBy(1) == 0 && (other->ReadField(nullptr, kValue, &v, nullptr), v != c.standOn)) {
    }
    const Program p = ValueAbove(4);
    FilterHandle h = 0;
    ASSERT_EQ(other->AttachFilter(p.data(), static_cast<uint32_t>(p.size()), &h), 0);
    if (c.stays) {
      ASSERT_EQ(other->ReadField(nullptr, kValue, &v, nullptr), 0);
      EXPECT_EQ(v, c.standOn);
    } else {
      EXPECT_EQ(other->ReadCurrentRecord(nullptr), DSERR_BOF);
    }
  }
}

TEST_F(CursorFilters, HandlesNameFiltersUntilTheyAreDetached) {
  EXPECT_EQ(Filter(ValueAbove(3)), 1u);
  EXPECT_EQ(Filter(ValueBelow(8)), 2u);
  EXPECT_EQ(Walk(), std::vector<int32_t>({5, 7, 4}));
  EXPECT_EQ(C()->DetachFilter(0), 0);
  EXPECT_EQ(C()->DetachFilter(5), DSERR_OBJNOTFOUND);
  ASSERT_EQ(C()->DetachFilter(1), 0);
  EXPECT_EQ(Walk(), std::vector<int32_t>({5, 2, 7, 4})) << "only the second in force";
  ASSERT_EQ(C()->DetachFilter(2), 0);
  EXPECT_EQ(C()->CurrentIndex()->kind, IDXKIND_FILTER);
  EXPECT_EQ(Walk(), std::vector<int32_t>({5, 2, 7, 4, 9}));
  // The filter index follows the dataset's records, in its keys' order.
  Insert({0, 1});
  EXPECT_EQ(Walk(), std::vector<int32_t>({1, 5, 2, 7, 4, 9}));
  // The list went with its last filter: a new one counts from 1 again.
  EXPECT_EQ(Filter(ValueAbove(8)), 1u);
  EXPECT_EQ(Walk(), std::vector<int32_t>({9}));
}

TEST_F(CursorFilters, FiltersThatAddNothingLeaveNoneInForce) {
  FilterHandle h = 0xEEEE;
  EXPECT_EQ(C()->AttachFilter(nullptr, 0, &h), 0);
  EXPECT_EQ(h, 0u);
  EXPECT_NE(C()->CurrentIndex()->kind, IDXKIND_FILTER);
  const Program bad = Mismatch();
  EXPECT_EQ(C()->AttachFilter(bad.data(), static_cast<uint32_t>(bad.size()), &h), DSERR_TYPEMISMATCH);
  EXPECT_EQ(h, 0u);
  EXPECT_NE(C()->CurrentIndex()->kind, IDXKIND_FILTER);
  EXPECT_EQ(C()->AttachFilterHandler(0, nullptr, &h), DSERR_INVALIDPARAM);
  // On a filter index already: the refused program leaves the others.
  Filter(ValueAbove(4));
  EXPECT_EQ(C()->AttachFilter(bad.data(), static_cast<uint32_t>(bad.size()), &h), DSERR_TYPEMISMATCH);
  EXPECT_EQ(Walk(), std::vector<int32_t>({5, 7, 9}));
  // A clone takes the filters over, so its walk is the same.
  CursorRef clone(ds.get());
  ASSERT_EQ(C()->AttachFilterHandler(0, &OddValues, &h), 0);
  ASSERT_EQ(clone->AttachLikeCursor(C()), 0);
  EXPECT_EQ(Walk(), std::vector<int32_t>({5, 7, 9}));
  Insert({2, 8});
  Insert({2, 11});
  std::vector<int32_t> seen;
  clone->GoBeforeFirst();
  int32_t v = 0;
  while (clone->StepBy(1) == 0 && clone->ReadField(nullptr, kValue, &v, nullptr) == 0) seen.push_back(v);
  EXPECT_EQ(seen, std::vector<int32_t>({5, 7, 11, 9}));
}

TEST_F(CursorFilters, FilterWhoseRebuildFailsIsNotLeftInForce) {
  // A default order made unique over equal keys keeps them all (9729), so
  // a filter index over it fails to build whenever both pass.
  IndexDescriptor unique{};
  unique.fieldCount = 1;
  unique.fields[0] = kGroup;
  unique.unique = 1;
  ASSERT_EQ(ds->DefineIndex(&unique), DSERR_KEYVIOL);
  CursorRef c(ds.get());
  const Program over4 = ValueAbove(4), all = ValueBelow(100), positive = ValueAbove(0);
  FilterHandle first = 0, second = 0, third = 0xEEEE;
  ASSERT_EQ(c->AttachFilter(over4.data(), static_cast<uint32_t>(over4.size()), &first), 0);
  ASSERT_EQ(c->AttachFilter(all.data(), static_cast<uint32_t>(all.size()), &second), 0);
  EXPECT_EQ(c->DetachFilter(first), DSERR_KEYVIOL) << "removed; the rebuild holds every record";
  EXPECT_EQ(c->AttachFilter(positive.data(), static_cast<uint32_t>(positive.size()), &third), DSERR_KEYVIOL);
  EXPECT_EQ(third, 0u);
  uint32_t count = 0;
  ASSERT_EQ(c->CountRecords(&count), 0);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(c->DetachFilter(3), DSERR_OBJNOTFOUND) << "the refused filter has no entry";
  EXPECT_EQ(c->DetachFilter(second), DSERR_KEYVIOL);
  EXPECT_EQ(c->DetachFilter(second), DSERR_NOTSUPPORTED) << "no filters left";
}

TEST_F(CursorFilters, LocateSearchesForwardAndKeepsItsProgram) {
  const Program over4 = ValueAbove(4);
  C()->GoBeforeFirst();
  ASSERT_EQ(Locate(&over4), 0);
  EXPECT_EQ(CurrentValue(), 5);
  ASSERT_EQ(Locate(nullptr), 0) << "the same program again";
  EXPECT_EQ(CurrentValue(), 7);
  ASSERT_EQ(Locate(nullptr), 0);
  EXPECT_EQ(CurrentValue(), 9);
  EXPECT_EQ(Locate(nullptr), DSERR_RECNOTFOUND);
  EXPECT_EQ(C()->ReadCurrentRecord(nullptr), DSERR_EOF);
  // The current record itself is not tested.
  ToValue(7);
  const Program only7 = Prog([](auto& p) { return p.Binary(exprtest::opEq, p.Field("Value"), p.Int32(7)); });
  EXPECT_EQ(Locate(&only7), DSERR_RECNOTFOUND);
  // A program that does not compile drops the previous one: then every
  // record matches.
  const Program bad = Mismatch();
  ToValue(5);
  EXPECT_EQ(Locate(&bad), DSERR_TYPEMISMATCH);
  ASSERT_EQ(Locate(nullptr), 0);
  EXPECT_EQ(CurrentValue(), 2);
}

TEST_F(CursorFilters, LocateReadsRecordsOfTheDatasetsSize) {
  // A field added after the cursor was bound makes the dataset's records
  // larger than the cursor's.
  FieldDescriptor extra = Fld("Extra", fldFLOAT);
  extra.calcKind = 1;
  ASSERT_EQ(ds->AddFieldDescriptor(&extra), 0);
  const Program over8 = ValueAbove(8);
  C()->GoBeforeFirst();
  ASSERT_EQ(Locate(&over8), 0);
  EXPECT_EQ(CurrentValue(), 9);
}

}  // namespace
