// The machine's run: its answer, the null rule, values left by earlier runs,
// unbound operands and aggregate instructions without a group.
#include <gtest/gtest.h>

#include <functional>

#include "tests/expr/exprvm_fixture.h"

// Builds programs by hand and checks the run itself: which instruction gives the answer, how null
// operands mark a result, what stays in a buffer that is not written, and how malformed
// instructions are contained. The last instruction decides the run's answer, and a null or
// non-boolean result counts as 0. An instruction keeps its value and its null flag apart, so tests
// look at both. Buffers live on between runs, which lets a test change an operand and run the same
// program again.
TEST(ExprRun, AnswersByTheLastInstruction) {
  VmProgram empty;
  EXPECT_EQ(empty.Run(), 1);  // no instructions: every record passes

  struct Case {
    const char* name;
    double a, b;
    int32_t opcode;
    uint16_t resultType;
    int16_t want;
  } cases[] = {
      {"true comparison", 1, 1, OP_FLOAT_EQ, fldBOOL, 1},
      {"false comparison", 1, 2, OP_FLOAT_EQ, fldBOOL, 0},
      {"a float result, not a boolean", 1, 2, OP_FLOAT_ADD, fldFLOAT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmProgram p;
    // A boolean result takes 2 bytes and a float 8. The sum of 1 and 2 is nonzero, yet the answer
    // is 0 because its type is not boolean.
    p.Op(c.opcode, c.resultType, c.resultType == fldBOOL ? 2 : 8, p.Float(c.a), p.Float(c.b));
    EXPECT_EQ(p.Run(), c.want);
  }
}

TEST(ExprRun, NullRuleByOpcode) {
  // Operand values are chosen so that the handler's own answer is 1 from the
  // bytes: what the null flag then makes of it is the rule.
  struct Case {
    const char* name;
    int32_t opcode;
    bool aNull, bNull;
    bool wantNull;
    uint16_t wantValue;
  } cases[] = {
      {"= with a null left", OP_BOOL_EQ, true, false, true, 1},
      {"= with a null right", OP_BOOL_EQ, false, true, true, 1},
      {"and reads null operands as they stand", OP_AND, true, true, false, 1},
      {"or likewise", OP_OR, true, false, false, 1},
      {"not of a null operand", OP_NOT, true, false, false, 0},
      {"assign ignores a null second operand", OP_ASSIGN, false, true, false, 1},
      {"assign of a null value is null", OP_ASSIGN, true, false, true, 1},
      {"is null is never null", OP_ISNULL, true, false, false, 1},
      {"is not null of null: 0 and null", OP_ISNOTNULL, true, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmProgram p;
    // Both operands hold 1 beneath their null flags. Opcodes that take one operand still get the
    // second, which must not affect them.
    auto* r = p.Test(c.opcode, p.Bool(1, c.aNull), p.Bool(1, c.bNull));
    p.Run();
    EXPECT_EQ(IsNull(r), c.wantNull);
    // The value is checked for null results too: "=" with a null side still writes 1 from the
    // bytes and is flagged null on top.
    EXPECT_EQ(ValueOf<uint16_t>(r), c.wantValue);
  }
}

TEST(ExprRun, BlankFieldUnderNotAndIsNotNull) {
  // A blank int32 field whose record bytes still hold 7.
  std::vector<uint8_t> rec = {7, 0, 0, 0, BLANKSTATE_BLANK};
  struct Case {
    const char* name;
    bool negate;
    bool isNotNull;
    int16_t want;
  } cases[] = {
      {"a null comparison at the top answers 0", false, false, 0},
      {"NOT negates what it computed from the bytes", true, false, 0},
      {"is not null of a blank field answers 0", false, true, 0},
      {"NOT of it answers 1", true, true, 1},
  };
  // Both states must read as null although the bytes hold 7, so the cases run unchanged for each.
  for (uint8_t state : {BLANKSTATE_BLANK, BLANKSTATE_UNCHANGED}) {
    rec[4] = state;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      VmProgram p;
      p.record = rec.data();
      auto* f = p.Field(fldINT32, 0, 4, 4);
      // 7 = 7 writes 1 but is flagged null, so the run answers 0. NOT reads the written 1, not the
      // flag, and gives 0. Is-not-null writes 0, from which NOT makes 1.
      auto* t = c.isNotNull ? p.Test(OP_ISNOTNULL, f) : p.Test(OP_INT32_EQ, f, p.Int32(7));
      if (c.negate) p.Test(OP_NOT, t);
      EXPECT_EQ(p.Run(), c.want);
    }
  }
}

TEST(ExprRun, ValuesNotWrittenStayFromTheLastRun) {
  VmProgram p;
  auto* divisor = p.Float(4);
  auto* q = p.Op(OP_FLOAT_DIV, fldFLOAT, 8, p.Float(10), divisor);
  // Two ways to have no handler: OP_NONE and the opcode 200. The marks put in their buffers below
  // must outlive both runs.
  auto* unhandled = p.Op(OP_NONE, fldFLOAT, 8, p.Float(1));
  auto* beyond = p.Op(200, fldFLOAT, 8, p.Float(1));
  std::memcpy(unhandled->ownBuffer, "\x11\x22", 2);
  std::memcpy(beyond->ownBuffer, "\x33\x44", 2);
  p.Run();
  EXPECT_DOUBLE_EQ(ValueOf<double>(q), 2.5);
  EXPECT_FALSE(IsNull(q));
  // Division by zero marks the result null and writes no value.
  std::memset(divisor->ownBuffer, 0, 8);
  p.Run();
  EXPECT_TRUE(IsNull(q));
  // The old quotient 10 / 4 is still there, so a value means something only after its null flag
  // has been looked at.
  EXPECT_DOUBLE_EQ(ValueOf<double>(q), 2.5);
  EXPECT_EQ(unhandled->ownBuffer[0], 0x11);  // no handler: only the null rule acts
  EXPECT_EQ(beyond->ownBuffer[0], 0x33);
}

TEST(ExprRun, UnboundRecordReadsAsNull) {
  VmProgram p;  // no record bound
  auto* f = p.Field(fldZSTRING, 0, 300, 300);
  auto* n = p.Test(OP_ISNULL, f);
  auto* eq = p.Test(OP_STR_EQ, f, p.Text("x"));
  // The comparison is last and null, hence 0, although the null test before it gave 1.
  EXPECT_EQ(p.Run(), 0);
  EXPECT_EQ(ValueOf<uint16_t>(n), 1);
  EXPECT_TRUE(IsNull(eq));
}

TEST(ExprRun, AggregateInstructionWithoutGroupStateTouchesNothing) {
  VmProgram p;
  auto* agg = p.Op(OP_NONE, fldFLOAT, 8, p.Float(3));
  agg->aggOpcode = AGG_SUM_FLOAT;
  // First without any group state, then below with a zeroed one in an add run; the operand 3 must
  // not reach the result.
  EXPECT_EQ(p.Run(), 0);
  EXPECT_EQ(ValueOf<double>(agg), 0.0);
  DSAggGroupState state{};
  EXPECT_EQ(p.Run(EVAL_AGG_ADD, &state), 0);
}

TEST(ExprRun, StartsAtTheFirstInstructionWhereverTheListWasLeft) {
  VmProgram p;
  auto* sum = p.Op(OP_FLOAT_ADD, fldFLOAT, 8, p.Float(1), p.Float(2));
  p.Test(OP_FLOAT_EQ, sum, p.Float(3));
  // The list carries its own cursor, which this moves. A run that went on from there would compare
  // the sum before it had been computed.
  p.code.instructions.NextEntry();  // someone else's walk stopped halfway
  EXPECT_EQ(p.Run(), 1);
  EXPECT_DOUBLE_EQ(ValueOf<double>(sum), 3.0);
}

TEST(ExprRun, InstructionsWhoseOperandsFallShortAreNull) {
  // Programs the compiler refuses; the machine still reads and writes
  // nothing out of bounds (ASan watches the exact buffers).
  struct Case {
    const char* name;
    std::function<DSExprNode*(VmProgram&)> make;
  } cases[] = {
      {"a missing second operand", [](VmProgram& p) { return p.Op(OP_FLOAT_ADD, fldFLOAT, 8, p.Float(1)); }},
      {"an operand narrower than its type",
       [](VmProgram& p) { return p.Op(OP_INT32_ADD, fldINT32, 4, p.Int16(1), p.Int16(2)); }},
      {"a result narrower than its type",
       [](VmProgram& p) { return p.Op(OP_FLOAT_ADD, fldFLOAT, 4, p.Float(1), p.Float(2)); }},
      {"a stamp compared with a date",
       [](VmProgram& p) { return p.Test(OP_SQLTS_EQ, p.Date(1), p.Date(1)); }},
      {"a substring without positions",
       [](VmProgram& p) { return p.Op(OP_STR_SUBSTRING3, fldZSTRING, 4, p.Text("abc")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmProgram p;
    auto* r = c.make(p);
    // A known fill makes writes visible: the result must be flagged null and every byte of it must
    // still be 0x5A.
    std::memset(r->ownBuffer, 0x5A, r->resultSize);
    EXPECT_EQ(p.Run(), 0);
    EXPECT_TRUE(IsNull(r));
    for (uint16_t i = 0; i < r->resultSize; ++i) EXPECT_EQ(r->ownBuffer[i], 0x5A) << i;
  }
}
