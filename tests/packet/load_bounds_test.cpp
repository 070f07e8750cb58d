// Packets that are well formed but push what a load takes on: duplicate keys
// under a unique order, and records too large to hold.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/dsidx.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/save_fixture.h"

namespace packet_test {
namespace {

// ID and NAME ordered and keyed by NAME, with two rows of the same name.
PacketBuilder DuplicateNames(const char* keyParam) {
  return KeyedTable({{keyParam, Words({2})}}, Words({2}), {{1, "same"}, {2, "alpha"}, {3, "same"}, {4, "zulu"}});
}

TEST(LoadBounds, AUniqueOrderWithDuplicatesKeepsEveryRowThroughASave) {
  for (const char* key : {"PRIMARY_KEY", "UNIQUE_KEY"}) {
    SCOPED_TRACE(key);
    DatasetRef first;
    ASSERT_EQ(LoadBytes(first, DuplicateNames(key).bytes()), 0);
    ASSERT_NE(first->defaultIndex, nullptr);
    EXPECT_EQ(first->defaultIndex->entryCount, 4u);
    bool sawUnique = false;
    for (DSIDX* index = first->firstIndex; index; index = index->next) {
      sawUnique = sawUnique || index->descriptor.unique != 0;
      if (index->kind == IDXKIND_ORDINARY) {
        EXPECT_EQ(index->entryCount, 4u) << index->descriptor.name;
      }
    }
    EXPECT_TRUE(sawUnique);
    DatasetRef second;
    ExpectRoundTrip(first.get(), second);
    EXPECT_EQ(second->defaultIndex->entryCount, 4u);
  }
}

// A record layout past 1 MiB is refused before any record is made: a
// header of a few bytes must not make the store reserve gigabytes.
TEST(LoadBounds, ARecordPastOneMegabyteIsRefused) {
  struct Case {
    uint16_t columns;
    DSStatus status;
  };
  for (const Case c : {Case{15, 0}, Case{17, DSERR_NOMEMORY}}) {
    PacketBuilder p;
    p.Header(c.columns, 0);
    for (uint16_t i = 0; i < c.columns; ++i) StringColumn(p, "S" + std::to_string(i), 65'530);
    p.DatasetParams(0).FirstRowHere();
    DatasetRef ds;
    EXPECT_EQ(LoadBytes(ds, p.bytes()), c.status) << c.columns;
    EXPECT_EQ(ds->fieldCount, c.status ? 0u : c.columns);
  }
}

}  // namespace
}  // namespace packet_test
