// The packet reader on hand-built binary packets: every type class, blanks
// and not-changed values, nested and array columns, parameters of each
// width, further packets, and the reader's refusals.
#include "engine/packet/dsextract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/module.h"
#include "tests/packet/packet_builder.h"
#include "tests/packet/reader_driver.h"
#include "tests/packet/sample_packets.h"

using namespace packet_test;

namespace {

using Lines = std::vector<std::string>;

// Builds the line the driver writes for a column, so Col("ID", kInt4) gives "column ID 0x00010004
// 0". The formats must match exactly, since the tests compare whole strings.
std::string Col(const char* name, uint32_t typeWord, unsigned attributes = 0) {
  char line[96];
  std::snprintf(line, sizeof line, "column %s 0x%08X %u", name, typeWord, attributes);
  return line;
}

// The metadata lines of a packet whose one level has these columns, none of
// them with parameters.
Lines FlatMetadata(const std::vector<std::pair<const char*, uint32_t>>& columns) {
  // Every list has its own end line, an empty one too. One column therefore gives four lines: the
  // column, the end of its parameters, the end of the columns, and the end of the dataset's
  // parameters.
  Lines lines;
  for (const auto& [name, typeWord] : columns) {
    lines.push_back(Col(name, typeWord));
    lines.push_back("end params");
  }
  lines.push_back("end columns");
  lines.push_back("end params");
  return lines;
}

// The first list is taken by value and grown, so the caller's own list stays as it was.
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A reader with one reference, holding the packet it was given.
class ReaderTest : public ::testing::Test {
 protected:
  // A new reader starts with no reference: the last test sees Release return 0 after a single
  // QueryInterface. This AddRef is thus the one reference the fixture owns, and the destructor's
  // Release ends the reader.
  ReaderTest() : reader_(new DSEXTRACT()) { reader_->AddRef(); }
  ~ReaderTest() override { reader_->Release(); }

  // The reader works on the caller's array, so the fixture keeps it alive in a member. A test can
  // then look at its lock count or free it while the reader is still open.
  DSStatus Open(const std::vector<uint8_t>& bytes) {
    array_ = MakeArray(bytes);
    return reader_->OpenPacket(array_.get());
  }
  // The further packet gets a member of its own, so the first packet's array outlives this call
  // and the lock counts of both can be checked apart.
  DSStatus OpenRows(const std::vector<uint8_t>& bytes) {
    rowsArray_ = MakeArray(bytes);
    return reader_->OpenRows(rowsArray_.get());
  }
  // Reads through the metadata with the loader's calling order.
  void ReadMetadata() {
    // Rows are refused until the metadata has been read to its end, so tests that want rows call
    // this first. ASSERT_EQ leaves only this helper when it fails; the calling test runs on.
    ReaderDriver driver(reader_, array_->rgsabound[0].cElements);
    ASSERT_EQ(driver.Metadata(), 0);
  }
  // A new driver for each call means the lines hold only the rows read now, without metadata or
  // earlier packets. The check is EXPECT_EQ because ASSERT_EQ cannot be used in a function that
  // returns a value.
  Lines Rows(size_t packetSize) {
    ReaderDriver driver(reader_, packetSize);
    EXPECT_EQ(driver.Rows(), 0);
    return driver.lines();
  }
  // Reads one value into a 64-byte buffer and cuts it to the length the reader reports. An empty
  // result therefore means the reader set the length to 0, and bytes it counted but did not write
  // show up as CC. The state may be null.
  DSStatus ReadValue(std::vector<uint8_t>* value, uint32_t* state) {
    value->assign(64, 0xCC);
    uint32_t length = 64;
    DSStatus status = reader_->ReadRowValue(&length, value->data(), state);
    value->resize(length);
    return status;
  }

  // Held by one counted reference, not deleted directly. The destructor's body releases it before
  // the members below are destroyed, so the reader is gone before the arrays it may still have
  // locked.
  DSEXTRACT* reader_;
  ArrayPtr array_;
  ArrayPtr rowsArray_;
};

TEST(PacketReader, ReadsTheWorkedExample) {
  PacketBuilder p = WorkedExample();
  const std::vector<uint8_t> expected = {
      0x96, 0x19, 0xE0, 0xBD, 0x01, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02,
      0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x25, 0x00, 0x02, 0x49, 0x44, 0x04, 0x00, 0x01,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x04, 0x01};
  // Pins the builder's output to literal bytes first. The other tests trust the builder, and a
  // layout mistake shared by builder and reader would otherwise go unseen. The whole packet is 45
  // bytes, and its blank second row takes just two of them, the status byte and the map.
  ASSERT_EQ(p.bytes(), expected);
  ReadResult r = ReadPacket(p.bytes());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, Join(FlatMetadata({{"ID", kInt4}}),
                          {"value 00", "value 05 00 00 00", "value 04", "blank", "end rows"}));
}

