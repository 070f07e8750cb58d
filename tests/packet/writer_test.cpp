// The packet writer through its slots: packets read back by the reader with
// the same columns, parameters and values; byte-exact layouts against
// hand-built packets; and the refusals that keep every packet readable.
#include "engine/packet/dsdatapacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packet/dsextract.h"
#include "tests/packet/packet_builder.h"
#include "tests/packet/reader_driver.h"
#include "tests/packet/sample_packets.h"

using namespace packet_test;

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Drives the packet writer call by call and compares the finished bytes with packets assembled by
// a separate builder, or reads them back and compares the reader's lines. Writer holds the object
// under test and shortens its calls; PacketCopier feeds a reader's output straight into a writer.
// The calls follow a fixed order: begin a packet, write columns with their parameters level by
// level, end each nested level, write rows as a status byte followed by one value per column, then
// finish. Calls out of that order are expected to return an error and leave the packet unchanged,
// which the later tests check step by step.
constexpr DSStatus kNotApplicable = 10756;
constexpr DSStatus kNoCodecs = 8451;
constexpr DSStatus kMismatch = 16389;
constexpr DSStatus kNoCodec = 10000;
constexpr DSStatus kNoMessageModule = 8712;
constexpr uint32_t kStreamXml = 5;
constexpr uint32_t kStreamXmlUtf8 = 13;
constexpr uint8_t kInserted = 4;
constexpr uint8_t kModified = 8;
// Passed as a nested table's row count when the number of child rows is not known yet. The writer
// counts the rows that follow, and CompleteNestedRows puts the count in place.
constexpr int32_t kUnknownCount = -1;
// Decimals come back from the reader at this size whatever their column's width: narrower ones are
// filled up with zeros, wider ones are cut.
constexpr uint32_t kBcdBytes = 18;
// Room for 255 characters and the terminator; the writer refuses a parameter name of 256
// characters.
constexpr size_t kNameBuffer = 256;

// Puts a space before each byte, so the result can be appended directly to a word: "value" and the
// bytes 1 and 0 give "value 01 00", and no bytes leave the word as it is. Four characters hold the
// space, two digits and the terminator exactly.
std::string Hex(const Bytes& bytes) {
  std::string out;
  char byte[4];
  for (uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, " %02X", b);
    out += byte;
  }
  return out;
}

// The bytes of a finished packet array, which is then destroyed.
Bytes TakeBytes(PacketArray array) {
  // Takes the array over, so it is destroyed on return; the bytes must be copied out before that
  // and while the data is locked.
  ArrayPtr owned(array);
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  const auto* p = static_cast<const uint8_t*>(data);
  Bytes bytes(p, p + array->rgsabound[0].cElements);
  SafeArrayUnaccessData(array);
  return bytes;
}

// A writer with one reference and short forms of its slots.
class Writer {
 public:
  // The object is reference counted: this takes the one reference that the destructor gives back.
  // It is not deleted directly.
  Writer() : w_(new DSDATAPACKET()) { w_->AddRef(); }
  ~Writer() { w_->Release(); }
  // A copy would release the same reference a second time.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  TDATAPACKET_WRITE* operator->() const { return w_; }
  TDATAPACKET_WRITE* get() const { return w_; }

  DSStatus Column(const char* name, uint32_t typeWord, uint16_t attributes = 0) const {
    const PacketColumnDesc c = ColumnDesc(name, typeWord, attributes);
    return w_->WriteColumn(&c);
  }
  // `value` is passed on as it stands, so the caller includes the length prefix of a varying type
  // or the count of a repeated one. The text "ab" with its terminator under a one-byte prefix is
  // {3, 'a', 'b', 0}.
  DSStatus Param(bool dataset, const char* name, uint32_t typeWord, const Bytes& value) const {
    return w_->WriteParam(dataset ? TRUE : FALSE, name, typeWord, static_cast<uint32_t>(value.size()),
                          value.data());
  }
  // Ends the current level's dataset parameters.
  DSStatus End() const { return w_->WriteParam(TRUE, nullptr, 0, 0, nullptr); }
  // A row begins with its status, sent through the same call as the column values, so a row of two
  // columns takes three calls.
  DSStatus Status(uint8_t state) const { return w_->WriteRowValue(0, 1, &state); }
  // Sends the bytes of `v` as they lie in memory, so T has to match the column's width: uint16_t
  // for a two-byte column, int32_t for a nested table's count.
  template <typename T>
  DSStatus Value(T v) const {
    return w_->WriteRowValue(0, sizeof v, &v);
  }
  // Unlike a parameter, a row value of a varying type is passed bare; the writer puts the length
  // prefix in front itself.
  DSStatus Text(std::string_view text) const {
    return w_->WriteRowValue(0, static_cast<uint32_t>(text.size()), text.data());
  }
  // The first argument of WriteRowValue gives the kind of value: 0 for bytes that follow, 1 for
  // blank, 2 for not changed.
  DSStatus Blank() const { return w_->WriteRowValue(1, 0, nullptr); }
  DSStatus Unchanged() const { return w_->WriteRowValue(2, 0, nullptr); }
  // Finishes the packet: 0 with its bytes in `out`.
  DSStatus Finish(Bytes* out) const {
    PacketArray array = nullptr;
    DSStatus status = w_->FinishPacket(&array);
    if (status == 0) *out = TakeBytes(array);
    // A failed finish must not hand out an array, since nobody would destroy it. `out` keeps its
    // old content in that case.
    if (status != 0) { EXPECT_EQ(array, nullptr); }
    return status;
  }
  Bytes Finished() const {
    Bytes bytes;
    EXPECT_EQ(Finish(&bytes), 0);
    return bytes;
  }

 private:
  TDATAPACKET_WRITE* w_;
};

// The 45-byte packet of the format's worked example, from the writer.
Bytes WriteWorkedExample(bool endTopLevel) {
  Writer w;
  EXPECT_EQ(w->BeginPacket(3, 1), 0);
  EXPECT_EQ(w.Column("ID", kInt4), 0);
  // The top level may be ended explicitly or simply by beginning the first row; both ways are
  // expected to give the same bytes.
  if (endTopLevel) { EXPECT_EQ(w.End(), 0); }
  EXPECT_EQ(w.Status(0), 0);
  EXPECT_EQ(w.Value<int32_t>(5), 0);
  // The second row is marked inserted and has no ID, so it adds a status and a blank mark but no
  // value bytes.
  EXPECT_EQ(w.Status(kInserted), 0);
  EXPECT_EQ(w.Blank(), 0);
  return w.Finished();
}

// Reads a packet through the reader and writes all it hands out through a
// writer, in the calling orders of the dataset's loader and of its save:
// what loading and saving the same columns and rows gives.
class PacketCopier {
 public:
  // A copier serves for one Copy: the reader is released at its end while reader_ keeps the old
  // pointer.
  explicit PacketCopier(bool endTopLevel) : endTopLevel_(endTopLevel) {}

  DSStatus Copy(const Bytes& in, Bytes* out) {
    ArrayPtr array = MakeArray(in);
    auto* reader = new DSEXTRACT();
    reader->AddRef();
    reader_ = reader;
    DSStatus status = reader->OpenPacket(array.get());
    // The steps below run only while the status is 0, so the first failure of either side skips
    // the rest and becomes the result.
    if (status == 0) status = w_->BeginPacket(3, reader->HeaderColumnCount());
    if (status == 0) status = Level(0);
    if (status == 0) status = Rows();
    if (status == 0) status = w_.Finish(out);
    reader->Release();
    return status;
  }

 private:
  static constexpr int kMaxDepth = 64;

