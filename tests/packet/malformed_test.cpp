// Damaged packets are outside input: each answers its status and the reader
// never reads past the array (the arrays here are exactly as long as the
// packet, so the sanitizer build catches any overread).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/dsrecords.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/packet_builder.h"
#include "tests/packet/reader_driver.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/save_fixture.h"

using namespace packet_test;

namespace {

// Builds damaged packets in memory and checks the status they draw at two depths. ReadPacket
// drives the reader alone over the bytes, while LoadBytes gives them to a dataset, where link
// slots, change logs and nesting depth count too. The first test cuts sample packets at each
// length from 0 to one byte short. The others use small builders that take the damaged value as an
// argument or leave room for a caller to append a bad row. The nested test ends by loading mended
// packets from the same builders, which ties the refusals to the damaged values.
TEST(MalformedPackets, EveryTruncationOfAGoodPacketIsAMismatch) {
  // The three option sets read the same bytes in different ways, and a cut has to be noticed in
  // each of them.
  const DriveOptions variants[] = {{}, {.smallBufferFirst = true, .measureFirst = true}, {.peekSizes = false}};
  for (const std::vector<uint8_t>& packet : SamplePackets()) {
    for (const DriveOptions& options : variants) {
      // The whole packet must read cleanly first, or a mismatch on its cut copies would prove
      // nothing about the cut.
      ASSERT_EQ(ReadPacket(packet, options).status, 0);
      for (size_t n = 0; n < packet.size(); ++n)
        EXPECT_EQ(ReadPacket(packet.data(), n, options).status, DSERR_DATAPACKETMISMATCH)
            << "cut to " << n << " of " << packet.size();
    }
  }
}

// The header announces one row but none is written, so the caller appends the row, good or
// damaged, after the metadata.
PacketBuilder WithColumn(uint32_t typeWord, uint16_t columns = 1) {
  PacketBuilder p;
  p.Header(columns, 1).Column("C", typeWord).DatasetParams(0);
  return p;
}

// The value bytes go in as given, with their own count or length in front. For example {9, 0, 0,
// 0, 1, 0} announces nine two-byte elements, 18 bytes, and supplies one. No rows are announced, so
// the parameter is the only damage.
PacketBuilder WithParam(uint32_t typeWord, std::vector<uint8_t> value) {
  PacketBuilder p;
  p.Header(1, 0).Column("C", kInt4, 0, 1).Param("P", typeWord, value).DatasetParams(0);
  return p;
}

TEST(MalformedPackets, EachDamageAnswersItsStatus) {
  struct Case {
    const char* what;
    PacketBuilder packet;
    DSStatus status;
  } cases[] = {
      {"an empty column name", [] {
         PacketBuilder p;
         p.Header(1, 0).Column("", kInt4).DatasetParams(0);
         return p;
       }(), DSERR_FIELDNAMENULL},
      {"a header size inside the header", [] {
         PacketBuilder p;
         p.Header(1, 0, kFlagMetadata, 1, 0, 20).Column("C", kInt4).DatasetParams(0);
         return p;
       }(), DSERR_DATAPACKETMISMATCH},
      {"a header size past the end", [] {
         PacketBuilder p;
         p.Header(1, 0, kFlagMetadata, 1, 0, 0x7FFFFFFF).Column("C", kInt4).DatasetParams(0);
         return p;
       }(), DSERR_DATAPACKETMISMATCH},
      {"more rows than bytes", [] {
         PacketBuilder p;
         p.Header(1, 0xFFFFFFFF).Column("C", kInt4).DatasetParams(0).Row(0, {kBlank});
         return p;
       }(), DSERR_DATAPACKETMISMATCH},
      {"more rows than the packet holds", [] {
         PacketBuilder p = WithColumn(kInt4);
         // WithColumn announced one row. The count is raised to 3 while two rows follow, so the
         // reader runs out at the third.
         p.PatchU32(kOffsetRowCount, 3).Row(0, {kValue}).I32(1).Row(0, {kBlank});
         return p;
       }(), DSERR_DATAPACKETMISMATCH},
      {"fewer columns than announced", [] {
         PacketBuilder p;
         // The packet ends straight after B, where the reader still expects a third column.
         p.Header(3, 0).Column("A", kInt4).Column("B", kInt4);
         return p;
       }(), DSERR_DATAPACKETMISMATCH},
      {"a nested table wider than its level", [] {
         PacketBuilder p;
         // N claims three columns below it, but the header's total of 3 includes N itself, which
         // leaves only X and Y.
         p.Header(3, 0).Column("N", TypeWord(14, 3)).Column("X", kInt4).Column("Y", kInt4);
         return p.DatasetParams(0).DatasetParams(0);
       }(), DSERR_DATAPACKETMISMATCH},
      {"XML rows after binary metadata", [] {
         PacketBuilder p;
         p.Header(1, 0, kFlagMetadata | kFlagXmlRows).Column("C", kInt4).DatasetParams(0);
         return p;
       }(), DSERR_NOTCAPABLE},
      {"a parameter both varying and repeated", WithParam(TypeWord(2, 2, kVarying | kRepeated), {0, 0, 0, 0}),
       DSERR_INVALIDFLDTYPE},
      {"a parameter with a three-byte prefix", WithParam(TypeWord(9, 3, kVarying), {0, 0, 0}),
       DSERR_INVALIDFLDTYPE},
      {"a parameter of a date-time of four bytes", WithParam(TypeWord(8, 4), {0, 0, 0, 0}),
       DSERR_INVALIDFLDTYPE},
      {"a negative element count", WithParam(TypeWord(2, 2, kRepeated), {0xFE, 0xFF, 0xFF, 0xFF}),
       DSERR_DATAPACKETMISMATCH},
      {"more elements than bytes", WithParam(TypeWord(2, 2, kRepeated), {9, 0, 0, 0, 1, 0}),
       DSERR_DATAPACKETMISMATCH},
      {"a parameter of a negative length", WithParam(TypeWord(9, 4, kVarying), {0xFF, 0xFF, 0xFF, 0xFF}),
       DSERR_DATAPACKETMISMATCH},
      {"a parameter longer than the packet", WithParam(TypeWord(9, 2, kVarying), {0xFF, 0x7F, 'a'}),
       DSERR_DATAPACKETMISMATCH},
      {"a column of a three-byte integer", WithColumn(TypeWord(1, 3)).Row(0, {kValue}).Bytes({1, 2, 3}),
       DSERR_INVALIDFLDTYPE},
      {"a column of a date-time of four bytes", WithColumn(TypeWord(8, 4)).Row(0, {kBlank}),
       DSERR_INVALIDFLDTYPE},
      {"an ADT with more children than its level", WithColumn(TypeWord(12, 2)).Row(0, {kValue}),
       DSERR_DATAPACKETMISMATCH},
      {"an array of no elements", WithColumn(TypeWord(13, 0)).Row(0, {kValue}), DSERR_DATAPACKETMISMATCH},
      {"an array without its element", WithColumn(TypeWord(13, 2)).Row(0, {kValue}), DSERR_DATAPACKETMISMATCH},
      {"an array of too many elements", [] {
         PacketBuilder p;
         // Q is the element of R, so their counts multiply: 65535 times 65535 is 4294836225
         // elements, more than a signed 32-bit count can hold.
         p.Header(3, 1).Column("R", TypeWord(13, 65535)).Column("Q", TypeWord(13, 65535));
         return p.Column("x", kInt4).DatasetParams(0).Row(0, {kBlank});
       }(), DSERR_DATAPACKETMISMATCH},
      {"a value longer than the packet", WithColumn(kString1).Row(0, {kValue}).U8(200).Text("short"),
       DSERR_DATAPACKETMISMATCH},
      {"a blob longer than the packet", WithColumn(TypeWord(11, 4, kVarying)).Row(0, {kValue}).I32(INT32_MAX),
       DSERR_DATAPACKETMISMATCH},
      {"a nested count with its rows missing", [] {
         PacketBuilder p;
         p.Header(2, 1).Column("N", TypeWord(14, 1)).Column("X", kInt4).DatasetParams(0).DatasetParams(0);
         // Two detail rows are present, so the reader gets through some of the announced
         // 0x7FFFFFFF before the bytes end.
         return p.Row(0, {kValue}).I32(0x7FFFFFFF).Row(0, {kBlank}).Row(0, {kBlank});
       }(), DSERR_DATAPACKETMISMATCH},
      {"a row without its blank map", [] {
         PacketBuilder p;
         p.Header(5, 1);
         for (const char* name : {"A", "B", "C", "D", "E"}) p.Column(name, TypeWord(2, 1));
         // One row of five one-byte columns is announced, yet two zero bytes are all that follows
         // the metadata.
         return p.DatasetParams(0).U8(0).U8(0);
       }(), DSERR_DATAPACKETMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult r = ReadPacket(c.packet.bytes());
    // An EXPECT rather than an ASSERT lets the remaining cases run after a failure, and the trace
    // names the case.
    EXPECT_EQ(r.status, c.status);
  }
}

// ID and N, a nested table of X and its link column, the detail saved with
// `log`: one master row holding the detail rows whose slots are given.
PacketBuilder LoggedDetail(std::vector<uint8_t> log, std::initializer_list<uint32_t> slots,
                           int32_t count = -2) {
  PacketBuilder p;
  // The header counts the columns of both levels: ID and N for the master, X and LINK_FIELD for
  // the detail.
  p.Header(4, 1).Column("ID", kInt32).Column("N", NestedColumn(2)).Column("X", kInt32);
  // Parameter blocks run from the inner level outwards, so this first block, with the log, belongs
  // to the detail and the empty one after it to the master.
  p.Column("LINK_FIELD", kLinkColumn, kLinkColumnAttr).DatasetParams(1).Param("CHANGE_LOG", kLogWords, log);
  p.DatasetParams(0).FirstRowHere();
  // A count of -2 stands for the true number of slots; another value is written as it is and may
  // disagree with the rows that follow.
  p.Row(0, {kValue, kValue}).I32(1).I32(count == -2 ? static_cast<int32_t>(slots.size()) : count);
  for (uint32_t slot : slots) p.Row(4, {kValue, kValue}).I32(7).U32(slot);
  return p;
}

// A master of one nested detail whose log says that detail `entry` of its
// link list was updated.
PacketBuilder DetailUpdated(uint32_t entry) {
  PacketBuilder p;
  p.Header(3, 1).Column("ID", kInt32).Column("N", NestedColumn(1)).Column("X", kInt32).DatasetParams(0);
  // The log sits in the second block, which makes it the master's. With one nested column the link
  // list has one entry, so entry 1 loads and entry 2 names nothing.
  p.DatasetParams(1).Param("CHANGE_LOG", kLogWords, Words({1, entry, 0x40})).FirstRowHere();
  return p.Row(0, {kValue, kValue}).I32(1).I32(0);
}

// A chain of nested tables `depth` levels below the top.
PacketBuilder NestedChain(uint32_t depth) {
  PacketBuilder p;
  p.Header(static_cast<uint16_t>(depth + 1), 0);
  // Each N counts all columns still to come, LEAF included: at depth 3 the counts are 3, 2 and 1.
  for (uint32_t d = 0; d < depth; ++d) p.Column("N", NestedColumn(static_cast<uint16_t>(depth - d)));
  p.Column("LEAF", kInt4);
  // A chain of `depth` nested tables has depth + 1 levels, the top among them, and each needs its
  // own parameter block.
  for (uint32_t d = 0; d <= depth; ++d) p.DatasetParams(0);
  return p;
}

// `levels` levels of six strings of the widest width each (about 390 KB
// a record), each level but the last nesting the next: each record fits,
// three of them together do not.
PacketBuilder WideLevels(uint32_t levels) {
  constexpr uint16_t kStrings = 6;
  constexpr uint16_t kWidest = 65530;  // the widest a string field takes
  PacketBuilder p;
  // Six strings a level plus one nested column in each level but the last: 20 columns for three
  // levels, 13 for two.
  p.Header(static_cast<uint16_t>(levels * kStrings + levels - 1), 0);
  for (uint32_t l = 0; l < levels; ++l) {
    for (uint16_t i = 0; i < kStrings; ++i) StringColumn(p, std::string(1, static_cast<char>('A' + i)), kWidest);
    // Counts the columns under this level's N. With three levels that is 2 * 7 - 1 = 13 at the
    // top, then 6. At the last level the unsigned result wraps, but the condition below leaves it
    // unused.
    const uint32_t below = (levels - l - 1) * (kStrings + 1) - 1;
    if (l + 1 < levels) p.Column("N", NestedColumn(static_cast<uint16_t>(below)));
  }
  for (uint32_t l = 0; l < levels; ++l) p.DatasetParams(0);
  return p;
}

// Damaged nested values given to a dataset: each answers its status and
// leaves the dataset fresh, its details released (the sanitizer build's
// leak check sees any detail left behind).
TEST(MalformedPackets, DamagedNestedValuesLeaveAFreshDataset) {
  // The log's first word names a slot: {3, 0, 4} with detail rows in slots 1 and 2 points at a row
  // that does not exist.
  struct Case {
    const char* what;
    PacketBuilder packet;
    DSStatus status;
  } cases[] = {
      {"a detail row count beyond the packet", LoggedDetail(Words({1, 0, 4}), {1}, 0x7FFFFFFF),
       DSERR_DATAPACKETMISMATCH},
      {"a link slot of 0", LoggedDetail(Words({1, 0, 4}), {0}), DSERR_DATAPACKETMISMATCH},
      {"a link slot beyond the rows a packet holds", LoggedDetail(Words({1, 0, 4}), {1, 0x7FFFFFFF}),
       DSERR_DATAPACKETMISMATCH},
      {"a link slot just beyond them", LoggedDetail(Words({1, 0, 4}), {400}), DSERR_DATAPACKETMISMATCH},
      {"two detail rows naming one slot", LoggedDetail(Words({1, 0, 4}), {1, 1}), DSERR_DATAPACKETMISMATCH},
      {"a later row naming an earlier row's slot", LoggedDetail(Words({1, 0, 4}), {2, 1, 2}),
       DSERR_DATAPACKETMISMATCH},
      {"a detail's log naming a slot it lacks", LoggedDetail(Words({3, 0, 4}), {1, 2}), DSERR_DATAPACKETMISMATCH},
      {"a detail-updated entry naming no link", DetailUpdated(2), DSERR_DATAPACKETMISMATCH},
      {"a 64th level", NestedChain(63), DSERR_NOTSUPPORTED},
      {"levels whose records together are too large", WideLevels(3), DSERR_NOMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new dataset for each case keeps one failed load from hiding what the next leaves behind.
    DatasetRef ds;
    EXPECT_EQ(LoadBytes(ds, c.packet.bytes()), c.status);
    // In the slot cases the metadata is good and the damage comes only in the rows, so the failed
    // load has to take back fields and links it could already have made.
    EXPECT_EQ(ds->links, nullptr);
    EXPECT_EQ(ds->fieldCount, 0u);
  }
  // The same packets, mended, load.
  DatasetRef deep;
  // 62 nested tables make 63 levels, one fewer than the refused chain.
  EXPECT_EQ(LoadBytes(deep, NestedChain(62).bytes()), 0);
  DatasetRef wide;
  // Two records of 6 * 65530 bytes come to 786360 and fit; a third brings the sum to 1179540,
  // which is refused above.
  EXPECT_EQ(LoadBytes(wide, WideLevels(2).bytes()), 0);
  DatasetRef logged;
  EXPECT_EQ(LoadBytes(logged, LoggedDetail(Words({1, 0, 4}), {1}).bytes()), 0);
  DatasetRef updated;
  EXPECT_EQ(LoadBytes(updated, DetailUpdated(1).bytes()), 0);
}

// Bytes after the last row are not read: the row count says where rows end.
TEST(MalformedPackets, TrailingBytesAreLeftUnread) {
  PacketBuilder p = WithColumn(kInt4);
  p.Row(0, {kValue}).I32(1).Text("garbage after the last row");
  ReadResult r = ReadPacket(p.bytes());
  EXPECT_EQ(r.status, 0);
  // The last line reported is the end of the rows, so the text was neither taken for a second row
  // nor answered as damage.
  EXPECT_EQ(r.lines.back(), "end rows");
}

}  // namespace
