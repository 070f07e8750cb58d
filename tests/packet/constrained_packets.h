// A table whose dataset parameters carry constraint and default-value
// programs, built by hand with the expression builder.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/expr/expr_builder.h"
#include "tests/packet/load_packets.h"

namespace packet_test {
using exprtest::ExprProgram;

constexpr uint32_t kProgramBytes = TypeWord(11, 4, kVarying);
constexpr uint32_t kId = 1, kName = 2, kAmount = 3;
inline constexpr char kAmountMessage[] = "Amount must be positive";

// A parameter value: a u32 length, then the block.
inline std::vector<uint8_t> Prefixed(const std::vector<uint8_t>& block) {
  // Sized at once: gcc 12 at -O2 and above warns falsely about growing a
  // four-byte vector by insert.
  std::vector<uint8_t> out(4 + block.size());
  const std::vector<uint8_t> length = LE<uint32_t>(static_cast<uint32_t>(block.size()));
  std::copy(length.begin(), length.end(), out.begin());
  std::copy(block.begin(), block.end(), out.begin() + 4);
  return out;
}

// A block with its header (a message only when one is given) around the
// program that `make` builds.
template <typename Make>
inline std::vector<uint8_t> Headed(const char* message, uint32_t fieldNo, uint8_t required, Make make) {
  ExprProgram p;
  return ExprProgram::WithHeader(message, fieldNo, required, p.Build(make(p)), message[0] != 0);
}

// ID, NAME (width 8), AMOUNT; rows (1, "a", 5) and (2, "b", 7); the
// parameters: AMOUNT > 0 for AMOUNT (required, with a message), ID < 100
// for the record (no message), AMOUNT := 10, and NAME := NAME, which is
// null in a blank record.
inline PacketBuilder ConstrainedTable() {
  const auto amountPositive = Headed(kAmountMessage, kAmount, 1, [](ExprProgram& p) {
    return p.Binary(exprtest::opGt, p.Field("AMOUNT"), p.Int32(0));
  });
  const auto idSmall = Headed("", 0, 0, [](ExprProgram& p) {
    return p.Binary(exprtest::opLt, p.Field("ID"), p.Int32(100));
  });
  const auto amountTen =
      Headed("", kAmount, 0, [](ExprProgram& p) { return p.Assign(p.Int32(10), p.Field("AMOUNT")); });
  const auto nameNull =
      Headed("", kName, 0, [](ExprProgram& p) { return p.Assign(p.Field("NAME"), p.Field("NAME")); });

  PacketBuilder p;
  p.Header(3, 2).Column("ID", kInt32);
  StringColumn(p, "NAME", 8).Column("AMOUNT", kInt32).DatasetParams(4);
  p.Param("BDEDOMAIN_X", kProgramBytes, Prefixed(amountPositive));
  p.Param("BDERECORD_CL", kProgramBytes, Prefixed(idSmall));
  p.Param("BDEDEFAULT_X", kProgramBytes, Prefixed(amountTen));
  p.Param("BDEDEFAULT_CL", kProgramBytes, Prefixed(nameNull));
  p.FirstRowHere();
  p.Row(0, {kValue, kValue, kValue}).I32(1);
  Str(p, "a").I32(5);
  p.Row(0, {kValue, kValue, kValue}).I32(2);
  Str(p, "b").I32(7);
  return p;
}

}  // namespace packet_test