  DSStatus Level(int depth) {
    // Bounds the recursion, so metadata nested too deeply ends in an error and not in exhausted
    // stack.
    if (depth >= kMaxDepth) return -1;
    for (;;) {
      PacketColumnDesc column{};
      DSStatus status = reader_->ReadColumn(&column);
      if (status == kEnd) break;
      if (status == 0) status = w_->WriteColumn(&column);
      if (status == 0) status = Params(false);
      // The nested column's own parameters have been copied by now; its child columns follow
      // directly, so the recursion consumes them before the next column of this level is read.
      if (status == 0 && TypeClassOf(column.typeWord) == kNestedClass) status = Level(depth + 1);
      if (status != 0) return status;
    }
    DSStatus status = Params(true);
    // A nested level has to be ended before its parent can go on with further columns. Only at the
    // top is the ending call a matter of choice.
    if (status == 0 && (depth > 0 || endTopLevel_)) status = w_.End();
    return status;
  }

  // The reader hands a varying value without its prefix; the writer takes
  // it with one.
  DSStatus Params(bool dataset) {
    for (;;) {
      uint32_t size = 0;
      DSStatus status = reader_->PeekParamSize(&size);
      if (status == kEnd) return 0;
      if (status != 0) return status;
      char name[kNameBuffer];
      uint32_t typeWord = 0;
      // Goes in as the room available and comes back as the length of the value.
      uint32_t length = size;
      // The value is read in behind four spare bytes, so that a prefix of up to four bytes can be
      // set directly in front of it without moving anything.
      Bytes value(size + 4);
      status = reader_->ReadParam(name, &typeWord, &length, value.data() + 4);
      if (status != 0) return status;
      // For a varying type the low half of the type word is the width of the length prefix; other
      // types need none, and the value then goes out from offset 4.
      const uint32_t prefix = (typeWord & kVarying) ? (typeWord & 0xFFFF) : 0;
      // Writes the length low byte first, ending just before the value. A length of 300 under a
      // two-byte prefix puts 2C and 01 at offsets 2 and 3, and the call below passes 302 bytes
      // from offset 2.
      for (uint32_t i = 0; i < prefix; ++i) value[4 - prefix + i] = static_cast<uint8_t>(length >> (8 * i));
      status = w_->WriteParam(dataset ? TRUE : FALSE, name, typeWord, length + prefix, value.data() + 4 - prefix);
      if (status != 0) return status;
    }
  }

  DSStatus Rows() {
    // Status bytes and column values arrive as one stream and are passed on alike, so the loop
    // needs no knowledge of columns or of nested rows.
    for (;;) {
      uint32_t size = 0;
      DSStatus status = reader_->PeekValueSize(&size);
      if (status == kEnd) return 0;
      if (status != 0) return status;
      // A blob or nested table that was not fetched is announced by a negative size, which must
      // not be used to size the buffer.
      const bool unfetched = static_cast<int32_t>(size) < 0;
      // The buffer has at least four bytes even for an empty value. Its address is therefore not
      // null, which matters because the writer takes a null address to mean blank.
      Bytes value(unfetched ? 4 : std::max<uint32_t>(size, 4));
      uint32_t length = static_cast<uint32_t>(value.size());
      uint32_t state = 0;
      status = reader_->ReadRowValue(&length, value.data(), &state);
      // The reader reports a blank through its status but a value that was not changed through
      // `state`, so the two are told apart in different ways here.
      if (status == kBlankValue) {
        status = w_.Blank();
      } else if (status == 0 && state == BLANKSTATE_UNCHANGED) {
        status = w_.Unchanged();
      } else if (status == 0) {
        status = w_->WriteRowValue(0, length, value.data());
      }
      if (status != 0) return status;
    }
  }

  // The class sits in the six bits from bit 16 up, and the mask drops the flags above them:
  // 0x00010004 gives 1, and so does 0x00810002.
  static uint32_t TypeClassOf(uint32_t typeWord) { return (typeWord >> 16) & 0x3F; }

  bool endTopLevel_;
  Writer w_;
  TDATAPACKET_READ* reader_ = nullptr;
};

// Makes a new copier for the call. A failed copy is reported to the test, and the bytes that come
// back are then empty.
Bytes CopyPacket(const Bytes& in, bool endTopLevel = false) {
  PacketCopier copier(endTopLevel);
  Bytes out;
  EXPECT_EQ(copier.Copy(in, &out), 0);
  return out;
}