TEST_F(ReaderTest, EndsEachListAndTheRowsWith8706) {
  ASSERT_EQ(Open(WorkedExample().bytes()), 0);
  PacketColumnDesc column{};
  uint32_t size = 0;
  // The calls below follow the one order the reader accepts: a column, its parameters to their
  // end, the next column, and after the last column the dataset's parameters. Each end is answered
  // with DSERR_EOF, which here means "go on to the next list" and not a failure.
  ASSERT_EQ(reader_->ReadColumn(&column), 0);
  EXPECT_STREQ(column.name, "ID");
  EXPECT_EQ(+column.typeWord, kInt4);
  EXPECT_EQ(reader_->ReadRowValue(&size, nullptr, nullptr), DSERR_NOTSUPPORTED);  // metadata first
  EXPECT_EQ(reader_->PeekParamSize(&size), DSERR_EOF);  // the column's list
  EXPECT_EQ(reader_->ReadColumn(&column), DSERR_EOF);
  EXPECT_EQ(reader_->PeekParamSize(&size), DSERR_EOF);  // the dataset list: the metadata ends
  // Once the metadata is over, both metadata calls keep answering DSERR_EOF, so asking again does
  // no harm.
  EXPECT_EQ(reader_->ReadColumn(&column), DSERR_EOF);
  EXPECT_EQ(reader_->ReadParam(nullptr, nullptr, &size, nullptr), DSERR_EOF);

  std::vector<uint8_t> value;
  // Neither 0 nor 1, so the later check for 0 proves that the reader wrote the state.
  uint32_t state = 9;
  EXPECT_EQ(ReadValue(&value, &state), 0);
  EXPECT_EQ(value, std::vector<uint8_t>{0});
  EXPECT_EQ(ReadValue(&value, &state), 0);
  EXPECT_EQ(value, LE<int32_t>(5));
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(ReadValue(&value, &state), 0);
  EXPECT_EQ(value, std::vector<uint8_t>{4});
  // A blank is reported through the status code as well as the state, with length 0. The row still
  // moves on: the next read answers the end of the rows.
  EXPECT_EQ(ReadValue(&value, &state), DSERR_FIELDISBLANK);
  EXPECT_EQ(state, 1u);
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(ReadValue(&value, &state), DSERR_EOF);
  // The header as the loader reads it.
  EXPECT_EQ(reader_->PacketFlags(), 3u);
  EXPECT_EQ(reader_->HeaderColumnCount(), 1);
  EXPECT_EQ(reader_->RowCount(), 2u);
  EXPECT_EQ(reader_->GetStreamFormat(), 0);
}

