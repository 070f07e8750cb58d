// Index builds on sort keys against the builds through the comparators over
// the tables of the loading and round-trip fixtures: every field an index can
// key on, in each direction and letter case, as an ordinary index and as the
// default order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/fldobj.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/sortkey_fixture.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/packet_builder.h"
#include "tests/packet/sample_packets.h"

namespace packet_test {
namespace {

TEST(SortKeyPackets, FixtureTablesIndexAlikeBothWays) {
  std::vector<std::vector<uint8_t>> packets = SamplePackets();
  for (std::vector<uint8_t>& p : LoadablePackets()) packets.push_back(std::move(p));
  size_t built = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "packet " << i);
    DatasetRef ds;
    ArrayPtr array = MakeArray(packets[i]);
    if (ds->AppendPacket(array.get(), TRUE) != 0) continue;
    for (uint32_t f = 1; f <= ds->fieldCount; ++f) {
      if (!IsKeyFieldType(ds->Field(f).fieldType)) continue;
      for (const char* name : {"BYFIELD", kDefaultOrderName}) {
        for (int flags = 0; flags < 4; ++flags) {
          IndexDescriptor d{};
          std::strncpy(d.name, name, kMaxFieldName);
          d.fieldCount = 1;
          d.fields[0] = static_cast<int32_t>(f);
          d.descending[0] = flags & 1;
          d.caseInsensitive[0] = flags & 2;
          ExpectSameBuilds(ds.get(), d);
          ++built;
        }
      }
    }
  }
  EXPECT_GT(built, 0u);
}

}  // namespace
}  // namespace packet_test