// Both helpers read low byte first and check no bounds, so the caller makes sure that the bytes
// exist.
uint16_t U16At(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t U32At(const Bytes& b, size_t at) {
  // The top byte is widened to unsigned before its shift; as an int, a byte of 0x80 or more would
  // be shifted into the sign.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// ---- layouts against hand-built packets ----

TEST(PacketWriter, WritesTheWorkedExampleByteForByte) {
  const Bytes expected = WorkedExample().bytes();
  // Fixes the size of the hand-built packet first, so that a slip in the builder does not become
  // the standard the writer is held to.
  ASSERT_EQ(expected.size(), 45u);
  // The top level's optional ending call leaves no trace.
  for (bool endTopLevel : {false, true}) EXPECT_EQ(WriteWorkedExample(endTopLevel), expected) << endTopLevel;
}

TEST(PacketWriter, CopiesEverySamplePacketWithTheSameReading) {
  for (const Bytes& sample : SamplePackets()) {
    // Not const, because the lines of cut decimals are rewritten below to what the copy is
    // expected to give.
    ReadResult original = ReadPacket(sample);
    ASSERT_EQ(original.status, 0);
    for (bool endTopLevel : {false, true}) {
      const Bytes copy = CopyPacket(sample, endTopLevel);
      ReadResult again = ReadPacket(copy);
      ASSERT_EQ(again.status, 0);
      // A decimal is taken from as many bytes as its column's width says:
      // the sample's width-8 and width-0 decimals come back cut to that.
      for (std::string& line : original.lines) {
        if (line == "value" + Hex(Bytes(kBcdBytes, 2))) {
          Bytes cut(kBcdBytes, 0);
          // Of the eighteen bytes of value 2, the eight that the column's width covers stay and
          // the last ten become zero. The width-0 decimal of 4s below loses all of its bytes.
          std::fill(cut.begin(), cut.begin() + 8, 2);
          line = "value" + Hex(cut);
        }
        if (line == "value" + Hex(Bytes(kBcdBytes, 4))) line = "value" + Hex(Bytes(kBcdBytes, 0));
      }
      EXPECT_EQ(again.lines, original.lines);
      // Same counts, the same bytes behind the header, and a copy of the
      // copy is identical.
      EXPECT_EQ(U16At(copy, 12), U16At(sample, 12));
      EXPECT_EQ(U32At(copy, 14), U32At(sample, 14));
      // Reads the sample afresh to find out whether any line was rewritten. Where a decimal was
      // cut, the stored bytes rightly differ, so only the other samples are compared byte for
      // byte.
      if (original.lines == ReadPacket(sample).lines) {
        // Leaves out the 24 bytes of the header, whose two counts have been compared above.
        EXPECT_TRUE(std::equal(copy.begin() + 24, copy.end(), sample.begin() + 24, sample.end()));
      }
      // Decimals are already cut in the first copy, so a second pass has nothing left to change
      // and even the header must match.
      EXPECT_EQ(CopyPacket(copy, endTopLevel), copy);
    }
  }
}

// Columns A, N (a nested table of X and Y) and B with a parameter on N and
// one on the nested level, as the reader's sample has them.
void WriteNestedMetadata(const Writer& w) {
  // The announced count covers the columns of all levels: A, N, X, Y and B.
  ASSERT_EQ(w->BeginPacket(3, 5), 0);
  ASSERT_EQ(w.Column("A", kInt4), 0);
  // For a nested table the low half of the type word is the number of columns below it, here X and
  // Y. The bits set on top must reach the packet unchanged.
  ASSERT_EQ(w.Column("N", TypeWord(14, 2) | 0x05000000u), 0);
  // A column parameter belongs to the column written last, so it has to come before X.
  ASSERT_EQ(w.Param(false, "P", TypeWord(2, 2), LE<uint16_t>(7)), 0);
  ASSERT_EQ(w.Column("X", TypeWord(2, 1)), 0);
  ASSERT_EQ(w.Column("Y", kString1), 0);
  ASSERT_EQ(w.Param(true, "Q", TypeWord(1, 4), LE<int32_t>(-1)), 0);
  // Returns to the top level; until then another column would still be taken as belonging to N.
  ASSERT_EQ(w.End(), 0);
  ASSERT_EQ(w.Column("B", TypeWord(2, 2)), 0);
}

// The builder is told the number of parameters on N and on each level in advance, while the writer
// gets no such numbers. Equal bytes therefore show that the writer filled them in itself.
PacketBuilder NestedMetadata(uint32_t rowCount) {
  PacketBuilder p;
  p.Header(5, rowCount, kFlagMetadata, 2);
  p.Column("A", kInt4).Column("N", TypeWord(14, 2) | 0x05000000u, 0, 1);
  p.Param("P", TypeWord(2, 2), LE<uint16_t>(7));
  p.Column("X", TypeWord(2, 1)).Column("Y", kString1).DatasetParams(1);
  p.Param("Q", TypeWord(1, 4), LE<int32_t>(-1));
  p.Column("B", TypeWord(2, 2)).DatasetParams(0).FirstRowHere();
  return p;
}

TEST(PacketWriter, PatchesAnUnknownNestedCountWithTheRowsWritten) {
  Writer w;
  WriteNestedMetadata(w);
  // Row 1: three child rows under a count not known in advance.
  ASSERT_EQ(w.Status(0), 0);
  ASSERT_EQ(w.Value<int32_t>(1), 0);
  // Opens the child rows of this row: the values that follow belong to N's columns until
  // CompleteNestedRows.
  ASSERT_EQ(w.Value<int32_t>(kUnknownCount), 0);
  for (uint8_t x : {10, 11, 12}) {
    ASSERT_EQ(w.Status(0), 0);
    ASSERT_EQ(w.Value<uint8_t>(x), 0);
    ASSERT_EQ(w.Text("y"), 0);
  }
  ASSERT_EQ(w->CompleteNestedRows(), 0);
  ASSERT_EQ(w.Value<uint16_t>(9), 0);  // the parent row goes on
  // Row 2: none at all, and the parent is the last column's.
  ASSERT_EQ(w.Status(0), 0);
  ASSERT_EQ(w.Value<int32_t>(2), 0);
  ASSERT_EQ(w.Value<int32_t>(kUnknownCount), 0);
  // With no child row written, completing stores 0, and the next value is B's in the parent row.
  ASSERT_EQ(w->CompleteNestedRows(), 0);
  ASSERT_EQ(w.Value<uint16_t>(8), 0);
  // Row 3: details never fetched: the count as passed, no rows.
  ASSERT_EQ(w.Status(kModified), 0);
  ASSERT_EQ(w.Value<int32_t>(3), 0);
  // Unlike -1, this negative count is final: no child rows are awaited and nothing has to be
  // completed, so the next call already gives B.
  ASSERT_EQ(w.Value<int32_t>(kNotFetched), 0);
  ASSERT_EQ(w.Unchanged(), 0);

  // The header counts the three parent rows only; child rows are counted in the value of N in
  // front of them.
  PacketBuilder p = NestedMetadata(3);
  p.Row(0, {kValue, kValue, kValue}).I32(1).I32(3);
  for (uint8_t x : {10, 11, 12}) p.Row(0, {kValue, kValue}).U8(x).U8(1).Text("y");
  p.U16(9);
  p.Row(0, {kValue, kValue, kValue}).I32(2).I32(0).U16(8);
  p.Row(kModified, {kValue, kValue, kUnchanged}).I32(3).I32(kNotFetched);
  const Bytes bytes = w.Finished();
  EXPECT_EQ(bytes, p.bytes());
  EXPECT_EQ(ReadPacket(bytes).status, 0);
}

TEST(PacketWriter, PatchesUnknownCountsOnEveryLevelOfANestedTree) {
  // T: K, M (a nested table of L and D, D a nested table of V).
  Writer w;
  ASSERT_EQ(w->BeginPacket(3, 5), 0);
  ASSERT_EQ(w.Column("K", kInt4), 0);
  // The width takes in columns at any depth below M, so it is 3 for L, D and V although only L and
  // D are M's own.
  ASSERT_EQ(w.Column("M", TypeWord(14, 3)), 0);
  ASSERT_EQ(w.Column("L", TypeWord(2, 1)), 0);
  ASSERT_EQ(w.Column("D", TypeWord(14, 1)), 0);
  ASSERT_EQ(w.Column("V", TypeWord(2, 2)), 0);
  ASSERT_EQ(w.End(), 0);  // D's level
  ASSERT_EQ(w.End(), 0);  // M's level
  ASSERT_EQ(w.Status(0), 0);
  ASSERT_EQ(w.Value<int32_t>(7), 0);
  ASSERT_EQ(w.Value<int32_t>(kUnknownCount), 0);
  for (uint8_t l : {1, 2}) {
    ASSERT_EQ(w.Status(0), 0);
    ASSERT_EQ(w.Value<uint8_t>(l), 0);
    ASSERT_EQ(w.Value<int32_t>(kUnknownCount), 0);
    // The first row of M gets one row of V and the second gets two, so a count patched in the
    // wrong place would show.
    for (uint16_t v = 0; v < l; ++v) {
      ASSERT_EQ(w.Status(0), 0);
      ASSERT_EQ(w.Value<uint16_t>(v), 0);
    }
    // Completing works from the innermost open table outwards: D's count is settled once per row
    // of M, and M's only after both rows.
    ASSERT_EQ(w->CompleteNestedRows(), 0);  // D's count
  }
  ASSERT_EQ(w->CompleteNestedRows(), 0);  // M's count, and the row of T is complete
  // No count is open any more, so a further call is refused, and the comparison below shows that
  // it changed nothing.
  EXPECT_EQ(w->CompleteNestedRows(), kNotApplicable);

  PacketBuilder p;
  p.Header(5, 1, kFlagMetadata, 2).Column("K", kInt4).Column("M", TypeWord(14, 3));
  p.Column("L", TypeWord(2, 1)).Column("D", TypeWord(14, 1)).Column("V", TypeWord(2, 2));
  p.DatasetParams(0).DatasetParams(0).DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue, kValue}).I32(7).I32(2);
  p.Row(0, {kValue, kValue}).U8(1).I32(1).Row(0, {kValue}).U16(0);
  p.Row(0, {kValue, kValue}).U8(2).I32(2).Row(0, {kValue}).U16(0).Row(0, {kValue}).U16(1);
  EXPECT_EQ(w.Finished(), p.bytes());
}

