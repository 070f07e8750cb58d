// String-keyed indexes ordered through the comparators by each walk of the
// collation (ICU itself, the plain walk of the weight table, the shorter
// walk): a packet loaded, every string field indexed both ways and in each
// letter case, then a further packet whose rows go into those indexes one by
// one. Every walk must leave the same statuses, entries, change counters and
// saved bytes, over the fuzzer's seeds, a local fuzz corpus when there is one,
// and random Russian names in mixed case, and fail alike at each allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/core/dsidx.h"
#include "engine/core/fldobj.h"
#include "engine/core/sortkey.h"
#include "platform/ansi.h"
#include "platform/nls.h"
#include "tests/core/allocfail_guard.h"
#include "tests/core/dataset_fixture.h"
#include "tests/packet/fuzz_corpus.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/packet_builder.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/save_fixture.h"
#include "tests/packet/xml_documents.h"

namespace packet_test {
namespace {

enum class Walk { kICU, kTable, kQuick };

// Selects a walk and builds indexes through the comparators; restores both.
class WalkScope {
 public:
  explicit WalkScope(Walk walk)
      : table_(SetTableCompareForTest(walk != Walk::kICU)),
        quick_(SetQuickTableOrderForTest(walk == Walk::kQuick)),
        sortKeys_(SetSortKeysForTest(false)) {}
  ~WalkScope() {
    SetTableCompareForTest(table_);
    SetQuickTableOrderForTest(quick_);
    SetSortKeysForTest(sortKeys_);
  }
  WalkScope(const WalkScope&) = delete;
  WalkScope& operator=(const WalkScope&) = delete;

 private:
  bool table_, quick_, sortKeys_;
};

// What the loads, the indexes and the save leave.
struct Outcome {
  std::vector<DSStatus> statuses;
  std::vector<std::vector<uint32_t>> entries;
  std::vector<uint32_t> changeCounters;
  std::vector<uint8_t> saved;
  bool operator==(const Outcome&) const = default;
};

void Record(DSBASE* base, const char* name, Outcome* out) {
  DSIDX* index = nullptr;
  out->statuses.push_back(base->FindIndexByName(name, &index));
  if (!index) return;
  std::vector<uint32_t> entries;
  for (uint32_t p = 1; p <= index->entryCount; ++p) entries.push_back(index->RecordAt(p));
  out->entries.push_back(std::move(entries));
  out->changeCounters.push_back(index->changeCounter);
}

// Loads `first` as a packet more will follow, indexes every string field
// four ways (the default order on the first), appends `further`, saves.
Outcome IndexAndAppend(const std::vector<uint8_t>& first, const std::vector<uint8_t>& further, Walk walk) {
  const WalkScope scope(walk);
  Outcome out;
  DatasetRef ds;
  ArrayPtr firstArray = MakeArray(first), furtherArray = MakeArray(further);
  out.statuses.push_back(ds->AppendPacket(firstArray.get(), FALSE));
  if (out.statuses.back() != 0) return out;
  std::vector<std::string> names;
  for (uint32_t f = 1; f <= ds->fieldCount; ++f) {
    if (ds->Field(f).fieldType != fldZSTRING) continue;
    for (int flags = 0; flags < 4; ++flags) {
      IndexDescriptor d{};
      if (names.empty()) std::snprintf(d.name, sizeof d.name, "%s", kDefaultOrderName);
      else std::snprintf(d.name, sizeof d.name, "S%u_%d", f, flags);
      d.fieldCount = 1;
      d.fields[0] = static_cast<int32_t>(f);
      d.descending[0] = flags & 1;
      d.caseInsensitive[0] = flags & 2;
      out.statuses.push_back(ds->DefineIndex(&d));
      if (out.statuses.back() == 0) names.push_back(d.name);
    }
  }
  for (const std::string& name : names) Record(ds.get(), name.c_str(), &out);
  out.statuses.push_back(ds->AppendPacket(furtherArray.get(), TRUE));
  for (const std::string& name : names) Record(ds.get(), name.c_str(), &out);
  DSStatus saved = 0;
  out.saved = SaveBytes(ds.get(), &saved);
  out.statuses.push_back(saved);
  return out;
}

// Every walk leaves what ICU's comparison leaves; answers the indexes made.
size_t ExpectSameOutcomes(const std::vector<uint8_t>& first, const std::vector<uint8_t>& further) {
  const Outcome icu = IndexAndAppend(first, further, Walk::kICU);
  for (Walk walk : {Walk::kTable, Walk::kQuick}) {
    SCOPED_TRACE(testing::Message() << "walk " << static_cast<int>(walk));
    const Outcome other = IndexAndAppend(first, further, walk);
    EXPECT_EQ(other.statuses, icu.statuses);
    EXPECT_EQ(other.entries, icu.entries);
    EXPECT_EQ(other.changeCounters, icu.changeCounters);
    EXPECT_EQ(other.saved, icu.saved);
  }
  return icu.entries.size();
}

TEST(TextOrderPackets, FuzzSeedsIndexAlikeByEveryWalk) {
  std::vector<std::vector<uint8_t>> packets = SamplePackets();
  for (std::vector<uint8_t>& p : LoadablePackets()) packets.push_back(std::move(p));
  for (std::vector<uint8_t>& d : XmlDocuments()) packets.push_back(std::move(d));
  size_t indexed = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "packet " << i);
    indexed += ExpectSameOutcomes(packets[i], packets[i]);
  }
  EXPECT_GT(indexed, 0u);
}

