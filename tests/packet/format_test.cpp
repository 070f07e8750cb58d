// The packet header, the header rule, the blank map's size and the bounded
// byte reader and writer every parser uses.
#include "engine/packet/format.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/packet/packet_builder.h"

namespace {

// The header is packed: its fields are compared as values (unary plus).
TEST(PacketHeader, DecodesAndEncodesTheTwentyFourBytes) {
  packet_test::PacketBuilder p;
  // The header claims a size of 32 although only 24 bytes are built, so decoding must report the
  // claim without trying to consume it. Offset 22 is the last field, and the uneven bytes of
  // 0x01020304 expose any wrong byte order.
  p.Header(5, 0x01020304, 3, 2, 1, 32).PatchU16(22, 0x1234);
  ByteReader in(p.bytes().data(), p.size());
  PacketHeader h{};
  ASSERT_TRUE(DecodePacketHeader(in, &h));
  EXPECT_EQ(in.Position(), 24u);
  EXPECT_EQ(+h.magic, PACKET_MAGIC);
  EXPECT_EQ(+h.majorVersion, 2);
  EXPECT_EQ(+h.minorVersion, 1);
  EXPECT_EQ(+h.headerSize, 32u);
  EXPECT_EQ(+h.columnCount, 5);
  EXPECT_EQ(+h.rowCount, 0x01020304u);
  EXPECT_EQ(+h.flags, 3u);
  EXPECT_EQ(+h.firstRowOffset, 0x1234);

  std::vector<uint8_t> out(24);
  ByteWriter w(out.data(), out.size());
  ASSERT_TRUE(EncodePacketHeader(w, h));
  EXPECT_EQ(out, p.bytes());
  // Starting at position 1 leaves 23 bytes of room, one too few for a header.
  ByteWriter full(out.data(), out.size(), 1);
  EXPECT_FALSE(EncodePacketHeader(full, h));
  ByteReader shortIn(p.bytes().data(), 23);
  EXPECT_FALSE(DecodePacketHeader(shortIn, &h));
  // A refused decode consumes nothing, so the caller can still look at the same bytes.
  EXPECT_EQ(shortIn.Position(), 0u);
}

TEST(PacketHeader, TheHeaderRuleTellsBinaryPackets) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool binary;
  } cases[] = {
      {{0x96, 0x19, 0xE0, 0xBD, 1, 0, 0, 0}, true},
      {{0x96, 0x19, 0xE0, 0xBD, 3, 0, 3, 0}, true},
      {{0x96, 0x19, 0xE0, 0xBD, 1, 0, 4, 0}, false},
      {{0x96, 0x19, 0xE0, 0xBD, 4, 0, 0, 0}, false},
      {{0x96, 0x19, 0xE0, 0xBD, 1, 0, 0}, false},  // versions cut off
      {{0xCD, 0xAB, 0, 0}, true},                   // any version, even none
      {{0xCD, 0xAB, 0, 0, 9, 0, 9, 0}, true},
      {{0xCD, 0xAB, 0}, false},
      {{'<', '?', 'x', 'm', 'l', ' '}, false},
      {{}, false},
  };
  // The last case passes a length of zero, where data() may be null.
  for (const Case& c : cases) EXPECT_EQ(CheckPacketHeader(c.bytes.data(), c.bytes.size()), c.binary);
}

TEST(PacketHeader, TypeWordFieldsAndBlankMapSize) {
  // The low 16 bits are the width, 4. In 0x49, 0x40 marks a varying type and 9 is the class. The
  // top byte 0x85 must not leak into the class or be taken for the repeated bit, which is 0x80 of
  // the byte below it.
  const uint32_t word = 0x85490004u;
  EXPECT_EQ(TypeWidth(word), 4u);
  EXPECT_EQ(TypeClass(word), TC_STRING);
  EXPECT_TRUE(IsVaryingType(word));
  EXPECT_FALSE(IsRepeatedType(word));
  EXPECT_EQ(MakeTypeWord(TC_UINT, 2, TW_REPEATED), 0x00820002u);
  EXPECT_EQ(TypeClass(0x050E0003u), TC_NESTED);
  // Each entry takes two bits, rounded up to whole bytes: 5 entries need 10 bits, so 2 bytes.
  struct Case {
    uint32_t entries;
    size_t bytes;
  } cases[] = {{0, 0}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {65535, 16384}};
  for (const Case& c : cases) EXPECT_EQ(BlankMapBytes(c.entries), c.bytes) << c.entries;
}

TEST(ByteReader, NeverReadsPastTheEnd) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  ByteReader in(bytes.data(), bytes.size());
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  uint8_t u8 = 0;
  ASSERT_TRUE(in.ReadU32(&u32));
  EXPECT_EQ(u32, 0x04030201u);
  // One byte is left; a failed read must not use it up, as the later View of one byte relies on
  // it.
  EXPECT_FALSE(in.ReadU16(&u16));
  EXPECT_EQ(in.Position(), 4u);
  EXPECT_FALSE(in.Skip(2));
  // A count of 2^40 would become 0 if cut to 32 bits and would then seem to fit.
  EXPECT_FALSE(in.Has(uint64_t{1} << 40));
  const uint8_t* view = nullptr;
  EXPECT_FALSE(in.View(2, &view));
  ASSERT_TRUE(in.View(1, &view));
  EXPECT_EQ(*view, 5);
  EXPECT_FALSE(in.ReadU8(&u8));
  EXPECT_EQ(in.Remaining(), 0u);
  // ByteAt takes an absolute offset, so it still works once the position is at the end.
  EXPECT_TRUE(in.ByteAt(0, &u8));
  EXPECT_EQ(u8, 1);
  EXPECT_FALSE(in.ByteAt(5, &u8));
  // The end itself, 5, is a valid position; one beyond it is not.
  EXPECT_FALSE(in.Seek(6));
  EXPECT_TRUE(in.Seek(5));
  uint8_t out[2] = {9, 9};
  EXPECT_TRUE(in.Seek(3));
  // Two bytes are left for a request of three: nothing is copied, not even the part that would
  // fit.
  EXPECT_FALSE(in.ReadBytes(out, 3));
  EXPECT_EQ(out[0], 9);
  EXPECT_TRUE(in.ReadBytes(out, 2));
  EXPECT_EQ(out[1], 5);
  ByteReader empty;
  EXPECT_FALSE(empty.ReadU8(&u8));
  EXPECT_TRUE(empty.ReadBytes(nullptr, 0));
}

TEST(ByteWriter, NeverWritesPastItsCapacity) {
  std::vector<uint8_t> buffer(5, 0xEE);
  ByteWriter out(buffer.data(), 5);
  ASSERT_TRUE(out.WriteU16(0x0102));
  EXPECT_FALSE(out.WriteU32(7));
  EXPECT_EQ(out.Position(), 2u);
  // A null source writes zeros; the 0xEE fill proves that they were really written.
  ASSERT_TRUE(out.WriteBytes(nullptr, 2));
  ASSERT_TRUE(out.WriteU8(3));
  EXPECT_FALSE(out.WriteU8(4));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{2, 1, 0, 0, 3}));
  // A start beyond the capacity gives no room rather than a wrapped 5 - 9.
  ByteWriter past(buffer.data(), 5, 9);
  EXPECT_EQ(past.Room(), 0u);
}

}  // namespace
