// Aggregate expressions as compiled: the aggregates and their arguments in
// the main program, what lies above them in the outer one, and each
// aggregate's block in the group state.
#include <gtest/gtest.h>

#include "tests/expr/expr_fixture.h"

namespace exprtest {
namespace {

using P = ExprProgram;

// Compiles small aggregate expressions against the fixture's dataset and checks how the compiler
// divides them: instructions up to and including the aggregates go to the main code, those that
// use the results go to the outer code, and the group state gets enough bytes for the aggregates.
// The table test compares the status of each row first and then, for accepted programs, both
// opcode lists and the state size. The second test takes one expression with three aggregates and
// follows their blocks through the shared state, from the instructions that write them to an outer
// instruction that reads one.
struct AggCase {
  const char* name;
  Shape shape;
  DSStatus status;
  std::vector<int> main;
  std::vector<int> outer;
  // Bytes of the whole group state. One aggregate takes its value, a flag byte, a 4-byte null
  // count and, for the average of a date or time, an 8-byte running sum. Refused rows leave this
  // at 0 and it is not compared.
  uint16_t stateSize = 0;
};

TEST_F(TypedDataset, AggregatesSplitIntoMainAndOuterPrograms) {
  // Lists are in evaluation order. For count(F) * 2 the aggregate is alone in the main list, and
  // the outer list makes the count a float (132) before multiplying (4). For sum(I16 * 2) the
  // conversion (131) and the product come before the aggregate, so the outer list is empty. Two
  // aggregates add up their blocks: 13 for the sum and 9 for count(*) make 22.
  const AggCase cases[] = {
      {"sum of int16", [](P& p) { return p.Function("sum", {p.Field("I16")}); }, 0, {Agg(1)}, {}, 8 + 4 + 1},
      {"SUM of int32", [](P& p) { return p.Function("SUM", {p.Field("I32")}); }, 0, {Agg(2)}, {}, 13},
      {"sum of a product inside it",
       [](P& p) { return p.Function("sum", {p.Binary(opMul, p.Field("I16"), p.Float(2))}); }, 0,
       {131, 4, Agg(3)}, {}, 13},
      {"count times 2",
       [](P& p) { return p.Binary(opMul, p.Function("count", {p.Field("F")}), p.Float(2)); }, 0,
       {Agg(15)}, {132, 4}, 4 + 4 + 1},
      {"sum plus count(*)",
       [](P& p) { return p.Binary(opAdd, p.Function("sum", {p.Field("F")}), p.Function("count(*)")); },
       0, {Agg(3), Agg(16)}, {132, 1}, 13 + 9},
      {"avg of a date keeps a running sum", [](P& p) { return p.Function("avg", {p.Field("D")}); }, 0,
       {Agg(9)}, {}, 4 + 4 + 8 + 1},
      {"avg of a time", [](P& p) { return p.Function("Avg", {p.Field("T")}); }, 0, {Agg(9)}, {}, 17},
      {"avg of a datetime", [](P& p) { return p.Function("avg", {p.Field("DT")}); }, 0, {Agg(7)}, {}, 13},
      {"avg of a SQL timestamp", [](P& p) { return p.Function("avg", {p.Field("TS")}); }, 0,
       {Agg(26)}, {}, 16 + 5},
      {"avg of int16", [](P& p) { return p.Function("avg", {p.Field("I16")}); }, 0, {Agg(5)}, {}, 13},
      {"avg of int32", [](P& p) { return p.Function("avg", {p.Field("I32")}); }, 0, {Agg(6)}, {}, 13},
      {"avg of a decimal", [](P& p) { return p.Function("avg", {p.Field("N")}); }, 0, {Agg(8)}, {}, 7 + 5},
      {"sum of a decimal", [](P& p) { return p.Function("sum", {p.Field("FN")}); }, 0, {Agg(4)}, {}, 8 + 5},
      {"min of a string", [](P& p) { return p.Function("min", {p.Field("S")}); }, 0, {Agg(10)}, {}, 21 + 5},
      {"max of a string", [](P& p) { return p.Function("max", {p.Field("S")}); }, 0, {Agg(17)}, {}, 26},
      {"min of int16", [](P& p) { return p.Function("min", {p.Field("I16")}); }, 0, {Agg(11)}, {}, 7},
      {"min of a date", [](P& p) { return p.Function("min", {p.Field("D")}); }, 0, {Agg(12)}, {}, 9},
      {"max of a time", [](P& p) { return p.Function("max", {p.Field("T")}); }, 0, {Agg(19)}, {}, 9},
      {"min of a datetime", [](P& p) { return p.Function("min", {p.Field("DT")}); }, 0, {Agg(13)}, {}, 13},
      {"max of a float", [](P& p) { return p.Function("max", {p.Field("F")}); }, 0, {Agg(20)}, {}, 13},
      {"min of a decimal", [](P& p) { return p.Function("min", {p.Field("N")}); }, 0, {Agg(14)}, {}, 12},
      {"max of a decimal", [](P& p) { return p.Function("max", {p.Field("N")}); }, 0, {Agg(21)}, {}, 12},
      {"min of a SQL timestamp", [](P& p) { return p.Function("min", {p.Field("TS")}); }, 0, {Agg(24)}, {}, 21},
      {"max of a SQL timestamp", [](P& p) { return p.Function("max", {p.Field("TS")}); }, 0, {Agg(25)}, {}, 21},
      {"min of a wide string", [](P& p) { return p.Function("min", {p.Field("W")}); }, 0, {Agg(22)}, {}, 12 + 5},
      {"max of a wide string", [](P& p) { return p.Function("max", {p.Field("W")}); }, 0, {Agg(23)}, {}, 17},
      {"count of a string", [](P& p) { return p.Function("count", {p.Field("S")}); }, 0, {Agg(15)}, {}, 9},
      {"constants above the aggregates",
       [](P& p) { return p.Binary(opGt, p.Function("count(*)"), p.Int32(3)); }, 0, {Agg(16)}, {60}, 9},
      // Refusals.
      {"sum of max", [](P& p) { return p.Function("sum", {p.Function("max", {p.Field("I16")})}); },
       DSERR_NOTCAPABLE, {}, {}},
      {"a field outside the aggregates",
       [](P& p) { return p.Binary(opAdd, p.Field("F"), p.Function("sum", {p.Field("F")})); },
       DSERR_TYPEMISMATCH, {}, {}},
      {"sum of a string", [](P& p) { return p.Function("sum", {p.Field("S")}); }, DSERR_TYPEMISMATCH, {}, {}},
      {"avg of a boolean", [](P& p) { return p.Function("avg", {p.Field("B")}); }, DSERR_TYPEMISMATCH, {}, {}},
      {"min of a blob", [](P& p) { return p.Function("min", {p.Field("M")}); }, DSERR_TYPEMISMATCH, {}, {}},
      {"sum without its argument", [](P& p) { return p.Function("sum"); }, DSERR_TYPEMISMATCH, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AggCompiled e(BuildShape(c.shape), ds.get());
    ASSERT_EQ(e.status, c.status);
    // Refused rows end here, as they expect nothing of the code or the state size.
    if (c.status) continue;
    EXPECT_EQ(Opcodes(e.expr.mainCode), c.main);
    EXPECT_EQ(Opcodes(e.expr.outerCode), c.outer);
    EXPECT_EQ(e.expr.stateSize, c.stateSize);
  }
}

TEST_F(TypedDataset, AggregatesTakeTheirBlocksInTheGroupState) {
  ExprProgram p;
  // The three aggregates have values of 4, 7 and 4 bytes and different extras, so a wrong size in
  // one block shows up in the offsets of the blocks after it.
  const Bytes block = p.Build(p.Binary(
      opAnd, p.Binary(opGt, p.Function("avg", {p.Field("D")}), p.Date(700000)),
      p.Binary(opGt, p.Binary(opAdd, p.Function("sum", {p.Field("N")}), p.Function("count(*)")),
               p.Float(1))));
  AggCompiled e(block, ds.get());
  ASSERT_EQ(e.status, 0);
  ASSERT_EQ(Opcodes(e.expr.mainCode), (std::vector<int>{Agg(9), Agg(4), Agg(16)}));
  // Here size is the value alone and extra is what follows the one-byte flag, so the next block
  // starts at offset + size + 1 + extra: 0 + 4 + 1 + 12 = 17, then 17 + 7 + 1 + 4 = 29.
  struct Block {
    uint16_t offset, size, extra, precision, scale;
  };
  // avg of a date: value 4, flag, null count 4, running sum 8; sum of a
  // decimal: the field's 7 bytes at its precision and places; count(*) 4.
  const Block blocks[] = {{0, 4, 12, 0, 0}, {17, 7, 4, 10, 2}, {17 + 12, 4, 4, 0, 0}};
  for (uint16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DSExprNode* agg = Instruction(e.expr.mainCode, i);
    EXPECT_EQ(agg->inGroupState, 1);
    // The result is reached through the slot that holds the current state's address, so pointing
    // that slot at another group's state redirects the three aggregates together.
    EXPECT_EQ(agg->resultSlot, e.expr.stateSlot);
    EXPECT_EQ(agg->stateOffset, blocks[i].offset);
    EXPECT_EQ(agg->resultValue, blocks[i].offset);
    // The flag comes directly after the value, so its place depends on the value's size: 0 + 4 = 4
    // for the average, 17 + 7 = 24 for the sum.
    EXPECT_EQ(agg->resultNull, blocks[i].offset + blocks[i].size);
    EXPECT_EQ(agg->resultSize, blocks[i].size);
    EXPECT_EQ(agg->stateExtra, blocks[i].extra);
    EXPECT_EQ(agg->resultPrecision, blocks[i].precision);
    EXPECT_EQ(agg->resultScale, blocks[i].scale);
    // The result lives in the group state, so the aggregate has no buffer of its own.
    EXPECT_EQ(agg->ownBuffer, nullptr);
  }
  // The last block starts at 29 and takes 4 + 1 + 4 bytes, which ends the state at 38 with no
  // padding between blocks.
  EXPECT_EQ(e.expr.stateSize, 17 + 12 + 9);
  EXPECT_EQ(e.expr.stateSlot, &e.expr.currentState);
  // Above them, each in its own buffer: the date comparison, the sum and the
  // count made floats, their sum, its comparison and the AND.
  const DSExprCode* outer = e.expr.outerCode;
  EXPECT_EQ(Opcodes(outer), (std::vector<int>{60, 133, 132, 1, 9, 25}));
  // Instruction 1 makes the decimal sum a float. It reads the second block in place, value at 17
  // and flag at 24, and carries the precision of the decimal it reads, while its own result goes
  // to its own buffer.
  const DSExprNode* toFloat = Instruction(outer, 1);
  EXPECT_EQ(toFloat->operand1Slot, e.expr.stateSlot);
  EXPECT_EQ(toFloat->operand1Value, 17);
  EXPECT_EQ(toFloat->operand1Null, 24);
  EXPECT_EQ(toFloat->operand1Precision, 10);
  EXPECT_EQ(toFloat->resultSlot, &toFloat->ownBuffer);
}

}  // namespace
}  // namespace exprtest