// Every type class: a one-column packet with one row, the value as the
// packet holds it and as the reader hands it over.
TEST(PacketReader, HandsOverTheValueOfEveryTypeClass) {
  // Used for type words with widths 10 and 0, yet 18 bytes are stored both times: for these
  // classes the size does not come from the width in the type word.
  const std::vector<uint8_t> bcd(18, 0x12);
  const std::vector<uint8_t> sqlTimestamp = {0xE8, 0x07, 2, 0, 29, 0, 23, 0, 59, 0, 58, 0, 7, 0, 0, 0};
  const std::vector<uint8_t> extended = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0x3F};
  struct Case {
    // The class is in the high half and the width in the low half. With kVarying the width is that
    // of a length prefix: {3, 0, 'x', 'y', 'z'} under width 2 is the length 3 and three bytes.
    uint32_t typeWord;
    // Prefix lengths count bytes, not characters: the class 10 case stores 4 for its two 16-bit
    // characters. A negative four-byte length has no data behind it.
    std::vector<uint8_t> stored;  // in the row
    // The prefix is not handed over, so the length 0 gives "value" with no bytes, which is
    // different from "blank". A negative length becomes an "unfetched" line with the number
    // itself.
    std::string handed;           // the driver's line
  } cases[] = {
      {TypeWord(1, 1), {0xFE}, "value FE"},
      {TypeWord(1, 2), {0x34, 0x12}, "value 34 12"},
      {TypeWord(1, 4), LE<int32_t>(-2), "value FE FF FF FF"},
      {TypeWord(1, 8), LE<int64_t>(1), "value 01 00 00 00 00 00 00 00"},
      {TypeWord(2, 1), {0x80}, "value 80"},
      {TypeWord(2, 2), {1, 2}, "value 01 02"},
      {TypeWord(2, 4), {1, 2, 3, 4}, "value 01 02 03 04"},
      {TypeWord(2, 8), LE<uint64_t>(~0ull), "value FF FF FF FF FF FF FF FF"},
      {TypeWord(3, 1), {1}, "value 01"},
      {TypeWord(3, 2), {0xFF, 0xFF}, "value FF FF"},
      {TypeWord(3, 4), {1, 0, 0, 0}, "value 01 00 00 00"},
      {TypeWord(3, 8), LE<uint64_t>(1), "value 01 00 00 00 00 00 00 00"},
      {TypeWord(4, 8), LE<double>(1.5), "value 00 00 00 00 00 00 F8 3F"},
      {TypeWord(4, 10), extended, "value 01 02 03 04 05 06 07 08 FF 3F"},
      {TypeWord(5, 10), bcd, "value" + std::string(18, 'x')},
      {TypeWord(18, 0), bcd, "value" + std::string(18, 'x')},
      {TypeWord(6, 4), LE<int32_t>(738000), "value D0 42 0B 00"},
      {TypeWord(6, 1), {7}, "value 07"},
      {TypeWord(6, 2), {7, 0}, "value 07 00"},
      {TypeWord(6, 8), LE<int64_t>(7), "value 07 00 00 00 00 00 00 00"},
      {TypeWord(7, 4), LE<int32_t>(3600000), "value 80 EE 36 00"},
      {TypeWord(8, 8), LE<double>(2.0), "value 00 00 00 00 00 00 00 40"},
      {TypeWord(9, 1, kVarying), {2, 'a', 'b'}, "value 61 62"},
      {TypeWord(9, 2, kVarying), {3, 0, 'x', 'y', 'z'}, "value 78 79 7A"},
      {TypeWord(9, 4, kVarying), {1, 0, 0, 0, 'q'}, "value 71"},
      {TypeWord(9, 1, kVarying), {0}, "value"},
      {TypeWord(9, 5), {'a', 'b', 'c', 0, 0}, "value 61 62 63 00 00"},
      {TypeWord(10, 2, kVarying), {4, 0, 'A', 0, 'B', 0}, "value 41 00 42 00"},
      {TypeWord(10, 4), {'A', 0, 'B', 0}, "value 41 00 42 00"},
      {TypeWord(11, 4, kVarying), {3, 0, 0, 0, 9, 8, 7}, "value 09 08 07"},
      {TypeWord(11, 4, kVarying), LE<int32_t>(INT32_MIN), "unfetched -2147483648"},
      {TypeWord(11, 4, kVarying), LE<int32_t>(-5), "unfetched -5"},
      {TypeWord(11, 3), {9, 8, 7}, "value 09 08 07"},
      {TypeWord(15, 4), {1, 2, 3, 4}, "value 01 02 03 04"},
      {TypeWord(15, 1, kVarying), {1, 0xAA}, "value AA"},
      {TypeWord(16, 2, kVarying), {1, 0, 0xBB}, "value BB"},
      {TypeWord(17, 16), sqlTimestamp, "value E8 07 02 00 1D 00 17 00 3B 00 3A 00 07 00 00 00"},
      {TypeWord(0, 2), {5, 6}, "value 05 06"},
      {TypeWord(40, 1, kVarying), {1, 0xCC}, "value CC"},
      {TypeWord(63, 1), {0xDD}, "value DD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.typeWord);
    PacketBuilder p;
    p.Header(1, 1).Column("V", c.typeWord).DatasetParams(0).FirstRowHere();
    // The status byte 4 comes back as a value of its own ahead of the column's. Every row read
    // starts with it.
    p.Row(4, {kValue}).Bytes(c.stored.data(), c.stored.size());
    ReadResult r = ReadPacket(p.bytes());
    EXPECT_EQ(r.status, 0);
    std::string handed = c.handed;
    // Eighteen x characters mark the two BCD cases in the table. They are spelled out here as
    // "value" followed by " 12" eighteen times, to match what the driver writes.
    if (handed == "value" + std::string(18, 'x')) {  // a BCD value: its 18 bytes
      handed = "value";
      for (int i = 0; i < 18; ++i) handed += " 12";
    }
    EXPECT_EQ(r.lines, Join(FlatMetadata({{"V", c.typeWord}}), {"value 04", handed, "end rows"}));
  }
}

TEST(PacketReader, BlankAndNotChangedBitsLeaveValuesOut) {
  // Nine columns: a three-byte map, the last column's bits in the third byte.
  PacketBuilder p;
  // Each column takes two bits of the map, so nine columns need 18 bits and spill into a third
  // byte. Eight columns would fill two bytes exactly and leave that step untested.
  p.Header(9, 3);
  std::vector<std::pair<const char*, uint32_t>> columns;
  const char* names[] = {"C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8"};
  for (const char* name : names) {
    p.Column(name, TypeWord(2, 1));
    columns.push_back({name, TypeWord(2, 1)});
  }
  p.DatasetParams(0);
  std::vector<uint8_t> states(9, kValue);
  p.Row(0, states);
  // Each value equals its column's index, so a value read for the wrong column shows at once.
  for (uint8_t v = 0; v < 9; ++v) p.U8(v);
  states = {kBlank, kUnchanged, kValue, kBlank, kValue, kValue, kValue, kUnchanged, kValue};
  // Only the five columns marked kValue have bytes in the row. Blank and not-changed columns take
  // no room, so the reader must skip them by the map alone.
  p.Row(8, states).U8(2).U8(4).U8(5).U8(6).U8(8);
  states.assign(9, kBlank);
  states[8] = kUnchanged;
  p.Row(1, states);
  // A 24-byte header, 11 bytes for each column with its two-letter name, and 2 for the empty
  // dataset list. Each row is a status byte, three map bytes and its stored values: 13, 9 and 4
  // bytes, 151 in all.
  EXPECT_EQ(p.size(), 24 + 9 * 11 + 2 + (1 + 3 + 9) + (1 + 3 + 5) + (1 + 3));

  Lines rows = {"value 00"};
  for (int v = 0; v < 9; ++v) rows.push_back("value 0" + std::to_string(v));
  Lines second = {"value 08", "blank",   "unchanged", "value 02", "blank",    "value 04",
                  "value 05", "value 06", "unchanged", "value 08"};
  rows.insert(rows.end(), second.begin(), second.end());
  rows.push_back("value 01");
  for (int j = 0; j < 8; ++j) rows.push_back("blank");
  rows.push_back("unchanged");
  rows.push_back("end rows");
  ReadResult r = ReadPacket(p.bytes());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, Join(FlatMetadata(columns), rows));
}

