// A keyless order finds every record it holds at the right position however
// its entries stopped ascending: logged modifications, in-place edits,
// deletes, undo and inserts, mixed at random.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/dsidx.h"
#include "tests/core/dataset_fixture.h"

namespace {

// The position a walk of the whole array gives; 0 when the record is not held.
uint32_t Walked(const DSIDX* index, uint32_t recordNo) {
  for (uint32_t p = 1; p <= index->entryCount; ++p)
    if (index->RecordAt(p) == recordNo) return p;
  return 0;
}

TEST(KeylessPositions, EveryRecordIsFoundWhereItStands) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    DatasetRef ds;
    ASSERT_EQ(ds.Define({Fld("Id", fldINT32)}), 0);
    DSIDX* order = ds->defaultIndex;
    ASSERT_EQ(order->KeyCount(), 0u);
    uint32_t rng = seed * 2654435761u;
    auto next = [&](uint32_t n) {
      rng = rng * 1664525u + 1013904223u;
      return (rng >> 8) % n;
    };
    std::vector<uint8_t> record(ds->recordSize, 0);
    for (int step = 0; step < 400; ++step) {
      const int32_t id = step;
      ds->WriteBufferField(record.data(), 1, &id);
      const uint32_t op = next(10);
      if (op == 0) ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, next(3) != 0);
      if (op <= 2 || order->entryCount == 0) {
        ASSERT_EQ(ds->InsertStored(record.data(), nullptr), 0);
        continue;
      }
      const uint32_t r = order->RecordAt(1 + next(order->entryCount));
      if (op <= 6) ASSERT_EQ(ds->ModifyStored(r, record.data(), nullptr), 0);
      else if (op == 7) ASSERT_EQ(ds->DeleteStored(r), 0);
      else if (op == 8) ds->UndoLastEntry(nullptr);
      else {
        // Every record, held or not, is where a walk finds it.
        for (uint32_t k = 1; k <= ds->nextRecordNo; ++k)
          ASSERT_EQ(order->PositionOfRecord(k), Walked(order, k)) << "record " << k << " step " << step;
      }
    }
  }
}

}  // namespace
