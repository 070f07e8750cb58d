#include <gtest/gtest.h>

#include "engine/core/dsbase.h"
#include "engine/core/dsidxfilt.h"
#include "tests/core/index_fixture.h"
#include "tests/expr/expr_builder.h"

namespace {
using Records = std::vector<uint32_t>;

// Where a filter finds the id in a RecordBuffer, and how often filters ran.
uint32_t gIdOffset = 0, gIdBlankOffset = 0;
int gCalls = 0;

// Accepts a present id of at least its client data.
int32_t IdAtLeast(ClientData least, uint8_t* record) {
  ++gCalls;
  int32_t id = 0;
  std::memcpy(&id, record + gIdOffset, sizeof id);
  return record[gIdBlankOffset] == BLANKSTATE_VALUE && id >= static_cast<int32_t>(least);
}
// Accepts an even id.
int32_t IdIsEven(ClientData, uint8_t* record) {
  ++gCalls;
  int32_t id = 0;
  std::memcpy(&id, record + gIdOffset, sizeof id);
  return id % 2 == 0;
}

// Records 1 to 6 with ids 5, 2, 8, 3, 6 and a blank one; every index built.
class FilterIndex : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    gIdOffset = static_cast<uint32_t>(ds->Field(kId).offset);
    gIdBlankOffset = static_cast<uint32_t>(ds->Field(kId).blankOffset);
    for (int32_t id : {5, 2, 8, 3, 6}) Add(id);
    Add(std::nullopt);
    ASSERT_EQ(ds->RebuildIndexes(FALSE), 0);
    index = new DSIDXFILT(ds.get());
    ASSERT_EQ(ds->RegisterIndex(index), 0);
    gCalls = 0;
  }
  // Rebuilds the filter index over the default order with these keys.
  DSStatus Build(IndexDescriptor d) { return index->BuildOrder(&d, ds->defaultIndex); }
  DSIDXFILT* index = nullptr;  // owned by the dataset's registry
};

