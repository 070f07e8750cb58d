// Small good packets, built by hand, that between them hold every kind of
// item of the binary form. The reader's tests read them (and every
// truncation of them); the fuzzer starts from them.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/packet/packet_builder.h"

namespace packet_test {

constexpr uint32_t kInt4 = TypeWord(1, 4);
constexpr uint32_t kString1 = TypeWord(9, 1, kVarying);
constexpr int32_t kNotFetched = INT32_MIN;

// The format's worked example: column ID (an i32), rows (0, 5) and (4, blank).
inline PacketBuilder WorkedExample() {
  PacketBuilder p;
  p.Header(1, 2).Column("ID", kInt4).DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue}).I32(5);
  p.Row(4, {kBlank});
  return p;
}

// Columns A, N (a nested table of X and Y) and B: five descriptors, with a
// parameter on N and one on the nested level; the nested rows follow N's
// count inside the parent row.
inline PacketBuilder NestedPacket() {
  PacketBuilder p;
  p.Header(5, 4);
  p.Column("A", kInt4).Column("N", TypeWord(14, 2) | 0x05000000u, 0, 1);
  p.Param("P", TypeWord(2, 2), LE<uint16_t>(7));
  p.Column("X", TypeWord(2, 1)).Column("Y", kString1).DatasetParams(1);
  p.Param("Q", TypeWord(1, 4), LE<int32_t>(-1));
  p.Column("B", TypeWord(2, 2)).DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue, kValue, kValue}).I32(1).I32(2);  // two child rows follow
  p.Row(4, {kValue, kValue}).U8(10).U8(1).Text("a");
  p.Row(0, {kValue, kBlank}).U8(11);
  p.U16(9);
  p.Row(8, {kBlank, kValue, kValue}).I32(0).U16(8);  // no child rows
  p.Row(0, {kValue, kValue, kValue}).I32(3).I32(kNotFetched).U16(7);
  p.Row(0, {kValue, kBlank, kUnchanged}).I32(4);  // a blank nested value has no count
  return p;
}

// S (an ADT of a, b), R (an array of three e), N (a nested table of z):
// eight flattened columns from six descriptors, a two-byte map.
inline PacketBuilder ContainerPacket() {
  PacketBuilder p;
  p.Header(7, 1);
  p.Column("S", TypeWord(12, 2) | 0x01000000u).Column("a", TypeWord(2, 1)).Column("b", TypeWord(2, 1));
  p.Column("R", TypeWord(13, 3) | 0x03000000u).Column("e", TypeWord(2, 2));
  p.Column("N", TypeWord(14, 1)).Column("z", TypeWord(2, 1)).DatasetParams(0).DatasetParams(0);
  p.Row(0, {kValue, kValue, kBlank, kValue, kValue, kUnchanged, kValue, kValue});
  p.U8(1).U16(0x101).U16(0x303).I32(1);
  p.Row(0, {kValue}).U8(0x77);
  return p;
}

// Column and dataset parameters of several widths, a string and a blob.
inline PacketBuilder ParamsPacket() {
  PacketBuilder p;
  p.Header(2, 1).Column("NAME", kString1, 4, 2);
  p.Param("WIDTH", TypeWord(2, 2), {20, 0});
  p.Param("ORDER", TypeWord(2, 4, kRepeated), {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  p.Column("BLOB", TypeWord(11, 4, kVarying)).DatasetParams(1);
  p.Param("LCID", TypeWord(2, 4), {0x19, 0x04, 0, 0});
  p.Row(0, {kValue, kValue}).U8(3).Text("abc").U32(2).U16(0xBEEF);
  return p;
}

// An ADT holding an array, then a nested table, in one level.
inline PacketBuilder NestedContainersPacket() {
  PacketBuilder p;
  p.Header(6, 1).Column("A", kInt4).Column("S", TypeWord(12, 1)).Column("R", TypeWord(13, 2));
  p.Column("e", TypeWord(2, 1)).Column("N", TypeWord(14, 1)).Column("X", kString1);
  p.DatasetParams(0).DatasetParams(0);
  p.Row(0, {kValue, kValue, kValue, kValue, kUnchanged, kValue}).I32(1).U8(9).I32(2);
  p.Row(4, {kValue}).U8(1).Text("x").Row(0, {kBlank});
  return p;
}

// One column of each fixed and varying kind with one row of values, a blob
// that was not fetched among them.
inline PacketBuilder EveryClassPacket() {
  struct Column {
    uint32_t typeWord;
    std::vector<uint8_t> value;
  };
  const std::vector<Column> columns = {
      {TypeWord(1, 1), {1}},        {TypeWord(2, 2), {2, 0}},       {TypeWord(3, 2), {1, 0}},
      {TypeWord(4, 8), LE<double>(1.5)},                            {TypeWord(4, 10), std::vector<uint8_t>(10, 1)},
      {TypeWord(5, 8), std::vector<uint8_t>(18, 2)},                {TypeWord(6, 4), {1, 2, 3, 0}},
      {TypeWord(7, 4), {4, 3, 2, 0}},                               {TypeWord(8, 8), LE<double>(2)},
      {TypeWord(9, 2, kVarying), {2, 0, 'h', 'i'}},                 {TypeWord(10, 2, kVarying), {2, 0, 'w', 0}},
      {TypeWord(11, 4, kVarying), LE<int32_t>(kNotFetched)},        {TypeWord(11, 3), {7, 7, 7}},
      {TypeWord(15, 4), {1, 2, 3, 4}},                              {TypeWord(17, 16), std::vector<uint8_t>(16, 3)},
      {TypeWord(18, 0), std::vector<uint8_t>(18, 4)},               {TypeWord(1, 8), LE<int64_t>(-9)},
  };
  PacketBuilder p;
  p.Header(static_cast<uint16_t>(columns.size()), 1, kFlagMetadata, 2);
  for (const Column& c : columns) p.Column("C", c.typeWord);
  p.DatasetParams(0).FirstRowHere();
  p.Row(0, std::vector<uint8_t>(columns.size(), kValue));
  for (const Column& c : columns) p.Bytes(c.value.data(), c.value.size());
  return p;
}

// Every sample above.
inline std::vector<std::vector<uint8_t>> SamplePackets() {
  return {WorkedExample().bytes(),        NestedPacket().bytes(), ContainerPacket().bytes(),
          ParamsPacket().bytes(),         NestedContainersPacket().bytes(),
          EveryClassPacket().bytes()};
}

}  // namespace packet_test
