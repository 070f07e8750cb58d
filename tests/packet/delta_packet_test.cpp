// A delta saved and loaded again: the same records with their states, the
// delta flag, and the details' deltas at their levels.
#include <gtest/gtest.h>

#include "tests/packet/save_fixture.h"

namespace packet_test {
namespace {

std::vector<uint8_t> Row(DSBASE* b, std::vector<std::pair<uint32_t, int32_t>> values) {
  std::vector<uint8_t> r(b->recordSize, 0);
  for (uint32_t f = 1; f <= b->fieldCount; ++f) b->SetBlankState(r.data(), 0, f, BLANKSTATE_BLANK);
  for (auto [f, v] : values) b->WriteBufferField(r.data(), f, &v);
  return r;
}

TEST(DeltaPacket, ADeltaWithDetailsComesBackAsItWasSaved) {
  DatasetRef master;
  DSBASE* detail = nullptr;
  ASSERT_NO_FATAL_FAILURE(DefineLinkedMaster(master, &detail));
  for (DSBASE* b : {master.get(), detail}) ASSERT_EQ(b->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  for (int32_t id : {1, 2}) {
    auto m = Row(master.get(), {{1, id}, {2, id * 100}, {3, id}});
    ASSERT_EQ(master->InsertStored(m.data(), nullptr), 0);
    auto d = Row(detail, {{1, id * 100}, {2, id}, {3, id}});
    ASSERT_EQ(detail->InsertStored(d.data(), nullptr), 0);
  }
  for (DSBASE* b : {master.get(), detail}) ASSERT_EQ(b->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1), 0);
  // A changed master row, and under it a deleted detail row and a new one.
  auto m = Row(master.get(), {{1, 1}, {2, 100}, {3, 1}});
  int32_t changed = 11;
  master->WriteBufferField(m.data(), 1, &changed);
  ASSERT_EQ(master->ModifyStored(1, m.data(), nullptr), 0);
  ASSERT_EQ(detail->DeleteStored(1), 0);
  auto d = Row(detail, {{1, 100}, {2, 9}, {3, 1}});
  ASSERT_EQ(detail->InsertStored(d.data(), nullptr), 0);

  HandedOut delta;
  ASSERT_EQ(master->ExtractDelta(delta.out()), 0);
  DSStatus status = -1;
  const std::vector<uint8_t> saved = SaveBytes(delta.base, &status);
  ASSERT_EQ(status, 0);
  DatasetRef loaded;
  ASSERT_EQ(LoadBytes(loaded, saved), 0);
  uint32_t isDelta = 0;
  ASSERT_EQ(loaded->GetBaseProperty(BASEPROP_IS_DELTA, &isDelta), 0);
  EXPECT_EQ(isDelta, 1u);
  ASSERT_NE(loaded->links, nullptr);
  DSBASE* loadedDetail = loaded->links->LinkAt(1)->detail;
  ASSERT_NE(loadedDetail, nullptr);
  // Each level's records with their states and values; the link ids the
  // load hands out are its own.
  auto states = [](DSBASE* b, uint32_t field) {
    std::vector<std::pair<int, int32_t>> out;
    for (uint32_t r = 1; r < b->nextRecordNo; ++r) {
      uint8_t state = 0;
      int32_t v = -1;
      uint8_t blank = 0;
      b->ReadStoredField(r, 0, &state, nullptr);
      b->ReadStoredField(r, field, &v, &blank);
      out.emplace_back(state, blank ? -int32_t(blank) : v);
    }
    return out;
  };
  using Rows = std::vector<std::pair<int, int32_t>>;
  EXPECT_EQ(states(loaded.get(), 1), (Rows{{ROWSTATE_ORIGINAL, 1}, {ROWSTATE_MODIFIED, 11}}));
  EXPECT_EQ(states(loadedDetail, 2), (Rows{{ROWSTATE_DELETED, 1}, {ROWSTATE_INSERTED, 9}}));
  EXPECT_EQ(states(loadedDetail, 2), states(delta->links->LinkAt(1)->detail, 2));
  EXPECT_EQ(SaveBytes(loaded.get()), saved);
}

}  // namespace
}  // namespace packet_test