TEST(PacketReader, ReadsNestedRowsInsideTheirParentRow) {
  ReadResult r = ReadPacket(NestedPacket().bytes());
  EXPECT_EQ(r.status, 0);
  // A nested level is described completely, its columns and then its own parameters, before the
  // parent's next column B. In the rows the nested column hands over a child count, here 2, and
  // the child rows follow at once, each with its own status byte; B comes after them. A blank, a
  // zero count or the not-fetched mark has no child rows behind it.
  const Lines expected = {
      Col("A", kInt4), "end params", Col("N", TypeWord(14, 2) | 0x05000000u),
      "param P 0x00020002 07 00", "end params", Col("X", TypeWord(2, 1)), "end params",
      Col("Y", kString1), "end params", "end columns", "param Q 0x00010004 FF FF FF FF",
      "end params", Col("B", TypeWord(2, 2)), "end params", "end columns", "end params",
      // row 1 with two child rows
      "value 00", "value 01 00 00 00", "value 02 00 00 00", "value 04", "value 0A", "value 61",
      "value 00", "value 0B", "blank", "value 09 00",
      // row 2: no child rows
      "value 08", "blank", "value 00 00 00 00", "value 08 00",
      // row 3: details not fetched, handed over as stored
      "value 00", "value 03 00 00 00", "value 00 00 00 80", "value 07 00",
      // row 4
      "value 00", "value 04 00 00 00", "blank", "unchanged", "end rows"};
  EXPECT_EQ(r.lines, expected);
}

TEST(PacketReader, FlattensArraysAndAdtsIntoTheRow) {
  PacketBuilder p = ContainerPacket();
  ReadResult r = ReadPacket(p.bytes());
  EXPECT_EQ(r.status, 0);
  const Lines rows = {"value 00", "value", "value 01", "blank", "value", "value 01 01", "unchanged",
                      "value 03 03", "value 01 00 00 00", "value 00", "value 77", "end rows"};
  // Only the tail of the lines is compared, so the metadata is not checked here. This must be an
  // ASSERT, because with fewer lines the iterator below would point before the start.
  ASSERT_GE(r.lines.size(), rows.size());
  EXPECT_EQ(Lines(r.lines.end() - static_cast<long>(rows.size()), r.lines.end()), rows);
}

