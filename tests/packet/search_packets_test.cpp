// The fast record search against the plain one over the tables of the fuzz
// seeds (the loading and round-trip fixtures and the XML documents) and of a
// local fuzz corpus when there is one: an index on each field an index can
// key on, in each direction and letter case, every record searched in every
// mode, then every entry taken out and put back in a shuffled order through
// each search, the entries and counters compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/fldobj.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/search_equivalence.h"
#include "tests/packet/fuzz_corpus.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/packet_builder.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/xml_documents.h"

namespace packet_test {
namespace {

// Every entry out and back in through both indexes.
void RemoveAndPutBack(TwinIndexes& twins, std::mt19937& random) {
  std::vector<uint32_t> records;
  for (uint32_t p = 1; p <= twins.Fast().entryCount; ++p) records.push_back(twins.Fast().RecordAt(p));
  std::shuffle(records.begin(), records.end(), random);
  for (uint32_t r : records) twins.Apply([r](DSIDX& index) { return index.RemoveEntry(r); });
  std::shuffle(records.begin(), records.end(), random);
  for (uint32_t r : records) twins.Apply([r](DSIDX& index) { return index.InsertEntry(r); });
}

// Loads a packet and compares both searches on an index over each field an
// index can key on; answers the indexes made (0 when the packet does not load).
size_t SearchEveryFieldBothWays(const std::vector<uint8_t>& packet) {
  DatasetRef ds;
  ArrayPtr array = MakeArray(packet);
  if (!array || ds->AppendPacket(array.get(), TRUE) != 0) return 0;
  std::mt19937 random(41);
  size_t made = 0;
  for (uint32_t f = 1; f <= ds->fieldCount; ++f) {
    if (!IsKeyFieldType(ds->Field(f).fieldType)) continue;
    for (int flags = 0; flags < 8; ++flags) {
      SCOPED_TRACE(testing::Message() << "field " << f << ", flags " << flags);
      IndexDescriptor d{};
      std::strncpy(d.name, "BYFIELD", kMaxFieldName);
      d.fieldCount = 1;
      d.fields[0] = static_cast<int32_t>(f);
      d.descending[0] = flags & 1;
      d.caseInsensitive[0] = flags & 2;
      d.unique = flags & 4;
      TwinIndexes twins(ds.get(), d);
      EXPECT_NO_FATAL_FAILURE(twins.ExpectSame());
      EXPECT_NO_FATAL_FAILURE(ExpectSameSearches(ds.get(), twins.Fast(), random));
      RemoveAndPutBack(twins, random);
      EXPECT_NO_FATAL_FAILURE(twins.ExpectSame());
      if (testing::Test::HasFailure()) return made;
      ++made;
    }
  }
  return made;
}

TEST(SearchPackets, SeedTablesSearchAlikeBothWays) {
  std::vector<std::vector<uint8_t>> packets = SamplePackets();
  for (std::vector<uint8_t>& p : LoadablePackets()) packets.push_back(std::move(p));
  for (std::vector<uint8_t>& d : XmlDocuments()) packets.push_back(std::move(d));
  size_t made = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "packet " << i);
    made += SearchEveryFieldBothWays(packets[i]);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(made, 0u);
}

// The packets a local fuzzing run kept, when there are any; each input's
// first byte is the fuzzer's mode.
TEST(SearchPackets, FuzzCorpusTablesSearchAlikeBothWays) {
  const bool found = ForEachCorpusInput([](const std::string& path, const std::vector<uint8_t>& input) {
    SCOPED_TRACE(path);
    if (!input.empty()) SearchEveryFieldBothWays(std::vector<uint8_t>(input.begin() + 1, input.end()));
  });
  if (!found) GTEST_SKIP() << "no fuzz corpus at " << ROWLARK_FUZZ_CORPUS;
}

}  // namespace
}  // namespace packet_test