TEST(PacketWriter, SetsTheFirstRowOffsetOnlyWhereTheRowsCanBeFound) {
  struct Case {
    const char* what;
    std::function<void(const Writer&)> write;
    uint32_t flags;
    bool offsetIsLength;  // else 0
    bool readable = true;
  };
  // Larger than the two-byte offset field at byte 22 can express, so a row behind this parameter
  // starts too far on to be pointed at.
  const Bytes big(70000, 'x');
  const Case cases[] = {
      {"no rows: the offset is the packet's length",
       [](const Writer& w) {
         ASSERT_EQ(w->BeginPacket(3, 1), 0);
         ASSERT_EQ(w.Column("ID", kInt4), 0);
       },
       kFlagMetadata | kFlagRowsOffset, true},
      {"no column at all: the header alone",
       [](const Writer& w) { ASSERT_EQ(w->BeginPacket(3, 0), 0); }, kFlagMetadata, false, false},
      {"a first row beyond 65,535 bytes has no offset",
       [&big](const Writer& w) {
         ASSERT_EQ(w->BeginPacket(3, 1), 0);
         ASSERT_EQ(w.Column("ID", kInt4), 0);
         // The parameter is of a varying type with a four-byte prefix, so the length goes in front
         // of the 70,000 bytes.
         Bytes value = LE<int32_t>(static_cast<int32_t>(big.size()));
         value.insert(value.end(), big.begin(), big.end());
         ASSERT_EQ(w.Param(true, "BIG", TypeWord(11, 4, kVarying), value), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Value<int32_t>(1), 0);
       },
       kFlagMetadata, false},
  };
  for (const Case& c : cases) {
    Writer w;
    c.write(w);
    const Bytes bytes = w.Finished();
    ASSERT_GE(bytes.size(), 24u) << c.what;
    EXPECT_EQ(U32At(bytes, 18), c.flags) << c.what;
    // Without rows the place where they would begin is the end of the packet. In the other two
    // cases the offset is 0, and the flag for it is missing as well.
    EXPECT_EQ(U16At(bytes, 22), c.offsetIsLength ? bytes.size() : 0u) << c.what;
    if (c.readable) { EXPECT_EQ(ReadPacket(bytes).status, 0) << c.what; }
  }
}

TEST(PacketWriter, RefusesAParameterOnceTheFirstRowIsBegun) {
  // Without the top level's ending call a parameter would still be in
  // order, but its place is where the row stands.
  Writer w;
  ASSERT_EQ(w->BeginPacket(3, 2), 0);
  ASSERT_EQ(w.Column("A", kInt4), 0);
  ASSERT_EQ(w.Column("B", kInt4), 0);
  ASSERT_EQ(w.Param(true, "BEFORE", TypeWord(1, 1), {1}), 0);
  ASSERT_EQ(w.Status(0), 0);
  ASSERT_EQ(w.Value<int32_t>(1), 0);
  // The row stands between A and B here. Both refused calls must leave that position alone,
  // because B's value follows next.
  EXPECT_EQ(w.Param(true, "WITHIN", TypeWord(1, 1), {2}), kNotApplicable);
  EXPECT_EQ(w.End(), kNotApplicable);
  ASSERT_EQ(w.Value<int32_t>(2), 0);
  PacketBuilder p;
  p.Header(2, 1).Column("A", kInt4).Column("B", kInt4).DatasetParams(1);
  p.Param("BEFORE", TypeWord(1, 1), {1}).FirstRowHere().Row(0, {kValue, kValue}).I32(1).I32(2);
  EXPECT_EQ(w.Finished(), p.bytes());
}

TEST(PacketWriter, ObjectColumnsRaiseTheMajorVersion) {
  struct Case {
    uint32_t typeWord;
    uint16_t major;
  };
  // Only classes 12, 17 and 18 are expected to raise the version, read from bytes 4 and 5 of the
  // header; a plain blob, class 11, stays at 1.
  for (const Case& c : {Case{TypeWord(11, 4, kVarying), 1}, Case{TypeWord(12, 0), 2},
                        Case{TypeWord(17, 16), 2}, Case{TypeWord(18, 34), 2}}) {
    Writer w;
    ASSERT_EQ(w->BeginPacket(3, 1), 0);
    ASSERT_EQ(w.Column("C", c.typeWord), 0);
    EXPECT_EQ(U16At(w.Finished(), 4), c.major) << std::hex << c.typeWord;
  }
}

TEST(PacketWriter, GrowingTheBufferLeavesTheBytesAsTheyWouldBe) {
  constexpr int kRows = 50000;
  Writer w;
  ASSERT_EQ(w->BeginPacket(3, 2), 0);
  ASSERT_EQ(w.Column("ID", kInt4), 0);
  ASSERT_EQ(w.Column("NAME", kString1), 0);
  PacketBuilder p;
  p.Header(2, kRows).Column("ID", kInt4).Column("NAME", kString1).DatasetParams(0).FirstRowHere();
  for (int i = 0; i < kRows; ++i) {
    // Names run from 0 to 39 characters, so the rows differ in size and the buffer does not grow
    // at a regular place. Row 40 has an empty name that is not blank: it takes a prefix of 0 in
    // the packet.
    const std::string name(static_cast<size_t>(i % 40), static_cast<char>('a' + i % 26));
    ASSERT_EQ(w.Status(0), 0);
    ASSERT_EQ(w.Value<int32_t>(i), 0);
    if (i % 7 == 0) {
      ASSERT_EQ(w.Blank(), 0);
      // A blank name leaves neither a prefix nor text behind, only its mark in the row.
      p.Row(0, {kValue, kBlank}).I32(i);
    } else {
      ASSERT_EQ(w.Text(name), 0);
      p.Row(0, {kValue, kValue}).I32(i).U8(static_cast<uint8_t>(name.size())).Text(name);
    }
  }
  uint32_t size = 0;
  // Asked before the finish, the size already has to be that of the whole packet.
  ASSERT_EQ(w->GetWrittenSize(&size), 0);
  EXPECT_EQ(size, p.size());
  EXPECT_EQ(w.Finished(), p.bytes());
}

// ---- values ----

TEST(PacketWriter, WritesEveryTypeClassAsTheReaderReadsIt) {
  struct Case {
    uint32_t typeWord;
    Bytes passed;    // what the caller hands over (bare bytes for a varying type)
    Bytes readBack;  // what the reader hands out
  };
  // The bytes 1 to 18 all differ, so a decimal that is shifted or cut would be noticed.
  Bytes decimal(kBcdBytes);
  for (size_t i = 0; i < decimal.size(); ++i) decimal[i] = static_cast<uint8_t>(i + 1);
  const Case cases[] = {
      {TypeWord(1, 1), {0xFE}, {0xFE}},
      {TypeWord(1, 2), {1, 2}, {1, 2}},
      {TypeWord(2, 4), {1, 2, 3, 4}, {1, 2, 3, 4}},
      {TypeWord(1, 8), LE<int64_t>(-9), LE<int64_t>(-9)},
      {TypeWord(3, 2), {1, 0}, {1, 0}},
      {TypeWord(4, 8), LE<double>(1.25), LE<double>(1.25)},
      {TypeWord(4, 10), Bytes(10, 7), Bytes(10, 7)},
      {TypeWord(5, kBcdBytes), decimal, decimal},
      {TypeWord(6, 4), {1, 2, 3, 0}, {1, 2, 3, 0}},
      {TypeWord(7, 4), {4, 3, 2, 0}, {4, 3, 2, 0}},
      {TypeWord(8, 8), LE<double>(2), LE<double>(2)},
      {TypeWord(9, 1, kVarying), {'h', 'i'}, {'h', 'i'}},
      {TypeWord(9, 2, kVarying), Bytes(300, 'z'), Bytes(300, 'z')},
      {TypeWord(9, 4, kVarying), {0}, {0}},
      {TypeWord(9, 5), {'a', 'b', 'c', 'd', 'e'}, {'a', 'b', 'c', 'd', 'e'}},
      {TypeWord(10, 2, kVarying), {'w', 0}, {'w', 0}},
      {TypeWord(11, 4, kVarying), {}, {}},
      {TypeWord(11, 3), {7, 8, 9}, {7, 8, 9}},
      {TypeWord(15, 4), {1, 2, 3, 4}, {1, 2, 3, 4}},
      {TypeWord(17, 16), Bytes(16, 3), Bytes(16, 3)},
      {TypeWord(18, 20), decimal, decimal},
  };
  Writer w;
  ASSERT_EQ(w->BeginPacket(3, std::size(cases)), 0);
  for (const Case& c : cases) ASSERT_EQ(w.Column("C", c.typeWord), 0);
  ASSERT_EQ(w.Status(0), 0);
  // With a null address the empty blob would be written as blank and not as a value of length 0.
  const uint8_t none = 0;  // an empty value still has an address
  for (const Case& c : cases) {
    const void* bytes = c.passed.empty() ? &none : c.passed.data();
    ASSERT_EQ(w->WriteRowValue(0, static_cast<uint32_t>(c.passed.size()), bytes), 0) << std::hex << c.typeWord;
  }
  const ReadResult read = ReadPacket(w.Finished());
  ASSERT_EQ(read.status, 0);
  // The last line is "end rows"; the values of the single row stand directly before it, one per
  // column and in the order of the cases.
  Lines values(read.lines.end() - 1 - static_cast<long>(std::size(cases)), read.lines.end() - 1);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(values[i], "value" + Hex(cases[i].readBack)) << std::hex << cases[i].typeWord;
}