TEST_F(FilterIndex, HoldsThePassingRecordsInKeyOrder) {
  FilterHandle atLeast = 0, even = 0;
  ASSERT_EQ(index->AddHandlerFilter(4, IdAtLeast, &atLeast), 0);
  struct Case {
    const char* what;
    IndexDescriptor d;
    Records held;
  } cases[] = {
      {"keyless: the record order", Key("PLAIN", {}), {1, 3, 5}},
      {"by id", Key("BYID", {kId}), {1, 5, 3}},
      {"by id, descending", Key("BYID", {kId}, 0, {"d"}), {3, 5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gCalls = 0;
    ASSERT_EQ(Build(c.d), 0);
    EXPECT_EQ(Entries(*index), c.held);
    EXPECT_EQ(gCalls, 6);  // one test per record
  }
  // A second filter: both must pass. Removing the first keeps the second.
  ASSERT_EQ(index->AddHandlerFilter(0, IdIsEven, &even), 0);
  EXPECT_NE(even, atLeast);
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  EXPECT_EQ(Entries(*index), (Records{5, 3}));
  ASSERT_EQ(index->RemoveFilter(atLeast), 0);
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  EXPECT_EQ(Entries(*index), (Records{6, 2, 5, 3}));  // a blank id reads as 0: even
  EXPECT_EQ(index->filterList->entries[0].id, static_cast<int32_t>(even));
}

TEST_F(FilterIndex, RemovingTheLastFilterLetsEveryRecordPass) {
  FilterHandle handle = 0;
  EXPECT_EQ(index->RemoveFilter(1), DSERR_NOTSUPPORTED);  // no filters yet
  ASSERT_EQ(index->AddHandlerFilter(6, IdAtLeast, &handle), 0);
  EXPECT_EQ(index->RemoveFilter(handle + 1), DSERR_OBJNOTFOUND);
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  EXPECT_EQ(Entries(*index), (Records{5, 3}));
  ASSERT_EQ(index->RemoveFilter(handle), 0);
  EXPECT_EQ(index->filterList, nullptr);
  EXPECT_EQ(index->RemoveFilter(handle), DSERR_NOTSUPPORTED);
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  EXPECT_EQ(Entries(*index), (Records{6, 2, 4, 1, 5, 3}));
}

TEST_F(FilterIndex, ProgramsFilterAndAMalformedOneIsRefused) {
  exprtest::ExprProgram p;
  const auto atLeastFour = p.Build(p.Binary(exprtest::opGe, p.Field("ID"), p.Int32(4)));
  FilterHandle program = 0, even = 0;
  const auto length = static_cast<uint32_t>(atLeastFour.size());
  ASSERT_EQ(index->AddExpressionFilter(atLeastFour.data(), length, &program), 0);
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  EXPECT_EQ(Entries(*index), (Records{1, 5, 3}));
  // With a handler beside it, a record must pass both.
  ASSERT_EQ(index->AddHandlerFilter(0, IdIsEven, &even), 0);
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  EXPECT_EQ(Entries(*index), (Records{5, 3}));
  ASSERT_EQ(index->RemoveFilter(even), 0);
  ASSERT_EQ(index->RemoveFilter(program), 0);
  EXPECT_EQ(index->filterList, nullptr);

  const uint8_t malformed[16] = {2};
  FilterHandle handle = 77;
  EXPECT_EQ(index->AddExpressionFilter(malformed, sizeof malformed, &handle), DSERR_DATAPACKETMISMATCH);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(index->filterList, nullptr);  // a failed first filter leaves no list
  EXPECT_EQ(index->AddExpressionFilter(nullptr, 0, &handle), 0);  // nothing to add
  EXPECT_EQ(index->filterList, nullptr);
  EXPECT_EQ(index->AddHandlerFilter(0, nullptr, &handle), DSERR_INVALIDPARAM);
  EXPECT_TRUE(index->PassesFilters(1));
}

TEST_F(FilterIndex, FollowsRecordChanges) {
  ASSERT_EQ(index->AddHandlerFilter(4, IdAtLeast, nullptr), 0);
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  ASSERT_EQ(Entries(*index), (Records{1, 5, 3}));
  // Inserts: a passing record goes in at its key, another is left out.
  ASSERT_EQ(index->InsertEntry(Add(7)), 0);
  ASSERT_EQ(index->InsertEntry(Add(1)), 0);
  EXPECT_EQ(Entries(*index), (Records{1, 5, 7, 3}));
  // Removals: of a record that does not pass, nothing.
  EXPECT_EQ(index->RemoveEntry(8), 0);
  ASSERT_EQ(index->RemoveEntry(7), 0);
  EXPECT_EQ(Entries(*index), (Records{1, 5, 3}));
  // Replacements, by which of the two versions pass.
  const uint32_t both = Add(9), onlyNew = Add(4), onlyOld = Add(2), neither = Add(0);
  ASSERT_EQ(index->ReplaceEntry(both, 3), 0);  // 8 -> 9
  EXPECT_EQ(Entries(*index), (Records{1, 5, both}));
  ASSERT_EQ(index->ReplaceEntry(onlyNew, 2), 0);  // 2 -> 4
  EXPECT_EQ(Entries(*index), (Records{onlyNew, 1, 5, both}));
  ASSERT_EQ(index->ReplaceEntry(onlyOld, 5), 0);  // 6 -> 2
  EXPECT_EQ(Entries(*index), (Records{onlyNew, 1, both}));
  ASSERT_EQ(index->ReplaceEntry(neither, 4), 0);  // 3 -> 0
  EXPECT_EQ(Entries(*index), (Records{onlyNew, 1, both}));
}

// An undone insert may free its slot (every field blank) before the indexes
// hear of it: the filter cannot judge a blank record, the index still holds it.
TEST_F(FilterIndex, AFreedRecordLeavesEvenThoughItNoLongerPasses) {
  ASSERT_EQ(index->AddHandlerFilter(4, IdAtLeast, nullptr), 0);
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  const uint32_t r = Add(7);
  ASSERT_EQ(index->InsertEntry(r), 0);
  for (uint32_t f = 1; f <= ds->fieldCount; ++f) ds->SetBlankState(nullptr, r, f, BLANKSTATE_BLANK);
  SetState(r, ROWSTATE_FREE);
  EXPECT_FALSE(index->PassesFilters(r));
  ASSERT_EQ(index->RemoveEntry(r), 0);
  EXPECT_EQ(Entries(*index), (Records{1, 5, 3}));
  // A freed record that is no entry is left alone.
  SetState(4, ROWSTATE_FREE);
  EXPECT_EQ(index->RemoveEntry(4), 0);
}

TEST_F(FilterIndex, TakesARecordBufferOfTheCurrentSize) {
  ASSERT_EQ(index->AddHandlerFilter(4, IdAtLeast, nullptr), 0);
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  EXPECT_EQ(index->recordBufferSize, ds->recordSize);
  uint8_t* kept = index->recordBuffer;
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  EXPECT_EQ(index->recordBuffer, kept);
  index->recordBufferSize = 1;  // as if the fields had changed since
  ASSERT_EQ(Build(Key("BYID", {kId})), 0);
  EXPECT_EQ(index->recordBufferSize, ds->recordSize);
  EXPECT_EQ(Entries(*index), (Records{1, 5, 3}));
}
}  // namespace