TEST(TextOrderPackets, FuzzCorpusIndexesAlikeByEveryWalk) {
  // Each input's first byte is the fuzzer's mode.
  const bool found = ForEachCorpusInput([](const std::string& path, const std::vector<uint8_t>& input) {
    if (input.empty()) return;
    SCOPED_TRACE(path);
    const std::vector<uint8_t> packet(input.begin() + 1, input.end());
    ExpectSameOutcomes(packet, packet);
  });
  if (!found) GTEST_SKIP() << "no fuzz corpus at " << ROWLARK_FUZZ_CORPUS;
}

// Names that share long prefixes and differ in letter case, blanks among
// them, in Windows-1251; a few bytes of any value.
std::vector<uint8_t> NamePacket(uint32_t rows, uint32_t seed) {
  static const char16_t* const kFamilies[] = {u"Кузнецов", u"КУЗНЕЦОВА", u"кузнецов", u"Ёлкин", u"Елкин",
                                              u"ёлкин",    u"Zhukov",    u"zhukov",   u"Jo\u00B7l"};
  static const char16_t kInitials[] = u"АаБбЕеЁёЖжИиЙйLl.\u00B7 ";
  constexpr uint16_t kWidth = 20;
  PacketBuilder p;
  p.Header(2, rows);
  p.Column("ID", kInt32);
  StringColumn(p, "NAME", kWidth);
  p.DatasetParams(0).FirstRowHere();
  std::mt19937 random(seed);
  for (uint32_t i = 0; i < rows; ++i) {
    if (random() % 16 == 0) {
      p.Row(0, {kValue, kBlank}).I32(static_cast<int32_t>(i));
      continue;
    }
    std::u16string name = kFamilies[random() % std::size(kFamilies)];
    for (uint32_t n = random() % 6; n > 0; --n) name += kInitials[random() % (std::size(kInitials) - 1)];
    std::string bytes;
    for (char16_t c : name) bytes += static_cast<char>(WideToAnsiChar(c));
    if (random() % 32 == 0) bytes += static_cast<char>(random() % 256);
    if (bytes.size() > kWidth) bytes.resize(kWidth);
    p.Row(0, {kValue, kValue}).I32(static_cast<int32_t>(i));
    Str(p, bytes);
  }
  return p.bytes();
}

TEST(TextOrderPackets, RandomNamesIndexAlikeByEveryWalk) {
  EXPECT_GT(ExpectSameOutcomes(NamePacket(1500, 7), NamePacket(500, 8)), 0u);
}

// With each allocation failing in turn, the shorter walk fails where ICU's
// comparison fails and leaves what it leaves.
TEST(TextOrderPackets, AFailedAllocationLeavesTheSameByEveryWalk) {
  const std::vector<uint8_t> first = NamePacket(120, 9), further = NamePacket(40, 10);
  uint64_t failed = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    Outcome icu, quick;
    bool fired = false;
    {
      const AllocFailGuard guard(n);
      icu = IndexAndAppend(first, further, Walk::kICU);
      fired = guard.Fired(n);
    }
    {
      const AllocFailGuard guard(n);
      quick = IndexAndAppend(first, further, Walk::kQuick);
    }
    EXPECT_EQ(quick, icu);
    if (!fired) break;
    ++failed;
  }
  EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace packet_test
