// Index builds on sort keys against the builds through the comparators over
// the tables of the loading and round-trip fixtures: every field an index can
// key on, in each direction and letter case, as an ordinary index and as the
// default order; and over the packets of a local fuzz corpus when there is one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/fldobj.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/sortkey_fixture.h"
#include "tests/packet/fuzz_corpus.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/packet_builder.h"
#include "tests/packet/sample_packets.h"

namespace packet_test {
namespace {

// Loads a packet and builds an index on each field an index can key on, both
// ways; answers the builds made (0 when the packet does not load).
size_t IndexEveryFieldBothWays(const std::vector<uint8_t>& packet) {
  DatasetRef ds;
  ArrayPtr array = MakeArray(packet);
  if (!array || ds->AppendPacket(array.get(), TRUE) != 0) return 0;
  size_t built = 0;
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
  return built;
}

TEST(SortKeyPackets, FixtureTablesIndexAlikeBothWays) {
  std::vector<std::vector<uint8_t>> packets = SamplePackets();
  for (std::vector<uint8_t>& p : LoadablePackets()) packets.push_back(std::move(p));
  size_t built = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "packet " << i);
    built += IndexEveryFieldBothWays(packets[i]);
  }
  EXPECT_GT(built, 0u);
}

// The packets a local fuzzing run kept, when there are any.
TEST(SortKeyPackets, FuzzCorpusTablesIndexAlikeBothWays) {
  const bool found = ForEachCorpusInput([](const std::string& path, const std::vector<uint8_t>& packet) {
    SCOPED_TRACE(path);
    IndexEveryFieldBothWays(packet);
  });
  if (!found) GTEST_SKIP() << "no fuzz corpus at " << ROWLARK_FUZZ_CORPUS;
}

}  // namespace
}  // namespace packet_test