TEST(PacketReader, ReadsParametersOfEachWidth) {
  const std::vector<uint8_t> bcd(18, 0x01);
  struct Case {
    uint32_t typeWord;
    std::vector<uint8_t> stored;
    // Left empty when the stored bytes are handed over unchanged. A length prefix is dropped, but
    // the four-byte count of a repeated parameter is part of the value: a count of 3 and three
    // 16-bit numbers give all 10 bytes.
    std::string handed;  // the bytes handed over
  } cases[] = {
      {TypeWord(1, 1), {0x80}, "80"},
      {TypeWord(1, 2), {1, 2}, "01 02"},
      {TypeWord(1, 4), LE<int32_t>(300), "2C 01 00 00"},
      {TypeWord(1, 8), LE<int64_t>(-1), "FF FF FF FF FF FF FF FF"},
      {TypeWord(2, 4) | 0x80000000u, LE<uint32_t>(9), "09 00 00 00"},
      {TypeWord(3, 2), {0xFF, 0xFF}, "FF FF"},
      {TypeWord(9, 1, kVarying), {3, 'a', 'b', 0}, "61 62 00"},
      {TypeWord(9, 2, kVarying), {2, 0, 'x', 0}, "78 00"},
      {TypeWord(11, 4, kVarying), {2, 0, 0, 0, 0xAB, 0xCD}, "AB CD"},
      {TypeWord(9, 1, kVarying), {0}, ""},
      {TypeWord(2, 2, kRepeated), {3, 0, 0, 0, 1, 0, 2, 0, 3, 0}, "03 00 00 00 01 00 02 00 03 00"},
      {TypeWord(1, 4, kRepeated), {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "01 00 00 00 FF FF FF FF"},
      {TypeWord(2, 4, kRepeated), {0, 0, 0, 0}, "00 00 00 00"},
      {TypeWord(5, 0), bcd, ""},
      {TypeWord(8, 8), LE<double>(0.5), "00 00 00 00 00 00 E0 3F"},
      {TypeWord(17, 16), std::vector<uint8_t>(16, 2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.typeWord);
    std::string handed = c.handed;
    // The size test keeps the zero-length string apart: its single stored byte is the prefix 0, so
    // nothing is handed over and the text stays empty.
    if (handed.empty() && c.stored.size() > 1) {  // fixed values: their own bytes
      for (uint8_t b : c.stored) {
        // Two digits, a space and the terminator fill the four characters. The space after the
        // last byte is removed below.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", b);
        handed += hex;
      }
      handed.pop_back();
    }
    const std::string line =
        [&] {
          // The type word is expected back whole, so the extra high bit in one of the cases must
          // come through unmasked.
          char head[64];
          std::snprintf(head, sizeof head, "param NAME 0x%08X", c.typeWord);
          return std::string(head) + (handed.empty() ? "" : " " + handed);
        }();
    // Once as a column's parameter, once as the dataset's, after one with no name.
    PacketBuilder p;
    // The last argument of Column is the number of parameters that follow, and DatasetParams takes
    // the same count for the dataset. Both must agree with the Param calls, since the packet has
    // no other mark for the end of a list.
    p.Header(1, 0).Column("C", kInt4, 0, 1).Param("NAME", c.typeWord, c.stored);
    p.DatasetParams(2).Param("", TypeWord(2, 1), {5}).Param("NAME", c.typeWord, c.stored);
    ReadResult r = ReadPacket(p.bytes(), {.smallBufferFirst = true});
    EXPECT_EQ(r.status, 0);
    const Lines expected = {Col("C", kInt4), line, "end params", "end columns",
                            "param  0x00020001 05", line, "end params", "end rows"};
    EXPECT_EQ(r.lines, expected);
  }
}

TEST_F(ReaderTest, ReadParamConsumesOnlyWithNameAndValue) {
  PacketBuilder p;
  const std::vector<uint8_t> ten = {3, 0, 0, 0, 1, 0, 2, 0, 3, 0};
  p.Header(2, 0).Column("C", kInt4, 0, 1).Param("ORDER", TypeWord(2, 2, kRepeated), ten);
  p.Column("D", kInt4).DatasetParams(0);
  ASSERT_EQ(Open(p.bytes()), 0);
  PacketColumnDesc column{};
  ASSERT_EQ(reader_->ReadColumn(&column), 0);
  char name[256] = {};
  uint32_t typeWord = 0;
  uint8_t value[16] = {};
  // Too small for the 10 bytes. ReadParam refuses but sets the length to what is needed, so a
  // caller can enlarge its buffer and ask again. ReadRowValue differs: it leaves the length alone.
  uint32_t length = 4;
  EXPECT_EQ(reader_->ReadParam(name, &typeWord, &length, value), DSERR_INVALIDPARAM);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(reader_->PeekParamSize(&length), 0);
  EXPECT_EQ(length, 10u);
  length = 16;
  EXPECT_EQ(reader_->ReadParam(nullptr, &typeWord, &length, value), 0);  // no name: stays
  EXPECT_EQ(reader_->ReadParam(name, nullptr, nullptr, value), DSERR_INVALIDPARAM);
  EXPECT_EQ(reader_->ReadColumn(&column), DSERR_NOTSUPPORTED);  // its parameter is unread
  // A buffer of exactly the needed size is enough. With name and value both given, this is the
  // call that moves past the parameter, so the next peek finds the end of the list.
  length = 10;
  ASSERT_EQ(reader_->ReadParam(name, &typeWord, &length, value), 0);
  EXPECT_STREQ(name, "ORDER");
  EXPECT_EQ(typeWord, TypeWord(2, 2, kRepeated));
  EXPECT_EQ(std::vector<uint8_t>(value, value + 10), ten);
  EXPECT_EQ(reader_->PeekParamSize(&length), DSERR_EOF);
}

TEST_F(ReaderTest, ReadColumnBeforeTheParametersAnswers10756) {
  PacketBuilder p;
  p.Header(2, 0).Column("A", kInt4, 0, 1).Param("W", TypeWord(2, 2), {1, 0});
  p.Column("B", kInt4).DatasetParams(0);
  ASSERT_EQ(Open(p.bytes()), 0);
  PacketColumnDesc column{};
  ASSERT_EQ(reader_->ReadColumn(&column), 0);
  EXPECT_EQ(reader_->ReadColumn(&column), DSERR_NOTSUPPORTED);
  // The null check comes before the check of the calling order: W is still unread, yet the answer
  // is not DSERR_NOTSUPPORTED.
  EXPECT_EQ(reader_->ReadColumn(nullptr), DSERR_INVALIDPARAM);
}

TEST(PacketReader, CutsLongNamesAndStepsOverThem) {
  // The name handed over is cut to 31 characters, but the reader must step over all forty.
  // Otherwise this column's type word and the whole next column would be read from the middle of
  // the name.
  const std::string forty(40, 'n');
  PacketBuilder p;
  p.Header(2, 0).Column(forty, kInt4).Column("NEXT", TypeWord(2, 1)).DatasetParams(0);
  ReadResult r = ReadPacket(p.bytes());
  EXPECT_EQ(r.status, 0);
  // The pointer to the 31-character string stays valid because the temporary lives until the whole
  // comparison is done.
  EXPECT_EQ(r.lines, Join(FlatMetadata({{std::string(31, 'n').c_str(), kInt4}, {"NEXT", TypeWord(2, 1)}}),
                          {"end rows"}));
}

TEST_F(ReaderTest, APacketWithoutRowsLetsGoOfItsArrayAtTheEndOfTheMetadata) {
  PacketBuilder p;
  p.Header(1, 0).Column("ID", kInt4).DatasetParams(0).FirstRowHere();
  // The flags are at offset 18. FirstRowHere has added the value 2 to the metadata flag 1, even
  // though no row follows.
  EXPECT_EQ(p.ReadU32(18), 3u);
  ASSERT_EQ(Open(p.bytes()), 0);
  ReadMetadata();
  std::vector<uint8_t> value;
  EXPECT_EQ(ReadValue(&value, nullptr), DSERR_EOF);
  // With no rows to come the reader has no more use for the array, and its lock must be gone so
  // that the caller can free it.
  EXPECT_EQ(array_->cLocks, 0u);
}

TEST(PacketReader, TellsBinaryFromOtherTextByTheHeaderRule) {
  // Under kMagic, major and minor may each be at most 3: 3.3 is read, 1.4 and 4.0 are refused.
  // Under kMagicAlt even 0xFFFF.0xFFFF is read. A different first word is refused whatever the
  // version.
  struct Case {
    uint32_t magic;
    uint16_t major;
    uint16_t minor;
    DSStatus status;
  } cases[] = {
      {kMagic, 1, 0, 0},      {kMagic, 3, 3, 0},      {kMagicAlt, 9, 0, 0},
      {kMagicAlt, 0xFFFF, 0xFFFF, 0}, {kMagic, 1, 4, DSERR_DATAPACKETMISMATCH},
      {kMagic, 4, 0, DSERR_DATAPACKETMISMATCH}, {0x3C3F786Du, 1, 0, DSERR_DATAPACKETMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.magic << " " << c.major << "." << c.minor);
    PacketBuilder p;
    p.Header(1, 1, kFlagMetadata, c.major, c.minor, kHeaderBytes, c.magic);
    // No first-row offset is set, so the row is found directly behind the metadata.
    p.Column("ID", kInt4).DatasetParams(0).Row(0, {kValue}).I32(5);
    ReadResult r = ReadPacket(p.bytes());
    EXPECT_EQ(r.status, c.status);
  }
  // Both inputs are shorter than the 24-byte header and must be refused by length, with the same
  // code as a wrong first word.
  EXPECT_EQ(ReadPacket(std::vector<uint8_t>{}).status, DSERR_DATAPACKETMISMATCH);
  EXPECT_EQ(ReadPacket(std::vector<uint8_t>{'<', '?', 'x', 'm', 'l'}).status, DSERR_DATAPACKETMISMATCH);
}

TEST(PacketReader, StartsTheMetadataAtTheHeaderSize) {
  PacketBuilder p;
  // The header states 32 bytes, eight more than the usual 24. Were the metadata read from offset
  // 24, the first FF would be taken as a name length of 255.
  p.Header(1, 1, kFlagMetadata, 1, 0, 32).U64(0xFFFFFFFFFFFFFFFFull);  // eight bytes skipped
  p.Column("ID", kInt4).DatasetParams(0).Row(0, {kValue}).I32(5);
  ReadResult r = ReadPacket(p.bytes());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, Join(FlatMetadata({{"ID", kInt4}}), {"value 00", "value 05 00 00 00", "end rows"}));
}

TEST(PacketReader, PeeksAndMeasuresWithoutConsuming) {
  for (const PacketBuilder& p : {WorkedExample(), NestedPacket()}) {
    // The plain reading must succeed first; otherwise two readings that fail alike would count as
    // equal.
    const ReadResult plain = ReadPacket(p.bytes());
    ASSERT_EQ(plain.status, 0);
    // The options change only how the driver asks, by peeking, measuring or retrying. The same
    // lines must come out, which shows that none of those extra calls moves the reader.
    const DriveOptions variants[] = {{.measureFirst = true},
                                     {.smallBufferFirst = true},
                                     {.peekSizes = false},
                                     {.peekSizes = true, .smallBufferFirst = true, .measureFirst = true}};
    for (const DriveOptions& options : variants) EXPECT_EQ(ReadPacket(p.bytes(), options).lines, plain.lines);
  }
}

TEST_F(ReaderTest, FurtherPacketsBringRowsForTheFirstPacketsColumns) {
  ASSERT_EQ(Open(WorkedExample().bytes()), 0);
  ReadMetadata();
  EXPECT_EQ(Rows(64).back(), "end rows");
  // With a first-row offset, and without one (rows at the header size).
  PacketBuilder withOffset;
  // The four EE bytes lie between header and row, so the offset is 28. A reader that ignored it
  // would hand over EE as the status byte.
  withOffset.Header(1, 1, 0).U32(0xEEEEEEEE).FirstRowHere().Row(4, {kValue}).I32(77);
  ASSERT_EQ(OpenRows(withOffset.bytes()), 0);
  EXPECT_EQ(Rows(64), (Lines{"value 04", "value 4D 00 00 00", "end rows"}));
  PacketBuilder atHeaderSize;
  // Without an offset the rows start right at byte 24. These packets carry no metadata, and the
  // columns come from the first packet.
  atHeaderSize.Header(1, 2, 0).Row(0, {kBlank}).Row(8, {kUnchanged});
  ASSERT_EQ(OpenRows(atHeaderSize.bytes()), 0);
  EXPECT_EQ(Rows(64), (Lines{"value 00", "blank", "value 08", "unchanged", "end rows"}));
  // Reading to the end of the rows releases the further packet's array, not only the first one's.
  EXPECT_EQ(rowsArray_->cLocks, 0u);
}

TEST_F(ReaderTest, AFurtherPacketOfNoRowsIsNotKept) {
  ASSERT_EQ(Open(WorkedExample().bytes()), 0);
  ReadMetadata();
  PacketBuilder empty;
  empty.Header(1, 0, 0).FirstRowHere();
  ASSERT_EQ(OpenRows(empty.bytes()), 0);
  std::vector<uint8_t> value;
  EXPECT_EQ(ReadValue(&value, nullptr), DSERR_EOF);
  EXPECT_EQ(rowsArray_->cLocks, 0u);
  // The array is dropped but the header is taken over: 2 is the empty packet's flag word, where
  // the first packet's was 3.
  EXPECT_EQ(+reader_->Header().flags, 2u);
}

TEST_F(ReaderTest, NeverReadsThroughAnEarlierPacketsArray) {
  ASSERT_EQ(Open(WorkedExample().bytes()), 0);
  ReadMetadata();
  std::vector<uint8_t> value;
  uint32_t state = 0;
  // Together these two reads finish the first row and leave the second unread, so the reader still
  // has a reason to hold the array when it is freed.
  ASSERT_EQ(ReadValue(&value, &state), 0);  // the first row's status byte only
  ASSERT_EQ(ReadValue(&value, &state), 0);
  // The caller frees its array; a further call that fails must not leave
  // the reader reading from it.
  array_.reset();
  EXPECT_EQ(reader_->OpenRows(nullptr), DSERR_INVALIDPARAM);
  // OpenRows lets go of the earlier packet even when its own argument is refused. The second row
  // is thus lost, and the read answers the end of the rows instead of touching freed memory.
  EXPECT_EQ(ReadValue(&value, &state), DSERR_EOF);
  // An XML document cannot follow a binary packet: its codecs read bytes.
  PacketBuilder notBinary;
  notBinary.Text("<DATAPACKET/>");
  EXPECT_EQ(OpenRows(notBinary.bytes()), DSERR_NOTSUPPORTED);
  EXPECT_EQ(ReadValue(&value, &state), DSERR_EOF);
  // A further packet starts at a row's status byte, whatever the last one left.
  PacketBuilder rows;
  rows.Header(1, 1, 0).Row(0, {kValue}).I32(6);
  // The columns are still known although the first packet's array is gone, so the reader needs
  // nothing from that array to decode later rows.
  ASSERT_EQ(OpenRows(rows.bytes()), 0);
  EXPECT_EQ(Rows(64), (Lines{"value 00", "value 06 00 00 00", "end rows"}));
}

TEST_F(ReaderTest, OpenPacketForgetsAnEarlierPacket) {
  ASSERT_EQ(Open(NestedPacket().bytes()), 0);
  PacketColumnDesc column{};
  // Stops in the middle of the nested packet's metadata. Nothing of that position or of its levels
  // may show in the second packet.
  ASSERT_EQ(reader_->ReadColumn(&column), 0);
  ASSERT_EQ(Open(WorkedExample().bytes()), 0);
  // 45 is the size of the worked example in bytes.
  ReaderDriver driver(reader_, 45);
  ASSERT_EQ(driver.Metadata(), 0);
  ASSERT_EQ(driver.Rows(), 0);
  EXPECT_EQ(driver.lines(), Join(FlatMetadata({{"ID", kInt4}}),
                                 {"value 00", "value 05 00 00 00", "value 04", "blank", "end rows"}));
}

TEST_F(ReaderTest, RefusesMissingArraysAndBuffers) {
  // The two calls answer a null array with different codes, and callers can tell them apart by it.
  EXPECT_EQ(reader_->OpenPacket(nullptr), DSERR_NOTSUPPORTED);
  EXPECT_EQ(reader_->OpenRows(nullptr), DSERR_INVALIDPARAM);
  PacketColumnDesc column{};
  uint32_t length = 4;
  EXPECT_EQ(reader_->ReadColumn(&column), DSERR_NOTSUPPORTED);  // nothing opened
  EXPECT_EQ(reader_->ReadParam(nullptr, nullptr, &length, nullptr), DSERR_NOTSUPPORTED);
  EXPECT_EQ(reader_->ReadRowValue(&length, nullptr, nullptr), DSERR_NOTSUPPORTED);
  EXPECT_EQ(reader_->PeekParamSize(nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(reader_->PeekValueSize(nullptr), DSERR_INVALIDPARAM);
  // An array that is not a vector of bytes.
  ArrayPtr wide = MakeArray(WorkedExample().bytes());
  // The contents are a good packet; the element size alone, 2 instead of 1, makes the reader
  // refuse it.
  wide->cbElements = 2;
  EXPECT_EQ(reader_->OpenPacket(wide.get()), DSERR_DATAPACKETMISMATCH);

  ASSERT_EQ(Open(WorkedExample().bytes()), 0);
  ReadMetadata();
  uint8_t value[8];
  // A buffer with no room is refused even for the one-byte status, and the status byte is still
  // there for the read with length 1.
  length = 0;
  EXPECT_EQ(reader_->ReadRowValue(&length, value, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(reader_->ReadRowValue(nullptr, value, nullptr), DSERR_INVALIDPARAM);
  length = 1;
  ASSERT_EQ(reader_->ReadRowValue(&length, value, nullptr), 0);
  length = 3;  // a 4-byte value: refused, nothing consumed, the length kept
  EXPECT_EQ(reader_->ReadRowValue(&length, value, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(length, 3u);
  // The peek still finds the four-byte value, which proves that the refused read did not consume
  // it.
  EXPECT_EQ(reader_->PeekValueSize(&length), 0);
  EXPECT_EQ(length, 4u);
}

TEST(PacketReader, BinaryMetadataWithXmlRowsIsNotRead) {
  PacketBuilder p;
  p.Header(1, 1, kFlagMetadata | kFlagXmlRows).Column("ID", kInt4).DatasetParams(0);
  p.Text("<ROW ID=\"5\"/>");
  // Binary metadata announcing XML rows has an error code of its own, distinct from that of a
  // packet that is not recognised.
  EXPECT_EQ(ReadPacket(p.bytes()).status, DSERR_NOTCAPABLE);
}

// A column type without codec ends the metadata normally; the first row
// value then answers the failure.
TEST_F(ReaderTest, AColumnWithoutCodecIsReportedAtTheFirstRowValue) {
  // In turn: a width the class is not read with, a length prefix of three bytes, a three-byte
  // integer, and varying and repeated set together. One reader opens all four packets, so each
  // Open must also clear the failure left by the one before.
  for (uint32_t typeWord : {TypeWord(8, 4), TypeWord(9, 3, kVarying), TypeWord(1, 3),
                            TypeWord(2, 2, kVarying | kRepeated)}) {
    PacketBuilder p;
    p.Header(2, 1).Column("OK", kInt4).Column("BAD", typeWord).DatasetParams(0);
    p.Row(0, {kValue, kValue}).I32(1).I32(2);
    ASSERT_EQ(Open(p.bytes()), 0);
    ReadMetadata();
    std::vector<uint8_t> value;
    // Even the status byte is withheld, though it and the first column could be read. Asking again
    // gives the same error, so a caller cannot step past the bad column.
    EXPECT_EQ(ReadValue(&value, nullptr), DSERR_INVALIDFLDTYPE);
    EXPECT_EQ(ReadValue(&value, nullptr), DSERR_INVALIDFLDTYPE);
  }
}

TEST_F(ReaderTest, AParameterWithoutCodecIsNotConsumed) {
  PacketBuilder p;
  p.Header(1, 0).Column("C", kInt4, 0, 1).Param("BAD", TypeWord(1, 3), {1, 2, 3}).DatasetParams(0);
  ASSERT_EQ(Open(p.bytes()), 0);
  PacketColumnDesc column{};
  ASSERT_EQ(reader_->ReadColumn(&column), 0);
  char name[256];
  uint32_t typeWord = 0;
  uint32_t length = 8;
  uint8_t value[8];
  EXPECT_EQ(reader_->ReadParam(name, &typeWord, &length, value), DSERR_INVALIDFLDTYPE);
  // The type word is filled in although the value cannot be read, so the caller can say which type
  // was refused.
  EXPECT_EQ(typeWord, TypeWord(1, 3));
  EXPECT_EQ(reader_->PeekParamSize(&length), DSERR_INVALIDFLDTYPE);
  EXPECT_EQ(reader_->ReadColumn(&column), DSERR_EOF);  // the level has its column
}

// A chain of nested tables, each level holding one nested column of the
// next: the top level and 62 below it are read, a 64th level is refused.
TEST(PacketReader, HoldsAtMostSixtyThreeLevels) {
  for (uint32_t depth : {62u, 63u}) {
    // The header counts the columns of all levels together: depth nested ones and the leaf.
    PacketBuilder p;
    p.Header(static_cast<uint16_t>(depth + 1), 0);
    // The low half of a nested column's type word counts all columns beneath it, at whatever
    // depth. With depth 62 the first holds 62 and the last holds 1, for the leaf.
    for (uint32_t d = 0; d < depth; ++d) p.Column("N", TypeWord(14, depth - d));
    p.Column("LEAF", kInt4);
    // One empty parameter list for each level, the innermost first. Depth 62 makes 63 levels, the
    // most that are read.
    for (uint32_t d = 0; d <= depth; ++d) p.DatasetParams(0);
    EXPECT_EQ(ReadPacket(p.bytes()).status, depth == 62 ? 0 : DSERR_NOTSUPPORTED);
  }
}

TEST(PacketReader, ErrorTextsAreNotFound) {
  DSEXTRACT reader;
  // Filled beforehand to show that the call empties the text when it finds none.
  char text[128] = "stale";
  EXPECT_EQ(reader.GetErrorText(DSERR_EOF, text), DSERR_OBJNOTFOUND);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(reader.GetErrorText(DSERR_EOF, nullptr), 0);
}

TEST(PacketReader, CountsAsALiveEngineObject) {
  // Compared against the count before, since other live objects may already be included in it.
  const int32_t before = gLiveObjects;
  auto* reader = new DSEXTRACT();
  EXPECT_EQ(gLiveObjects, before + 1);
  void* out = nullptr;
  ASSERT_EQ(reader->QueryInterface(IID_IDSReader, &out), S_OK);
  EXPECT_EQ(out, static_cast<TDATAPACKET_READ*>(reader));
  // The reference from QueryInterface was the only one, so this Release destroys the reader and
  // the count falls back.
  EXPECT_EQ(reader->Release(), 0u);
  EXPECT_EQ(gLiveObjects, before);
}

}  // namespace