TEST(PacketWriter, BlankNotChangedAndMissingValuesSetTheirBitsOnly) {
  // Nine columns take a three-byte map; the states cover both bits of
  // every byte position.
  const std::vector<uint8_t> states = {kBlank, kValue, kUnchanged, kBlank, kValue, kValue, kUnchanged, kBlank, kBlank};
  Writer w;
  ASSERT_EQ(w->BeginPacket(3, static_cast<uint32_t>(states.size())), 0);
  for (size_t j = 0; j < states.size(); ++j) ASSERT_EQ(w.Column("C", TypeWord(2, 1)), 0);
  ASSERT_EQ(w.Status(kModified), 0);
  PacketBuilder p;
  p.Header(static_cast<uint16_t>(states.size()), 1);
  for (size_t j = 0; j < states.size(); ++j) p.Column("C", TypeWord(2, 1));
  p.DatasetParams(0).FirstRowHere().Row(kModified, states);
  for (size_t j = 0; j < states.size(); ++j) {
    // The value is the column's own index, so one that lands in the wrong column would show.
    const auto v = static_cast<uint8_t>(j);
    if (states[j] == kValue) {
      ASSERT_EQ(w.Value(v), 0);
      p.U8(v);
    } else if (states[j] == kUnchanged) {
      ASSERT_EQ(w.Unchanged(), 0);
    } else if (j == states.size() - 1) {
      // A value state with no bytes is blank, whatever its length says: a
      // blob that was not fetched, handed over as its negative handle.
      ASSERT_EQ(w->WriteRowValue(0, static_cast<uint32_t>(-5), nullptr), 0);
    } else {
      ASSERT_EQ(w.Blank(), 0);
    }
  }
  EXPECT_EQ(w.Finished(), p.bytes());
}

TEST(PacketWriter, ANegativeBlobLengthWithBytesIsWrittenAsTheLength) {
  Writer w;
  ASSERT_EQ(w->BeginPacket(3, 1), 0);
  ASSERT_EQ(w.Column("BLOB", TypeWord(11, 4, kVarying)), 0);
  ASSERT_EQ(w.Status(0), 0);
  const uint8_t none = 0;
  // What decides is the address: the same kind of negative length with a null pointer gives a
  // blank, while here it is stored as the length, and no bytes are expected behind it.
  ASSERT_EQ(w->WriteRowValue(0, static_cast<uint32_t>(kNotFetched), &none), 0);
  const ReadResult read = ReadPacket(w.Finished());
  ASSERT_EQ(read.status, 0);
  // The line before the closing "end rows".
  EXPECT_EQ(read.lines[read.lines.size() - 2], "unfetched -2147483648");
}

TEST(PacketWriter, TakesADecimalFromNoMoreBytesThanItsFieldHolds) {
  // The caller's buffers hold exactly the stated bytes: anything read past
  // them is an overread the sanitizer build reports.
  struct Case {
    uint32_t width;
    size_t held;  // bytes the decimal's buffer holds
  };
  // The widths lie below the 18 bytes of a decimal, above them and at zero. The buffer for width 0
  // still holds one byte, so that its address is not null.
  for (const Case& c : {Case{5, 5}, Case{10, 10}, Case{34, 34}, Case{0, 1}}) {
    std::vector<uint8_t> rowValue(c.held), param(c.held);
    // Counting from 0x10 keeps the data bytes apart from the zeros used for filling up.
    for (size_t i = 0; i < c.held; ++i) rowValue[i] = param[i] = static_cast<uint8_t>(0x10 + i);
    Writer w;
    ASSERT_EQ(w->BeginPacket(3, 1), 0);
    ASSERT_EQ(w.Column("D", TypeWord(5, c.width)), 0);
    const auto paramLength = static_cast<uint32_t>(std::min<size_t>(c.width, c.held));
    ASSERT_EQ(w->WriteParam(FALSE, "MIN", TypeWord(5, c.width), paramLength, param.data()), 0);
    ASSERT_EQ(w.Status(0), 0);
    // The stated length is 0 on purpose: the number of bytes taken from a decimal follows from the
    // column's width.
    ASSERT_EQ(w->WriteRowValue(0, 0, rowValue.data()), 0);
    Bytes expected(kBcdBytes, 0);
    // Width 5 gives five bytes and thirteen zeros, width 34 is cut to 18 bytes, and width 0 gives
    // zeros alone.
    std::copy(rowValue.begin(), rowValue.begin() + std::min<size_t>({c.width, c.held, kBcdBytes}), expected.begin());
    const ReadResult read = ReadPacket(w.Finished());
    ASSERT_EQ(read.status, 0) << c.width;
    char head[64];
    std::snprintf(head, sizeof head, "param MIN 0x%08X", TypeWord(5, c.width));
    EXPECT_EQ(read.lines[1], head + Hex(expected)) << c.width;
    EXPECT_EQ(read.lines[read.lines.size() - 2], "value" + Hex(expected)) << c.width;
  }
}

// ---- parameters ----

