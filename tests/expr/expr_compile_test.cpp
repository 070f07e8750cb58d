// The compiler's choices: which instructions a program compiles to, with
// which opcodes, types, sizes and operand references, and which programs it
// refuses.
#include <gtest/gtest.h>

#include "engine/expr/exprtypes.h"
#include "tests/expr/expr_fixture.h"

namespace exprtest {
namespace {

using P = ExprProgram;
using N = ExprProgram::Node;

// Compiles filter programs against a dataset with typed fields and checks what the compiler makes
// of them. A shape builds nodes in an ExprProgram, the finished block goes to Compiled with the
// dataset, and the status decides whether there is code to inspect. The two table tests compare
// opcode lists, first for general expressions and then for assignments with the conversions put
// before them. The tests after them look inside single instructions at slots, offsets, sizes and
// null flags, and at the elements of IN. The last one defines its own nested dataset and checks
// how field names are resolved.
struct OpcodeCase {
  const char* name;
  // Makes the nodes in the program it is given and answers the root, so a row describes an
  // expression without building the block itself.
  Shape shape;
  // A nonzero status means the program must be refused. The opcodes of such a row are left empty
  // and are not compared.
  DSStatus status;
  std::vector<int> opcodes;  // of the main program, when the status is 0
  uint16_t resultType = 0;   // of the last instruction, when given
  // As with the type, 0 leaves the size unchecked.
  uint16_t resultSize = 0;
};

// Record expressions (filters): the instruction lists of small programs.
TEST_F(TypedDataset, ProgramsCompileToTheirOpcodes) {
  // The opcodes are listed in the order the instructions run: operands before their operator, left
  // before right, conversions just ahead of the instruction that needs them. I16 + I32 gives 131
  // (int16 to float), 132 (int32 to float) and then 1 (add floats), while I16 + I16 needs no
  // conversion and gives 64 alone. Some choices share an opcode, such as 56 for date = date and
  // for the comparison that ends time = datetime. An empty list with status 0 is an accepted
  // program that needs no instructions, such as a lone field.
  const OpcodeCase cases[] = {
      // Numbers meet as floats unless both have one integer type.
      {"int16 + int32", [](P& p) { return p.Binary(opAdd, p.Field("I16"), p.Field("I32")); }, 0,
       {131, 132, 1}, fldFLOAT, 8},
      {"int16 + int16", [](P& p) { return p.Binary(opAdd, p.Field("I16"), p.Field("I16")); }, 0,
       {64}, fldINT16, 2},
      {"int32 / int32", [](P& p) { return p.Binary(opDiv, p.Field("I32"), p.Field("I32")); }, 0,
       {55}, fldINT32, 4},
      {"int32 * float", [](P& p) { return p.Binary(opMul, p.Field("I32"), p.Float(2)); }, 0,
       {132, 4}, fldFLOAT, 8},
      {"decimal = 5", [](P& p) { return p.Binary(opEq, p.Field("N"), p.Float(5)); }, 0, {133, 5},
       fldBOOL, 2},
      {"decimal + formatted decimal",
       [](P& p) { return p.Binary(opAdd, p.Field("FN"), p.Field("N")); }, 0, {133, 133, 1}},
      {"uint16 compares as int16", [](P& p) { return p.Binary(opEq, p.Field("U16"), p.Field("I16")); },
       0, {67}},
      {"uint32 compares as int32", [](P& p) { return p.Binary(opLt, p.Field("U32"), p.Field("I32")); },
       0, {58}},
      {"uint16 constant fits no rule",
       [](P& p) { return p.Binary(opEq, p.Field("I16"), p.UInt16(3)); }, DSERR_TYPEMISMATCH, {}},
      {"a longer constant takes its size",
       [](P& p) {
         // Four bytes stored under the int16 type. The declared type picks the instruction, so the
         // comparison is still the int16 one (67) with no conversion, although the constant is
         // longer than an int16.
         const int32_t v = 7;
         return p.Binary(opEq, p.Field("I16"), p.Constant(kTypeInt16, &v, 4));
       },
       0, {67}},
      // Dates and times.
      {"date - date", [](P& p) { return p.Binary(opSub, p.Field("D"), p.Field("D")); }, 0, {77},
       fldFLOAT, 8},
      {"time - time", [](P& p) { return p.Binary(opSub, p.Field("T"), p.Field("T")); }, 0, {52},
       fldINT32, 4},
      {"date = datetime", [](P& p) { return p.Binary(opEq, p.Field("D"), p.Field("DT")); }, 0,
       {140, 5}},
      {"date - datetime", [](P& p) { return p.Binary(opSub, p.Field("D"), p.Field("DT")); }, 0,
       {140, 87}, fldFLOAT, 8},
      {"time = datetime", [](P& p) { return p.Binary(opEq, p.Field("T"), p.Field("DT")); }, 0,
       {139, 56}},
      {"date < SQL timestamp", [](P& p) { return p.Binary(opLt, p.Field("D"), p.Field("TS")); }, 0,
       {167, 155}},
      {"SQL timestamp - SQL timestamp",
       [](P& p) { return p.Binary(opSub, p.Field("TS"), p.Field("TS")); }, 0, {164}, fldFLOAT, 8},
      {"date + 1.9", [](P& p) { return p.Binary(opAdd, p.Field("D"), p.Float(1.9)); }, 0, {78},
       fldDATE, 4},
      {"date + int16 makes the days a float",
       [](P& p) { return p.Binary(opAdd, p.Field("D"), p.Field("I16")); }, 0, {131, 78}, fldDATE, 4},
      {"time - decimal", [](P& p) { return p.Binary(opSub, p.Field("T"), p.Field("N")); }, 0,
       {133, 85}, fldTIME, 4},
      {"time + 1", [](P& p) { return p.Binary(opAdd, p.Field("T"), p.Float(1)); }, 0, {90}},
      {"datetime - 1", [](P& p) { return p.Binary(opSub, p.Field("DT"), p.Float(1)); }, 0, {84},
       fldTIMESTAMP, 8},
      {"SQL timestamp + 1", [](P& p) { return p.Binary(opAdd, p.Field("TS"), p.Float(1)); }, 0,
       {161}, fldSQLTIMESTAMP, 16},
      {"date + string", [](P& p) { return p.Binary(opAdd, p.Field("D"), p.String("x")); },
       DSERR_TYPEMISMATCH, {}},
      {"date + date", [](P& p) { return p.Binary(opAdd, p.Field("D"), p.Field("D")); },
       DSERR_TYPEMISMATCH, {}},
      // Strings, wide strings, bytes, booleans, blobs.
      {"concatenation of constants",
       [](P& p) { return p.Binary(opAdd, p.String("abc"), p.String("de")); }, 0, {28}, fldZSTRING, 9},
      {"string >", [](P& p) { return p.Binary(opGt, p.Field("S"), p.Field("S2")); }, 0, {33}},
      {"string LIKE", [](P& p) { return p.Binary(opLike, p.Field("S"), p.String("a%")); }, 0, {35}},
      {"string * string", [](P& p) { return p.Binary(opMul, p.Field("S"), p.Field("S")); },
       DSERR_TYPEMISMATCH, {}},
      {"wide = string widens the string",
       [](P& p) { return p.Binary(opEq, p.Field("W"), p.Field("S")); }, 0, {146, 147}},
      {"string >= wide", [](P& p) { return p.Binary(opGe, p.Field("S"), p.Field("W")); }, 0,
       {146, 152}},
      {"wide LIKE", [](P& p) { return p.Binary(opLike, p.Field("W"), p.String("a%")); },
       DSERR_TYPEMISMATCH, {}},
      {"bytes =", [](P& p) { return p.Binary(opEq, p.Field("BY"), p.Field("BY")); }, 0, {12}},
      {"bytes <>", [](P& p) { return p.Binary(opNe, p.Field("BY"), p.Field("BY")); }, 0, {13}},
      {"bytes <", [](P& p) { return p.Binary(opLt, p.Field("BY"), p.Field("BY")); },
       DSERR_TYPEMISMATCH, {}},
      {"boolean <", [](P& p) { return p.Binary(opLt, p.Field("B"), p.Field("B")); },
       DSERR_TYPEMISMATCH, {}},
      {"boolean <>", [](P& p) { return p.Binary(opNe, p.Field("B"), p.Bool(false)); }, 0, {98}},
      {"AND, OR", [](P& p) {
         // Nested operators come out in post-order: the two null tests (129, 138), their AND (25),
         // the boolean comparison (98), its NOT (27) and last the OR (26). C++ may evaluate the
         // builder's arguments in either order, but Build lays the nodes out from the root, so the
         // order in which they were made does not change the expected list.
         return p.Binary(opOr, p.Binary(opAnd, p.IsNull(p.Field("S")), p.IsNotNull(p.Field("I16"))),
                         p.Not(p.Binary(opNe, p.Field("B"), p.Bool(false))));
       }, 0, {129, 138, 25, 98, 27, 26}},
      {"AND of numbers", [](P& p) { return p.Binary(opAnd, p.Field("I16"), p.Field("I16")); },
       DSERR_TYPEMISMATCH, {}},
      {"memo LIKE", [](P& p) { return p.Binary(opLike, p.Field("M"), p.String("%x%")); }, 0, {143}},
      {"memo LIKE a number", [](P& p) { return p.Binary(opLike, p.Field("M"), p.Float(1)); },
       DSERR_TYPEMISMATCH, {}},
      {"int8 is not an expression type",
       [](P& p) { return p.Binary(opEq, p.Field("I8"), p.Field("I8")); }, DSERR_TYPEMISMATCH, {}},
      // One operand.
      {"negate int16", [](P& p) { return p.Negate(p.Field("I16")); }, 0, {73}, fldINT16, 2},
      {"negate int32", [](P& p) { return p.Negate(p.Field("I32")); }, 0, {62}},
      {"negate float", [](P& p) { return p.Negate(p.Field("F")); }, 0, {11}},
      {"negate string", [](P& p) { return p.Negate(p.Field("S")); }, DSERR_TYPEMISMATCH, {}},
      {"NOT of a number", [](P& p) { return p.Not(p.Field("I16")); }, DSERR_TYPEMISMATCH, {}},
      {"is null of an ADT", [](P& p) { return p.IsNull(p.Field("Addr")); }, 0, {129}, fldBOOL, 2},
      // IN: elements are brought to the left side's type, or it to theirs.
      {"IN with elements", [](P& p) { return p.In(p.Field("I16"), {p.Float(1), p.Int16(2)}); }, 0,
       {131, 131, 130}, fldBOOL, 2},
      {"IN of strings", [](P& p) { return p.In(p.Field("S"), {p.String("a"), p.String("b")}); }, 0,
       {130}},
      {"IN on a blob", [](P& p) { return p.In(p.Field("M"), {p.String("a")}); },
       DSERR_TYPEMISMATCH, {}},
      {"IN of a constant list",
       [](P& p) {
         // Three int16 values take 6 bytes in all. They already have the field's type, so the IN
         // instruction (130) stands alone. A chain with a float element, as in the first IN row,
         // needs conversions before it.
         const int16_t v[] = {1, 2, 3};
         return p.InList(p.Field("I16"), p.ConstantList(kTypeInt16, 2, 3, v, 6));
       },
       0, {130}},
      {"IN of a field", [](P& p) { return p.Binary(opIn, p.Field("I16"), p.Field("I16")); },
       DSERR_TYPEMISMATCH, {}},
      // Functions.
      {"trim", [](P& p) { return p.Function("trim", {p.Field("S")}); }, 0, {45}, fldZSTRING, 21},
      {"TrimLeft", [](P& p) { return p.Function("TrimLeft", {p.Field("S")}); }, 0, {43}},
      {"trimt", [](P& p) { return p.Function("trimt", {p.Field("S"), p.String("x")}); }, 0, {44}},
      {"lower", [](P& p) { return p.Function("LOWER", {p.Field("S")}); }, 0, {37}},
      {"upper of two", [](P& p) { return p.Function("upper", {p.Field("S"), p.Field("S")}); },
       DSERR_TYPEMISMATCH, {}},
      {"upper of a number", [](P& p) { return p.Function("upper", {p.Field("I16")}); },
       DSERR_TYPEMISMATCH, {}},
      {"substring of two", [](P& p) { return p.Function("substring", {p.Field("S"), p.Float(2)}); },
       0, {42}, fldZSTRING, 21},
      {"substring of three",
       [](P& p) { return p.Function("substring", {p.Field("S"), p.Float(2), p.Float(3)}); }, 0, {41}},
      {"substring of four compiles three",
       [](P& p) {
         // The fourth argument is accepted but leaves no trace: the list is the same single 41 as
         // with three. The positions are float constants, so no conversions appear either.
         return p.Function("substring", {p.Field("S"), p.Float(2), p.Float(3), p.Float(4)});
       },
       0, {41}},
      {"substring positions become floats",
       [](P& p) { return p.Function("substring", {p.Field("S"), p.Field("I16"), p.Field("I32")}); },
       0, {131, 132, 41}},
      {"substring at a text", [](P& p) { return p.Function("substring", {p.Field("S"), p.Field("S")}); },
       DSERR_TYPEMISMATCH, {}},
      {"substring of one", [](P& p) { return p.Function("substring", {p.Field("S")}); },
       DSERR_TYPEMISMATCH, {}},
      {"Year of a SQL timestamp", [](P& p) { return p.Function("Year", {p.Field("TS")}); }, 0, {169},
       fldFLOAT, 8},
      {"year of a date", [](P& p) { return p.Function("year", {p.Field("D")}); }, 0, {103}},
      {"Month of a datetime", [](P& p) { return p.Function("Month", {p.Field("DT")}); }, 0, {106}},
      {"Day of a date", [](P& p) { return p.Function("Day", {p.Field("D")}); }, 0, {107}},
      {"Hour of a datetime", [](P& p) { return p.Function("Hour", {p.Field("DT")}); }, 0, {109}},
      {"Minute of a SQL timestamp", [](P& p) { return p.Function("Minute", {p.Field("TS")}); }, 0,
       {173}},
      {"Second of a time", [](P& p) { return p.Function("Second", {p.Field("T")}); }, 0, {114}},
      {"Year of a number", [](P& p) { return p.Function("Year", {p.Field("I16")}); },
       DSERR_TYPEMISMATCH, {}},
      {"Hour of a date", [](P& p) { return p.Function("Hour", {p.Field("D")}); },
       DSERR_TYPEMISMATCH, {}},
      {"getdate", [](P& p) { return p.Function("GetDate"); }, 0, {141}, fldTIMESTAMP, 8},
      {"getsqldate", [](P& p) { return p.Function("getsqldate", {p.Float(0)}); }, 0, {165},
       fldSQLTIMESTAMP, 16},
      {"getsqldate without its argument", [](P& p) { return p.Function("getsqldate"); },
       DSERR_TYPEMISMATCH, {}},
      {"Date of a datetime", [](P& p) { return p.Function("Date", {p.Field("DT")}); }, 0, {144},
       fldDATE, 4},
      {"Time of a datetime", [](P& p) { return p.Function("Time", {p.Field("DT")}); }, 0, {145},
       fldTIME, 4},
      {"Date of a date is the date",
       [](P& p) { return p.Binary(opEq, p.Function("Date", {p.Field("D")}), p.Field("D")); }, 0,
       {56}},
      {"Time of a time is the time", [](P& p) { return p.Function("time", {p.Field("T")}); }, 0, {}},
      {"Date of a SQL timestamp", [](P& p) { return p.Function("Date", {p.Field("TS")}); },
       DSERR_TYPEMISMATCH, {}},
      {"an unknown function", [](P& p) { return p.Function("soundex", {p.Field("S")}); },
       DSERR_TYPEMISMATCH, {}},
      {"an aggregate in a filter", [](P& p) { return p.Function("count(*)"); }, DSERR_NOTCAPABLE, {}},
      {"an aggregate under a filter's comparison",
       [](P& p) { return p.Binary(opGt, p.Function("sum", {p.Field("F")}), p.Float(1)); },
       DSERR_NOTCAPABLE, {}},
      // Roots without instructions, and what cannot be compiled.
      {"a field alone", [](P& p) { return p.Field("I16"); }, 0, {}},
      {"a constant alone", [](P& p) { return p.Float(1); }, 0, {}},
      {"an unknown field", [](P& p) { return p.Binary(opEq, p.Field("Nope"), p.Float(1)); },
       DSERR_TYPEMISMATCH, {}},
      {"an unlisted operator", [](P& p) { return p.Raw(kClassBinary, 12, {P::Operand::Value(0), P::Operand::Value(0)}); },
       DSERR_TYPEMISMATCH, {}},
      {"an unlisted operator under AND",
       [](P& p) {
         // 27 is an operator code in the block here, not the compiled opcode 27 that NOT gives
         // above. The other side of the AND is valid, so the row shows that a refusal deep in the
         // tree reaches the whole program.
         return p.Binary(opAnd, p.Raw(kClassUnary, 27, {P::Operand::Link(p.Field("B"))}),
                         p.IsNull(p.Field("B")));
       },
       DSERR_TYPEMISMATCH, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row is compiled as a filter, which is also why the aggregate rows expect
    // DSERR_NOTCAPABLE.
    Compiled e(kExprKindFilter, BuildShape(c.shape), ds.get());
    ASSERT_EQ(e.status, c.status);
    // A refused program leaves no expression object at all, so the row must end before the code is
    // read.
    if (c.status) {
      EXPECT_EQ(e.expr, nullptr);
      continue;
    }
    EXPECT_EQ(Opcodes(e.expr->mainCode), c.opcodes);
    // The outer code takes what lies above aggregates. A filter has none, so its whole program
    // must be in the main code.
    EXPECT_EQ(e.expr->outerCode->instructions.ItemCount(), 0);
    // The type and size of a row describe this last instruction, which gives the value of the
    // whole program. The checks below also test the pointer, because a program may have no
    // instructions.
    const DSExprNode* last = e.expr->mainCode->LastInstruction();
    if (c.resultType && last) {
      EXPECT_EQ(last->resultType, c.resultType);
    }
    if (c.resultSize && last) {
      EXPECT_EQ(last->resultSize, c.resultSize);
    }
  }
}

// Assigns bring the value to the target field's type and take its whole
// length, precision and scale.
TEST_F(TypedDataset, AssignsConvertToTheTargetField) {
  // The row gives just the value and the name of the target field; the loop adds the assignment
  // around them. An accepted row ends in 137, the assign itself, with any conversions before it.
  struct Case {
    const char* name;
    Shape value;
    const char* target;
    DSStatus status;
    std::vector<int> opcodes;
  };
  // Conversions may come in two steps: an int16 goes into a decimal by way of a float, 131 and
  // then 136. A decimal put into a decimal is converted as well (46), since the value has to be
  // brought to the target's precision and places. Strings need no conversion, whatever their
  // lengths.
  const Case cases[] = {
      {"int16 into int32", [](P& p) { return p.Field("I16"); }, "I32", 0, {47, 137}},
      {"int32 into int16", [](P& p) { return p.Field("I32"); }, "I16", 0, {48, 137}},
      {"float into int16", [](P& p) { return p.Float(1); }, "I16", 0, {135, 137}},
      {"float into int32", [](P& p) { return p.Float(1); }, "I32", 0, {134, 137}},
      {"float into decimal", [](P& p) { return p.Float(1); }, "N", 0, {136, 137}},
      {"decimal into decimal", [](P& p) { return p.Field("N"); }, "N", 0, {46, 137}},
      {"formatted into decimal", [](P& p) { return p.Field("FN"); }, "N", 0, {46, 137}},
      {"int16 into decimal", [](P& p) { return p.Field("I16"); }, "N", 0, {131, 136, 137}},
      {"decimal into int16", [](P& p) { return p.Field("N"); }, "I16", DSERR_TYPEMISMATCH, {}},
      {"date into datetime", [](P& p) { return p.Field("D"); }, "DT", 0, {140, 137}},
      {"datetime into date", [](P& p) { return p.Field("DT"); }, "D", 0, {142, 137}},
      {"time into date", [](P& p) { return p.Field("T"); }, "D", DSERR_TYPEMISMATCH, {}},
      {"string into string", [](P& p) { return p.String("abc"); }, "S", 0, {137}},
      {"string into wide", [](P& p) { return p.Field("S2"); }, "W", 0, {146, 137}},
      {"wide into string", [](P& p) { return p.Field("W"); }, "S", DSERR_TYPEMISMATCH, {}},
      {"string into int16", [](P& p) { return p.String("1"); }, "I16", DSERR_TYPEMISMATCH, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExprProgram p;
    // The value is the first operand of the assignment and the target the second, the reverse of
    // how an assignment is usually written.
    const Bytes block = p.Build(p.Assign(c.value(p), p.Field(c.target)));
    Compiled e(kExprKindFilter, block, ds.get());
    ASSERT_EQ(e.status, c.status);
    if (c.status) continue;
    EXPECT_EQ(Opcodes(e.expr->mainCode), c.opcodes);
    const DSExprNode* assign = e.expr->mainCode->LastInstruction();
    const FieldDescriptor* target = nullptr;
    // Field numbers start at 1, so the loop runs up to and including fieldCount.
    for (uint16_t i = 1; i <= ds->fieldCount; ++i)
      if (std::string(Field(i).name) == c.target) target = &Field(i);
    ASSERT_NE(target, nullptr);
    // The size comes from the field and not from the value: "abc" assigned to S must still give
    // the field's full length.
    EXPECT_EQ(assign->resultSize, target->length);
    EXPECT_EQ(assign->resultType, target->fieldType);
    // The target is the assignment's second operand, so operand 2 holds the place in the record
    // that is written.
    EXPECT_EQ(assign->operand2Value, target->offset);
    // N is the one decimal target in the table, which is why 10 and 2 can be written out. In an
    // accepted row the conversion stands just before the assign, at index size - 2: for 131, 136,
    // 137 that is index 1, the step from float to decimal.
    if (IsDecimalType(uint32_t(target->fieldType))) {
      EXPECT_EQ(assign->resultPrecision, 10);
      EXPECT_EQ(assign->resultScale, 2);
      // The conversion makes the value at the field's precision and places.
      const DSExprNode* conversion = Instruction(e.expr->mainCode, uint16_t(c.opcodes.size() - 2));
      EXPECT_EQ(conversion->resultPrecision, 10);
      EXPECT_EQ(conversion->resultScale, 2);
      // A float has no precision of its own, so this conversion carries the target's 10 under
      // operand 1. The decimal to decimal conversion is left out of this check.
      if (conversion->opcode == OP_FLOAT_TO_BCD) {
        EXPECT_EQ(conversion->operand1Precision, 10);
      }
    }
  }
  // A value goes into a field and nowhere else.
  ExprProgram p;
  // Both sides are floats, so the types agree and the refusal can come just from the target not
  // being a field.
  Compiled e(kExprKindFilter, p.Build(p.Assign(p.Float(1), p.Float(2))), ds.get());
  EXPECT_EQ(e.status, DSERR_TYPEMISMATCH);
}

TEST_F(TypedDataset, NodesReferToTheRecordTheirOwnBuffersAndTheirOperands) {
  ExprProgram p;
  // Two string comparisons with options under an AND. The first has the field on the left, flag -1
  // and partial length 3; the second has the constant on the left and both options 0, so the two
  // instructions must differ in what they record.
  const Bytes block =
      p.Build(p.Binary(opAnd, p.Compare(opEq, -1, 3, p.Field("S"), p.String("Smi")),
                       p.Compare(opNe, 0, 0, p.String("x"), p.Field("S2"))));
  Compiled e(kExprKindFilter, block, ds.get());
  ASSERT_EQ(e.status, 0);
  ASSERT_EQ(Opcodes(e.expr->mainCode), (std::vector<int>{29, 30, 25}));
  const DSExprCode* code = e.expr->mainCode;
  const DSExprNode* eq = Instruction(code, 0);
  EXPECT_EQ(eq->caseInsensitive, -1);  // the flag is sign-extended
  // The partial length is taken over from the node as it stands.
  EXPECT_EQ(eq->partialLength, 3);
  // Set for S = "Smi" and clear for "x" <> S2, so it tells on which side the field stood in the
  // source.
  EXPECT_EQ(eq->leftIsField, 1);
  EXPECT_EQ(Instruction(code, 1)->leftIsField, 0);
  EXPECT_EQ(Instruction(code, 1)->caseInsensitive, 0);
  // Operand 1 is the field in the record, operand 2 the constant's buffer.
  const FieldDescriptor& s = Field(kS);
  // A field is read straight from the record: the slot leads to the record, and the value and null
  // flag are found at the field's own offsets in it.
  EXPECT_EQ(eq->operand1Slot, e.expr->recordSlot);
  EXPECT_EQ(eq->operand1Value, s.offset);
  EXPECT_EQ(eq->operand1Null, s.blankOffset);
  EXPECT_EQ(eq->operand1Size, s.length);
  EXPECT_EQ(eq->fieldNo, kS);
  // Operands are listed in the order they were compiled, so item 0 is the field S and item 1 the
  // constant "Smi".
  const auto* constant = static_cast<const DSExprNode*>(code->operands.Item(1));
  ASSERT_NE(constant->ownBuffer, nullptr);
  // The instruction keeps the address of the constant's buffer pointer, not the buffer itself, so
  // it follows the pointer each time it reads the operand.
  EXPECT_EQ(eq->operand2Slot, &constant->ownBuffer);
  EXPECT_EQ(eq->operand2Size, 5);  // "Smi", its NUL and the byte that keeps it terminated
  // The null flag lies directly behind the 5 bytes of the value, at offset 5.
  EXPECT_EQ(eq->operand2Null, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(constant->ownBuffer)), "Smi");
  EXPECT_EQ(eq->operand2Type, fldZSTRING);
  // The AND reads the two comparisons' own results, and has its own.
  const DSExprNode* conj = Instruction(code, 2);
  // The operand slots are the result buffers of instructions 0 and 1. The comparisons must
  // therefore run before the AND, which the order of the list gives.
  EXPECT_EQ(conj->operand1Slot, &eq->ownBuffer);
  // A boolean result takes 2 bytes, so its null flag is at offset 2. The same holds for the AND's
  // own result below.
  EXPECT_EQ(conj->operand1Null, 2);
  EXPECT_EQ(conj->operand2Slot, &Instruction(code, 1)->ownBuffer);
  EXPECT_EQ(conj->resultSlot, &conj->ownBuffer);
  EXPECT_EQ(conj->resultNull, 2);
  // The program is a filter's: its locale is the dataset's.
  EXPECT_EQ(code->locale, ds->localeId);
}

TEST_F(TypedDataset, ConversionsHaveTheirTargetsSizes) {
  ExprProgram p;
  // A 40-byte text made wide takes 2 bytes a character and its count.
  const Bytes block = p.Build(p.Binary(opEq, p.Field("W"), p.String(std::string(39, 'x'))));
  Compiled e(kExprKindFilter, block, ds.get());
  ASSERT_EQ(e.status, 0);
  // The field is wide already, so the first instruction is the widening of the constant, although
  // the constant is the right operand.
  const DSExprNode* widen = Instruction(e.expr->mainCode, 0);
  EXPECT_EQ(widen->opcode, OP_STR_TO_WIDE);
  // 39 characters and the NUL make 40 bytes, and the extra terminating byte kept for string
  // constants makes 41.
  EXPECT_EQ(widen->operand1Size, 41);
  // The size is worked out from the operand's 41 bytes and not from the text's length: 2 * 41 + 2
  // = 84.
  EXPECT_EQ(widen->resultSize, 2 * 41 + 2);
  EXPECT_EQ(widen->resultType, fldUNICODE);

  // The decimal stands on the left, so its conversion is instruction 0, ahead of the one for the
  // int16.
  ExprProgram q;
  Compiled f(kExprKindFilter, q.Build(q.Binary(opEq, q.Field("N"), q.Field("I16"))), ds.get());
  ASSERT_EQ(f.status, 0);
  const DSExprNode* toFloat = Instruction(f.expr->mainCode, 0);
  EXPECT_EQ(toFloat->opcode, OP_BCD_TO_FLOAT);
  EXPECT_EQ(toFloat->resultSize, 8);
  // The result is a plain 8-byte float, but the operand keeps the precision and places needed to
  // read the decimal's digits.
  EXPECT_EQ(toFloat->operand1Precision, 10);  // the decimal's own
  EXPECT_EQ(toFloat->operand1Scale, 2);
  // The conversion still names the field it reads, so the link to N is not lost when a float takes
  // its place.
  EXPECT_EQ(toFloat->fieldNo, kN);
}

TEST_F(TypedDataset, InElementsAreCompiledInChainOrder) {
  ExprProgram p;
  // Three elements of different types against an int32 field: one that matches, one that forces
  // both sides to floats, and one that matches just because the left side has become a float by
  // then.
  const Bytes block = p.Build(p.In(p.Field("I32"), {p.Int32(1), p.Field("I16"), p.Float(3)}));
  Compiled e(kExprKindFilter, block, ds.get());
  ASSERT_EQ(e.status, 0);
  // At the int16 element the left side and then the element become floats;
  // the first element keeps its type.
  EXPECT_EQ(Opcodes(e.expr->mainCode), (std::vector<int>{132, 131, 130}));
  // The IN comes last, after the conversions of its left side and its elements.
  const DSExprNode* in = e.expr->mainCode->LastInstruction();
  ASSERT_NE(in->inElements, nullptr);
  // Constants and converted values both stay in the element list, in the order of the chain.
  ASSERT_EQ(in->inElements->ItemCount(), 3);
  // The int32 constant was accepted before the left side changed, so it keeps its type while the
  // left side is now a float. The elements of one chain can therefore differ in type.
  EXPECT_EQ(static_cast<DSExprNode*>(in->inElements->Item(0))->resultType, fldINT32);
  // The entry for the field I16 is its conversion, so the list holds the node that yields the
  // value to compare.
  EXPECT_EQ(static_cast<DSExprNode*>(in->inElements->Item(1))->opcode, OP_INT16_TO_FLOAT);
  // The left side is now read from the conversion's buffer instead of the record.
  EXPECT_EQ(in->operand1Slot, &Instruction(e.expr->mainCode, 0)->ownBuffer);
  // The type and size of operand 2 are those of a float, 8 bytes, as left by the last elements
  // compiled.
  EXPECT_EQ(in->operand2Type, fldFLOAT);
  EXPECT_EQ(in->elementSize, 8);
  // There is no single right-hand buffer: each element has its own place, reached through the
  // element list.
  EXPECT_EQ(in->operand2Slot, nullptr);

  // The same operator with a constant list, whose values lie side by side in one literal. Here a
  // size and a count describe the elements and no element list is made.
  ExprProgram q;
  const int32_t values[] = {4, 5};
  Compiled f(kExprKindFilter,
             q.Build(q.InList(q.Field("I32"), q.ConstantList(kTypeInt32, 4, 2, values, 8))), ds.get());
  ASSERT_EQ(f.status, 0);
  const DSExprNode* inList = f.expr->mainCode->LastInstruction();
  // 8 bytes in all are 2 elements of 4, so the second value lies 4 bytes after the first.
  EXPECT_EQ(inList->elementSize, 4);
  EXPECT_EQ(inList->elementCount, 2);
  EXPECT_EQ(inList->operand2Type, fldINT32);
  EXPECT_EQ(inList->operand2Null, 0);  // a list has no null flag
  EXPECT_EQ(inList->inElements, nullptr);
}

// Field names: the whole name first, then dotted components through ADTs;
// letter case counts first and is then ignored.
TEST(ExprFieldLookup, NamesFindTheirFields) {
  // This dataset is not the fixture's, since the cases need nesting, an array and two names that
  // differ in letter case alone.
  DatasetRef ds;
  // The third value is the number of children that follow. Outer has two, Inner and Y; X belongs
  // to Inner and lies between them in the flat list. Finding Outer.Y therefore means stepping over
  // the whole of Inner, not just taking the next entry.
  ASSERT_EQ(ds.Define({Fld("Id", fldINT32), Fld("Outer", fldADT, 2), Fld("Inner", fldADT, 1),
                       Fld("X", fldINT32), Fld("Y", fldINT16), Fld("a", fldINT16), Fld("A", fldINT32),
                       Fld("Pts", fldARRAY, 2), Fld("Pt", fldADT, 1), Fld("Z", fldINT32)}),
            0);
  const auto all = ds.Descriptors();
  // Looks the number up by exact name instead of counting by hand. The descriptors contain names
  // the definition does not, such as Pts[1], so positions in the definition cannot be relied on
  // after the array.
  auto numberOf = [&](const char* name) -> int {
    for (const auto& d : all)
      if (std::string(d.name) == name) return d.fieldNo;
    return -1;
  };
  struct Case {
    const char* name;
    int fieldNo;  // 0: not found
  };
  // The found names cover a plain name, one in another letter case, a nested field by its bare
  // name, and dotted paths. The refused ones cover a grandchild named as a child (Outer.X), a path
  // through a field that is no ADT (Id.X), an unknown name, an empty name and an empty component
  // (Outer..Y).
  const Case cases[] = {
      {"Id", 1},
      {"id", 1},
      {"Outer.Y", numberOf("Y")},  // a child after a nested ADT's descendants
      {"Outer.Inner.X", numberOf("X")},
      {"outer.inner.x", numberOf("X")},
      {"Y", numberOf("Y")},
      {"a", numberOf("a")},
      {"A", numberOf("A")},  // an exact match wins over one in another case
      {"Outer.X", 0},        // not a direct child
      {"Outer.Nope", 0},
      {"Id.X", 0},
      {"Pts[1].Z", numberOf("Pts[1]") + 1},
      {"Nope", 0},
      {"", 0},
      {"Outer..Y", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExprProgram p;
    // The null test accepts fields whatever their type here, so a refusal comes from the lookup
    // and not from the operator.
    Compiled e(kExprKindFilter, p.Build(p.IsNull(p.Field(c.name))), ds.get());
    if (!c.fieldNo) {
      // An unknown field has no status of its own; it is reported like a type mismatch.
      EXPECT_EQ(e.status, DSERR_TYPEMISMATCH);
      continue;
    }
    ASSERT_EQ(e.status, 0);
    const DSExprNode* test = e.expr->mainCode->LastInstruction();
    EXPECT_EQ(test->fieldNo, c.fieldNo);
    // The number alone could be right while the instruction reads elsewhere, so the offset is
    // compared with that of the dataset's own descriptor as well.
    EXPECT_EQ(test->operand1Value, ds->Field(uint32_t(c.fieldNo)).offset);
  }
}

}  // namespace
}  // namespace exprtest