TEST(PacketWriter, WritesParametersOfEveryKindWhereTheReaderFindsThem) {
  struct Case {
    bool dataset;
    const char* name;
    uint32_t typeWord;
    Bytes passed;    // with its own prefix when varying
    Bytes readBack;  // without it
  };
  // Column cases must stay ahead of dataset cases: once a dataset parameter is written, the level
  // takes no more column parameters.
  const Case cases[] = {
      {false, "WIDTH", TypeWord(2, 2), {20, 0}, {20, 0}},
      {false, "ORDER", TypeWord(2, 4, kRepeated), {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
      {false, "TEXT", TypeWord(9, 1, kVarying), {3, 'a', 'b', 0}, {'a', 'b', 0}},
      {false, "", TypeWord(1, 1), {9}, {9}},
      {true, "LCID", TypeWord(2, 4), {0x19, 0x04, 0, 0}, {0x19, 0x04, 0, 0}},
      {true, "LONG", TypeWord(9, 2, kVarying), {2, 0, 'x', 0}, {'x', 0}},
      {true, "EMPTY", TypeWord(1, 2, kRepeated), {0, 0, 0, 0}, {0, 0, 0, 0}},
      {true, "ROUND", TypeWord(1, 4) | 0x80000000u, {1, 0, 0, 0}, {1, 0, 0, 0}},
  };
  Writer w;
  ASSERT_EQ(w->BeginPacket(3, 1), 0);
  ASSERT_EQ(w.Column("C", kInt4), 0);
  Lines expected = {"column C 0x00010004 0"};
  bool datasetList = false;
  for (const Case& c : cases) {
    if (c.dataset && !datasetList) {
      // The first dataset parameter closes both the column's parameter list and the list of
      // columns, and the reader reports each ending.
      expected.insert(expected.end(), {"end params", "end columns"});
      datasetList = true;
    }
    ASSERT_EQ(w.Param(c.dataset, c.name, c.typeWord, c.passed), 0) << c.name;
    char head[300];
    std::snprintf(head, sizeof head, "param %s 0x%08X", c.name, c.typeWord);
    expected.push_back(head + Hex(c.readBack));
  }
  // Ends the dataset parameters; no row was written, so the row list ends at once.
  expected.insert(expected.end(), {"end params", "end rows"});
  const ReadResult read = ReadPacket(w.Finished());
  ASSERT_EQ(read.status, 0);
  EXPECT_EQ(read.lines, expected);
}

// ---- rows-only packets ----

TEST(PacketWriter, RestartsRowsInAFurtherPacketOverTheSameColumns) {
  Writer w;
  ASSERT_EQ(w->BeginPacket(3, 2), 0);
  ASSERT_EQ(w.Column("ID", kInt4), 0);
  ASSERT_EQ(w.Column("NAME", kString1), 0);
  ASSERT_EQ(w.Status(0), 0);
  ASSERT_EQ(w.Value<int32_t>(1), 0);
  ASSERT_EQ(w.Text("one"), 0);
  const Bytes first = w.Finished();
  // Starts a new packet that relies on the columns already registered, so rows can follow without
  // any metadata.
  ASSERT_EQ(w->RestartRows(), 0);
  // A row cut short before the finish does not carry into the next packet.
  ASSERT_EQ(w.Status(kInserted), 0);
  ASSERT_EQ(w.Value<int32_t>(2), 0);
  // The row is unfinished, and a packet restarted for rows has no place for parameters, so the
  // call is refused.
  EXPECT_EQ(w->WriteParam(TRUE, "P", TypeWord(1, 1), 1, "x"), kNotApplicable);
  // Restarting again discards the half-written row; the packet below must hold one row and not
  // two.
  ASSERT_EQ(w->RestartRows(), 0);
  ASSERT_EQ(w.Status(kInserted), 0);
  ASSERT_EQ(w.Value<int32_t>(2), 0);
  ASSERT_EQ(w.Blank(), 0);
  const Bytes second = w.Finished();

  // No metadata and no first-row offset: the rows start behind the header.
  PacketBuilder p;
  p.Header(2, 1, 0).Row(kInserted, {kValue, kBlank}).I32(2);
  EXPECT_EQ(second, p.bytes());

  ArrayPtr a = MakeArray(first), b = MakeArray(second);
  auto* reader = new DSEXTRACT();
  reader->AddRef();
  // One driver serves both packets, so its lines run on from the first to the second.
  ReaderDriver driver(reader, first.size());
  ASSERT_EQ(ReadWholePacket(reader, driver, a.get()), 0);
  // The second packet describes no columns, so it can only be read by a reader that has taken them
  // from the first.
  ASSERT_EQ(reader->OpenRows(b.get()), 0);
  ASSERT_EQ(driver.Rows(), 0);
  reader->Release();
  // The last eight lines are four for each packet: the status, the two values and "end rows". The
  // bytes 6F 6E 65 are "one".
  const Lines rows(driver.lines().end() - 8, driver.lines().end());
  EXPECT_EQ(rows, (Lines{"value 00", "value 01 00 00 00", "value 6F 6E 65", "end rows", "value 04",
                         "value 02 00 00 00", "blank", "end rows"}));
}

TEST(PacketWriter, BeginsARowsOnlyPacketWithItsColumnsRegisteredNotWritten) {
  // The columns of all levels stand in one flat list, as they would be written; the width 1 in N's
  // type word makes X its child.
  const PacketColumnDesc columns[] = {ColumnDesc("A", kInt4), ColumnDesc("N", TypeWord(14, 1)), ColumnDesc("X", TypeWord(2, 1))};
  Writer w;
  ASSERT_EQ(w->BeginRowsPacket(3, 3, columns), 0);
  EXPECT_EQ(w.Param(true, "P", TypeWord(1, 1), {1}), kNotApplicable);
  ASSERT_EQ(w.Status(0), 0);
  ASSERT_EQ(w.Value<int32_t>(1), 0);
  // The count for N is known beforehand, so one child row follows and CompleteNestedRows is not
  // needed.
  ASSERT_EQ(w.Value<int32_t>(1), 0);
  ASSERT_EQ(w.Status(0), 0);
  ASSERT_EQ(w.Value<uint8_t>(5), 0);
  uint32_t count = 0;
  ASSERT_EQ(w->CountColumns(&count), 0);
  EXPECT_EQ(count, 3u);
  PacketColumnDesc copied[3];
  ASSERT_EQ(w->CopyColumns(copied), 0);
  EXPECT_EQ(std::memcmp(copied, columns, sizeof columns), 0);
  PacketBuilder p;
  // Unlike the packet after RestartRows, this one does record where its first row begins.
  p.Header(3, 1, 0, 2).FirstRowHere();
  p.Row(0, {kValue, kValue}).I32(1).I32(1).Row(0, {kValue}).U8(5);
  EXPECT_EQ(w.Finished(), p.bytes());
}

// ---- refusals ----

// A small packet written step by step: columns A, N (a nested table of X)
// and B with parameters on each level, and one row.
std::vector<std::function<DSStatus(const Writer&)>> SteppedPacket() {
  // The refusal cases name positions in this list, so inserting or moving a step shifts them: 2 is
  // after column A, 3 before N, 6 before the nested level's end, 10 before the first row. The list
  // stops right after the second row's status.
  return {
      [](const Writer& w) { return w->BeginPacket(3, 4); },
      [](const Writer& w) { return w.Column("A", kInt4); },
      [](const Writer& w) { return w.Param(false, "P", TypeWord(2, 2), {1, 0}); },
      [](const Writer& w) { return w.Column("N", TypeWord(14, 1)); },
      [](const Writer& w) { return w.Column("X", TypeWord(2, 1)); },
      [](const Writer& w) { return w.Param(true, "Q", TypeWord(2, 1), {2}); },
      [](const Writer& w) { return w.End(); },
      [](const Writer& w) { return w.Column("B", kString1); },
      [](const Writer& w) { return w.Param(true, "R", TypeWord(2, 1), {3}); },
      [](const Writer& w) { return w.End(); },
      [](const Writer& w) { return w.Status(0); },
      [](const Writer& w) { return w.Value<int32_t>(1); },
      [](const Writer& w) { return w.Value<int32_t>(1); },
      [](const Writer& w) { return w.Status(0); },
      [](const Writer& w) { return w.Value<uint8_t>(2); },
      [](const Writer& w) { return w.Text("b"); },
      [](const Writer& w) { return w.Status(0); },
  };
}

// Runs the stepped packet with `bad` tried before step `at` (after the
// last step for `at` past the end) and answers its bytes.
Bytes RunSteps(size_t at, const std::function<DSStatus(const Writer&)>& bad, DSStatus expected) {
  const auto steps = SteppedPacket();
  Writer w;
  for (size_t i = 0; i <= steps.size(); ++i) {
    // An empty `bad` stands for the clean run, in which nothing is tried.
    if (i == at && bad) { EXPECT_EQ(bad(w), expected) << "before step " << at; }
    if (i < steps.size()) { EXPECT_EQ(steps[i](w), 0) << "step " << i << " with a refusal before " << at; }
  }
  // Completes the second row that the steps left open: A is 3, N is blank and so has no child
  // rows, and B is blank.
  EXPECT_EQ(w.Value<int32_t>(3), 0);
  EXPECT_EQ(w.Blank(), 0);
  EXPECT_EQ(w.Blank(), 0);
  return w.Finished();
}

TEST(PacketWriter, RefusedCallsLeaveNoTraceInThePacket) {
  struct Case {
    const char* what;
    // Index of the step before which the call is tried.
    size_t at;
    std::function<DSStatus(const Writer&)> bad;
    DSStatus expected;
  };
  const Bytes unterminated = [] {
    // Fills the whole descriptor with 'n', so its name has no terminator anywhere and the writer
    // has to notice that within the name's bounds.
    Bytes b(sizeof(PacketColumnDesc), 'n');
    return b;
  }();
  // All cases but the first expect an error. The nested table refused before step 3 shows the
  // column budget: of four announced columns three are left, but it would need four, itself and
  // three below it.
  const Case cases[] = {
      {"xml stream format set back to binary", 0, [](const Writer& w) { w->SetStreamFormat(kStreamXml); return w->SetStreamFormat(0); }, 0},
      {"dataset parameter before any column", 1, [](const Writer& w) { return w.Param(true, "Z", TypeWord(1, 1), {1}); }, kNotApplicable},
      {"column parameter before any column", 1, [](const Writer& w) { return w.Param(false, "Z", TypeWord(1, 1), {1}); }, kNotApplicable},
      {"end of parameters before any column", 1, [](const Writer& w) { return w.End(); }, kNotApplicable},
      {"row before any column", 1, [](const Writer& w) { return w.Status(0); }, kNotApplicable},
      {"fixed parameter shorter than its width", 2, [](const Writer& w) { return w.Param(false, "Z", kInt4, {1, 2}); }, kNotApplicable},
      {"repeated parameter shorter than its elements", 2, [](const Writer& w) { return w.Param(false, "Z", TypeWord(2, 4, kRepeated), {2, 0, 0, 0, 1, 0, 0, 0}); }, kNotApplicable},
      {"repeated parameter without its count", 2, [](const Writer& w) { return w.Param(false, "Z", TypeWord(2, 4, kRepeated), {2, 0}); }, kNotApplicable},
      {"repeated parameter of a negative count", 2, [](const Writer& w) { return w.Param(false, "Z", TypeWord(2, 2, kRepeated), LE<int32_t>(-1)); }, kNotApplicable},
      {"varying parameter shorter than its prefix", 2, [](const Writer& w) { return w.Param(false, "Z", TypeWord(9, 4, kVarying), {1, 0}); }, kNotApplicable},
      {"varying parameter too long for its prefix", 2, [](const Writer& w) { return w.Param(false, "Z", TypeWord(9, 1, kVarying), Bytes(300, 1)); }, kInvalidParam},
      {"parameter type without codec", 2, [](const Writer& w) { return w.Param(false, "Z", TypeWord(1, 3), {1, 2, 3}); }, kNoCodec},
      {"varying repeated parameter", 2, [](const Writer& w) { return w.Param(false, "Z", TypeWord(1, 4, kVarying | kRepeated), {0, 0, 0, 0}); }, kNoCodec},
      {"parameter name of 256 characters", 2, [](const Writer& w) { return w.Param(false, std::string(256, 'p').c_str(), TypeWord(1, 1), {1}); }, kNotApplicable},
      {"dataset parameter while the level expects columns", 2, [](const Writer& w) { return w.Param(true, "Z", TypeWord(1, 1), {1}); }, kNotApplicable},
      {"column named RowState", 3, [](const Writer& w) { return w.Column("RowState", kInt4); }, kNotApplicable},
      {"column of class 19", 3, [](const Writer& w) { return w.Column("Z", TypeWord(19, 4)); }, kNotApplicable},
      {"column without a name", 3, [](const Writer& w) { return w.Column("", kInt4); }, kNotApplicable},
      {"column name without its terminator", 3, [&unterminated](const Writer& w) {
         PacketColumnDesc c;
         std::memcpy(&c, unterminated.data(), sizeof c);
         return w->WriteColumn(&c); }, kNotApplicable},
      {"nested table wider than its level has left", 3, [](const Writer& w) { return w.Column("Z", TypeWord(14, 3)); }, kNotApplicable},
      {"column after a nested table's columns before its end", 5, [](const Writer& w) { return w.Column("Z", kInt4); }, kNotApplicable},
      {"column parameter after the level's parameters", 6, [](const Writer& w) { return w.Param(false, "Z", TypeWord(1, 1), {1}); }, kNotApplicable},
      {"dataset parameter after the top level's end", 10, [](const Writer& w) { return w.Param(true, "Z", TypeWord(1, 1), {1}); }, kNotApplicable},
      {"column after the announced count", 10, [](const Writer& w) { return w.Column("Z", kInt4); }, kNotApplicable},
      {"blank row status byte", 10, [](const Writer& w) { return w.Blank(); }, kInvalidParam},
      {"parameter within the first row", 12, [](const Writer& w) { return w.Param(false, "Z", TypeWord(1, 1), {1}); }, kNotApplicable},
      {"parameter after the first row", 16, [](const Writer& w) { return w.Param(true, "Z", TypeWord(1, 1), {1}); }, kNotApplicable},
      {"complete nested rows without a count of -1", 10, [](const Writer& w) { return w->CompleteNestedRows(); }, kNotApplicable},
      {"complete nested rows in a half-written row", 12, [](const Writer& w) { return w->CompleteNestedRows(); }, kNotApplicable},
  };
  // No step has this index, so the steps run undisturbed and give the packet the other runs must
  // equal.
  const Bytes clean = RunSteps(SIZE_MAX, nullptr, 0);
  ASSERT_EQ(ReadPacket(clean).status, 0);
  for (const Case& c : cases) EXPECT_EQ(RunSteps(c.at, c.bad, c.expected), clean) << c.what;
}

TEST(PacketWriter, RefusesAFinishThatWouldHandOutABrokenPacket) {
  struct Case {
    const char* what;
    std::function<void(const Writer&)> write;
    DSStatus expected;
  };
  const Case cases[] = {
      {"a nested count of -1 never completed",
       [](const Writer& w) {
         ASSERT_EQ(w->BeginPacket(3, 2), 0);
         ASSERT_EQ(w.Column("N", TypeWord(14, 1)), 0);
         ASSERT_EQ(w.Column("X", TypeWord(2, 1)), 0);
         ASSERT_EQ(w.End(), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Value<int32_t>(kUnknownCount), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Value<uint8_t>(1), 0);
       },
       kNotApplicable},
      {"a row cut short",
       [](const Writer& w) {
         ASSERT_EQ(w->BeginPacket(3, 2), 0);
         ASSERT_EQ(w.Column("A", kInt4), 0);
         ASSERT_EQ(w.Column("B", kInt4), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Value<int32_t>(1), 0);
       },
       kNotApplicable},
      {"fewer columns than announced",
       [](const Writer& w) {
         ASSERT_EQ(w->BeginPacket(3, 2), 0);
         ASSERT_EQ(w.Column("A", kInt4), 0);
       },
       kNotApplicable},
      {"a nested table's parameters never ended",
       [](const Writer& w) {
         ASSERT_EQ(w->BeginPacket(3, 2), 0);
         ASSERT_EQ(w.Column("N", TypeWord(14, 1)), 0);
         ASSERT_EQ(w.Column("X", TypeWord(2, 1)), 0);
       },
       kNoCodecs},
      {"an array without elements has no codecs",
       [](const Writer& w) {
         ASSERT_EQ(w->BeginPacket(3, 2), 0);
         ASSERT_EQ(w.Column("R", TypeWord(13, 0)), 0);
         ASSERT_EQ(w.Column("E", TypeWord(2, 1)), 0);
       },
       kNoCodecs},
      {"no out argument",
       [](const Writer& w) {
         ASSERT_EQ(w->BeginPacket(3, 1), 0);
         ASSERT_EQ(w.Column("A", kInt4), 0);
         // A finish without an out argument uses the packet up too, which is why the finish that
         // follows reports a status other than the first.
         ASSERT_EQ(w->FinishPacket(nullptr), kInvalidParam);
       },
       kNotApplicable},
  };
  for (const Case& c : cases) {
    Writer w;
    c.write(w);
    Bytes bytes;
    EXPECT_EQ(w.Finish(&bytes), c.expected) << c.what;
    // The array is gone: nothing more is written until a new packet.
    EXPECT_EQ(w.Finish(&bytes), kNotApplicable) << c.what;
    // After a failed finish the writer is in the same state as before its first packet, so row
    // calls are refused.
    EXPECT_EQ(w.Status(0), kNotApplicable) << c.what;
    EXPECT_EQ(w->CompleteNestedRows(), kNotApplicable) << c.what;
    // A new packet on the same writer must come out exactly as from a fresh one, with no columns,
    // rows or open counts carried over.
    ASSERT_EQ(w->BeginPacket(3, 1), 0);
    ASSERT_EQ(w.Column("ID", kInt4), 0);
    ASSERT_EQ(w.Status(0), 0);
    ASSERT_EQ(w.Value<int32_t>(5), 0);
    ASSERT_EQ(w.Status(kInserted), 0);
    ASSERT_EQ(w.Blank(), 0);
    EXPECT_EQ(w.Finished(), WorkedExample().bytes()) << c.what;
  }
}

TEST(PacketWriter, RefusesWhatNoPacketCanHold) {
  struct Case {
    const char* what;
    std::function<DSStatus(const Writer&)> call;
    DSStatus expected;
  };
  const Case cases[] = {
      {"version 4", [](const Writer& w) { return w->BeginPacket(4, 1); }, kMismatch},
      {"rows-only version 4", [](const Writer& w) {
         const PacketColumnDesc c = ColumnDesc("A", kInt4);
         return w->BeginRowsPacket(4, 1, &c); }, kMismatch},
      {"a further rows packet with no columns", [](const Writer& w) { return w->BeginRowsPacket(3, 0, nullptr); }, kNotApplicable},
      {"restart before any column", [](const Writer& w) { return w->RestartRows(); }, kNotApplicable},
      {"a column before any packet", [](const Writer& w) { return w.Column("A", kInt4); }, kNotApplicable},
      {"no column descriptor", [](const Writer& w) {
         EXPECT_EQ(w->BeginPacket(3, 1), 0);
         return w->WriteColumn(nullptr); }, kInvalidParam},
      {"no out for the size", [](const Writer& w) { return w->GetWrittenSize(nullptr); }, kInvalidParam},
      {"no out for the count", [](const Writer& w) { return w->CountColumns(nullptr); }, kInvalidParam},
      {"no out for the columns", [](const Writer& w) { return w->CopyColumns(nullptr); }, kInvalidParam},
      {"a second finish", [](const Writer& w) {
         EXPECT_EQ(w->BeginPacket(3, 0), 0);
         // With no columns announced the packet is complete at once and consists of its 24-byte
         // header.
         EXPECT_EQ(w.Finished().size(), 24u);
         PacketArray array = nullptr;
         return w->FinishPacket(&array); }, kNotApplicable},
      {"a 64th level", [](const Writer& w) {
         // Each level holds one nested table one column narrower.
         EXPECT_EQ(w->BeginPacket(3, 64), 0);
         // Widths 63 down to 2 open 62 nested levels below the top one, so 63 are in use. The last
         // table would still fit the column budget, so only the depth can be the reason for its
         // refusal.
         for (uint32_t width = 63; width > 1; --width) EXPECT_EQ(w.Column("N", TypeWord(14, width)), 0);
         return w.Column("N", TypeWord(14, 1)); }, kNotApplicable},
  };
  for (const Case& c : cases) {
    Writer w;
    EXPECT_EQ(c.call(w), c.expected) << c.what;
  }
}

TEST(PacketWriter, AnswersItsStreamFormatCountsAndErrorTexts) {
  Writer w;
  EXPECT_EQ(w->GetStreamFormat(), 0);
  EXPECT_EQ(w->SetStreamFormat(kStreamXmlUtf8), 0);
  // The format is handed back in the place of a status, so a non-zero answer here is no error.
  EXPECT_EQ(w->GetStreamFormat(), static_cast<DSStatus>(kStreamXmlUtf8));
  EXPECT_EQ(w->SetStreamFormat(kStreamXml), 0);
  EXPECT_EQ(w->GetStreamFormat(), static_cast<DSStatus>(kStreamXml));
  EXPECT_EQ(w->SetStreamFormat(0), 0);
  EXPECT_EQ(w->GetStreamFormat(), 0);
  char text[128] = "old";
  EXPECT_EQ(w->GetErrorText(kNotApplicable, text), kNoMessageModule);
  // The buffer is emptied although no text was found, so a caller does not show what it held
  // before.
  EXPECT_STREQ(text, "");
  EXPECT_EQ(w->GetErrorText(kNotApplicable, nullptr), 0);
  // Both start at 1, so the zeros expected below must have been written by the calls.
  uint32_t size = 1, count = 1;
  EXPECT_EQ(w->GetWrittenSize(&size), 0);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(w->BeginPacket(3, 1), 0);
  EXPECT_EQ(w->GetWrittenSize(&size), 0);
  // The header is in the buffer as soon as the packet is begun.
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(w->CountColumns(&count), 0);
  // The announced number does not count; a column does once it is written.
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(w.Column("ID", kInt4, 2), 0);
  EXPECT_EQ(w->CountColumns(&count), 0);
  EXPECT_EQ(count, 1u);
  PacketColumnDesc copied{};
  ASSERT_EQ(w->CopyColumns(&copied), 0);
  EXPECT_STREQ(copied.name, "ID");
  EXPECT_EQ(+copied.typeWord, kInt4);
  EXPECT_EQ(+copied.attributes, 2);
}

TEST(PacketWriter, ADestroyedWriterFreesThePacketItDidNotHandOut) {
  // The sanitizer build reports the array if it is left behind.
  Writer w;
  ASSERT_EQ(w->BeginPacket(3, 1), 0);
  ASSERT_EQ(w.Column("ID", kInt4), 0);
  ASSERT_EQ(w->BeginPacket(3, 1), 0);  // the first array is let go too
  ASSERT_EQ(w.Column("ID", kInt4), 0);
  // The writer goes out of scope in the middle of a row and without a finish, so releasing it has
  // to free the second array.
  ASSERT_EQ(w.Status(0), 0);
}

}  // namespace
