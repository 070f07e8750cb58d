// Program blocks as outside input: every malformed block answers its status
// without reading outside it; the constraint header; the flat functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/expr/ptrlist.h"
#include "tests/expr/expr_fixture.h"
#include "tests/expr/expr_samples.h"

namespace exprtest {
namespace {

using P = ExprProgram;
using Make = std::function<Bytes()>;

// I16 > 1: the root at node offset 0, the field at 12, the constant at 24;
// a literal area of 6 bytes ("I16" and the constant's two).
Bytes Simple() {
  // The builder lays out the 10-byte program header, then the node area, then the literals, so a
  // node at offset n starts at byte 10 + n of the block.
  ExprProgram p;
  return p.Build(p.Binary(opGt, p.Field("I16"), p.Int16(1)));
}
// Takes the block by value and returns the changed copy. `at` counts from the start of the block,
// so a patch to a node adds 10 for the header, the node's offset, and 8, 10 or 12 for its first,
// second or third operand. Bytes 6 and 8 of the header hold the starts of the node area and the
// literal area.
Bytes Patched(Bytes b, size_t at, uint16_t v) {
  PutU16(b, at, v);
  return b;
}
// A root constant of the type whose value has `size` bytes (all zero but
// the first, the precision of a decimal).
Bytes RootConstant(uint16_t type, uint16_t size, uint8_t first = 0, uint8_t second = 0) {
  // For a decimal, `first` is the precision and `second` the places, followed by two digits to a
  // byte. Ten digits need 2 + 5 = 7 bytes, so a size of 6 is refused, while 18 bytes hold 2 + 16
  // and therefore exactly 32 digits.
  ExprProgram p;
  // The two extra bytes keep value[0] and value[1] inside the vector when size is 0, as it is for
  // the empty string.
  std::vector<uint8_t> value(size + 2u, 0);
  value[0] = first;
  value[1] = second;
  // The literal area holds more than the constant claims: the size alone decides.
  return p.Build(p.Constant(type, value.data(), size));
}

// One block and the status its compile must give. Status 0 marks the sound neighbours of a refused
// block, which show that the check does not refuse too much.
struct MalformedCase {
  const char* name;
  Make make;
  DSStatus status;
  // Cases that test the constraint header must name another kind, because a filter block starts
  // directly with the program header.
  uint32_t kind = kExprKindFilter;
};

// The blocks are built inside the loop and compiled through Compiled, whose exactly sized copy
// lets the address sanitizer catch a read past the end even when the status is right.
TEST_F(TypedDataset, MalformedBlocksAnswerTheirStatus) {
  constexpr DSStatus kBad = DSERR_DATAPACKETMISMATCH;
  const MalformedCase cases[] = {
      {"the simple program is sound", Simple, 0},
      {"an empty block", [] { return Bytes{}; }, kBad},
      {"a header cut short", [] { Bytes b = Simple(); b.resize(9); return b; }, kBad},
      {"the block cut inside the literal area", [] { Bytes b = Simple(); b.pop_back(); return b; }, kBad},
      {"the node area inside the header", [] { return Patched(Simple(), 6, 8); }, kBad},
      {"the areas crossed", [] { return Patched(Patched(Simple(), 6, 30), 8, 20); }, kBad},
      {"the literal area past the block",
       [] { Bytes b = Simple(); return Patched(b, 8, uint16_t(b.size() + 1)); }, kBad},
      {"no node area", [] { return Patched(Simple(), 8, 10); }, kBad},
      {"the root's header cut by the literal area", [] { return Patched(Simple(), 8, 16); }, kBad},
      {"the root's operands cut by the literal area", [] { return Patched(Simple(), 8, 20); }, kBad},
      {"an operand past the node area", [] { return Patched(Simple(), 10 + 8, 200); }, kBad},
      // Read from the middle of the constant, its bytes make no known operator.
      {"an operand in the middle of a node", [] { return Patched(Simple(), 10 + 10, 26); },
       DSERR_TYPEMISMATCH},
      {"a name past the literal area", [] { return Patched(Simple(), 10 + 12 + 10, 500); }, kBad},
      {"a constant past the literal area", [] { return Patched(Simple(), 10 + 24 + 12, 6); }, kBad},
      {"a constant longer than the literal area",
       [] { return Patched(Simple(), 10 + 24 + 10, 7); }, kBad},
      {"a name without its NUL",
       [] {
         // A length of 3 leaves out the terminator. The name is the only literal, so a search for
         // its NUL would run off the end of the block.
         ExprProgram p;
         const uint16_t at = p.Literal("I16", 3);
         return p.Build(p.IsNull(p.Raw(kClassField, opField, {P::Operand::Value(0), P::Operand::Value(at)})));
       },
       kBad},
      {"a function name without its NUL",
       [] {
         // The same for a function name: the 7 letters fill the literal area and nothing ends
         // them.
         ExprProgram p;
         const uint16_t at = p.Literal("getdate", 7);
         return p.Build(p.Raw(kClassFunction, opFunction, {P::Operand::Value(at), P::Operand::Value(0)}));
       },
       kBad},
      // Nodes reached twice.
      {"the root as its own operand",
       [] {
         // Operand 0 is the offset of the root itself, so a walk that did not notice the repeated
         // node would never end.
         ExprProgram p;
         return p.Build(p.Raw(kClassUnary, opNot, {P::Operand::Value(0)}));
       },
       kBad},
      {"a shared subtree",
       [] {
         // There is no loop here, but both operands hold the same offset. A node may be reached
         // only once, even where the walk would end.
         ExprProgram p;
         const auto test = p.IsNull(p.Field("I16"));
         return p.Build(p.Binary(opAnd, test, test));
       },
       kBad},
      {"a shared field",
       [] {
         // The rule covers leaves too: two uses of a field need two field nodes, as the B < B
         // program further down has.
         ExprProgram p;
         const auto f = p.Field("I16");
         return p.Build(p.Binary(opEq, f, f));
       },
       kBad},
      {"an argument chain that loops",
       [] {
         // Byte 10 + 12 + 10 is the header, the 12 bytes of the call and the link at offset 10 of
         // the list element; the value 12 is that element's own offset.
         ExprProgram p;
         const auto arg = p.Field("S");
         const auto root = p.Function("upper", {arg});
         Bytes b = p.Build(root);
         // The one list element, right after the root, links to itself.
         return Patched(b, 10 + 12 + 10, 12);
       },
       kBad},
      {"an IN chain that loops",
       [] {
         ExprProgram p;
         const auto root = p.In(p.Field("I16"), {p.Int16(1), p.Int16(2)});
         Bytes b = p.Build(root);
         // The root's second operand gives the offset of the first list element. Writing that
         // offset into the element's own link makes the chain return to it before it reaches the
         // second constant.
         const uint16_t first = GetU16(b, 10 + 10);
         return Patched(b, 10 + first + 10, first);
       },
       kBad},
      {"an argument that is no list element",
       [] {
         // The call's argument link points straight at a field node. The node is whole and in
         // bounds but of the wrong sort, so the answer is a type mismatch and not a malformed
         // block.
         ExprProgram p;
         return p.Build(p.Raw(kClassFunction, opFunction,
                              {P::Operand::Value(p.Text("upper")), P::Operand::Link(p.Field("S"))}));
       },
       DSERR_TYPEMISMATCH},
      // Constants shorter than their type reads.
      {"a boolean of 1 byte", [] { return RootConstant(kTypeBool, 1); }, kBad},
      {"an int16 of 1 byte", [] { return RootConstant(kTypeInt16, 1); }, kBad},
      {"an int32 of 2 bytes", [] { return RootConstant(kTypeInt32, 2); }, kBad},
      {"a date of 3 bytes", [] { return RootConstant(kTypeDate, 3); }, kBad},
      {"a time of 2 bytes", [] { return RootConstant(kTypeTime, 2); }, kBad},
      {"a float of 4 bytes", [] { return RootConstant(kTypeFloat, 4); }, kBad},
      {"a datetime of 7 bytes", [] { return RootConstant(kTypeDateTime, 7); }, kBad},
      {"a SQL timestamp of 8 bytes", [] { return RootConstant(kTypeSqlTimeStamp, 8); }, kBad},
      {"a decimal of 1 byte", [] { return RootConstant(kTypeBcd, 1); }, kBad},
      {"a decimal of precision 33", [] { return RootConstant(kTypeBcd, 18, 33); }, kBad},
      {"a decimal with more places than digits", [] { return RootConstant(kTypeBcd, 18, 4, 5); }, kBad},
      {"a decimal's digits past its size", [] { return RootConstant(kTypeBcd, 6, 10, 2); }, kBad},
      {"a decimal of 32 digits", [] { return RootConstant(kTypeBcd, 18, 32, 2); }, 0},
      {"a decimal of 2 bytes and no digits", [] { return RootConstant(kTypeBcd, 2, 0, 0); }, 0},
      {"an int32 of 8 bytes", [] { return RootConstant(kTypeInt32, 8); }, 0},
      {"an empty string", [] { return RootConstant(kTypeString, 0); }, 0},
      // Result sizes past 65535 bytes.
      {"a string constant of 65535 bytes",
       [] {
         // With its NUL the constant takes 65534 + 1 = 65535 bytes, which is already one too many.
         ExprProgram p;
         return p.Build(p.IsNull(p.String(std::string(65534, 'x'))));
       },
       kBad},
      {"a string constant of 65534 bytes",
       [] {
         // One character fewer than the case above, so the two together pin the limit for a single
         // constant.
         ExprProgram p;
         return p.Build(p.IsNull(p.String(std::string(65533, 'x'))));
       },
       0},
      {"a concatenation past 65535 bytes",
       [] {
         // The characters alone come to 65532. With one fewer, in the next case, the program
         // compiles, so the pair pins the limit for a concatenation.
         ExprProgram p;
         const std::string half(32766, 'x');
         return p.Build(p.Binary(opAdd, p.String(half), p.String(half)));
       },
       kBad},
      {"a concatenation of 65535 bytes",
       [] {
         ExprProgram p;
         return p.Build(p.Binary(opAdd, p.String(std::string(32766, 'x')), p.String(std::string(32765, 'x'))));
       },
       0},
      {"a wide text past 65535 bytes",
       [] {
         // Comparing with a wide field makes the text wide. Its 40000 characters would fit as
         // narrow text, but at two bytes each they need 80000.
         ExprProgram p;
         return p.Build(p.Binary(opEq, p.Field("W"), p.String(std::string(40000, 'x'))));
       },
       kBad},
      // Constant lists.
      {"list elements past the list",
       [] {
         // The arguments are the type, element size, count, data and data length: 4 elements of 2
         // bytes need 8 bytes and the list has 6.
         ExprProgram p;
         const int16_t v[] = {1, 2, 3};
         return p.Build(p.InList(p.Field("I16"), p.ConstantList(kTypeInt16, 2, 4, v, 6)));
       },
       kBad},
      {"list elements smaller than their type",
       [] {
         // The sizes agree, 3 times 2 being 6, but an int32 element is read as 4 bytes, so the
         // element size must be checked against the type as well.
         ExprProgram p;
         const int16_t v[] = {1, 2, 3};
         return p.Build(p.InList(p.Field("I32"), p.ConstantList(kTypeInt32, 2, 3, v, 6)));
       },
       kBad},
      {"a string list short of its count",
       [] {
         // The 4 bytes hold "a" and "b" with their NULs, which makes two strings where the count
         // says three.
         ExprProgram p;
         return p.Build(p.InList(p.Field("S"), p.ConstantList(kTypeString, 0, 3, "a\0b", 4)));
       },
       kBad},
      {"a string list ending without a NUL",
       [] {
         // A length of 4 cuts off the NUL that C++ adds to the literal, so the second string,
         // "bc", has no end inside the list.
         ExprProgram p;
         return p.Build(p.InList(p.Field("S"), p.ConstantList(kTypeString, 0, 2, "a\0bc", 4)));
       },
       kBad},
      {"a sound string list",
       [] {
         // The same text with a length of 5 takes in that last NUL. The element size is 0 because
         // strings are told apart by their NULs.
         ExprProgram p;
         return p.Build(p.InList(p.Field("S"), p.ConstantList(kTypeString, 0, 2, "a\0bc", 5)));
       },
       0},
      {"a list past the literal area",
       [] {
         ExprProgram p;
         const int16_t v[] = {1, 2};
         const auto list = p.ConstantList(kTypeInt16, 2, 2, v, 4);
         Bytes b = p.Build(p.InList(p.Field("I16"), list));
         // OperandAt gives the operand's position in the block, header included, so no 10 is added
         // here. The operand is the list's offset in the literal area, and 400 lies far past its
         // few bytes.
         return Patched(b, p.OperandAt(list, 1), 400);
       },
       kBad},
      {"a decimal list element of 33 digits",
       [] {
         ExprProgram p;
         // The element has the 18 bytes of a full decimal, but its precision byte asks for 33
         // digits where the 16 digit bytes hold 32. List elements need the same check as single
         // constants.
         uint8_t v[18] = {33, 0};
         return p.Build(p.InList(p.Field("N"), p.ConstantList(kTypeBcd, 18, 1, v, 18)));
       },
       kBad},
      // Constraint headers.
      {"a header cut short", [] { return Bytes(8, 0); }, kBad, kExprKindConstraint},
      {"a message past the block",
       [] {
         Bytes b = ExprProgram::WithHeader("abc", 0, 0, Simple());
         // The first four bytes are the message length. The message itself starts at byte 9.
         PutU32(b, 0, 1000);
         return b;
       },
       kBad, kExprKindConstraint},
      {"a message of a huge length",
       [] {
         Bytes b = ExprProgram::WithHeader("abc", 0, 0, Simple());
         // Added to the 9 bytes before the message in 32 bits, this length wraps round to 8 and
         // would look as if it fitted. The default kind is used so that both kinds with a header
         // are covered.
         PutU32(b, 0, 0xFFFFFFFF);
         return b;
       },
       kBad, kExprKindDefault},
      {"a program header past the message",
       [] {
         Bytes b = ExprProgram::WithHeader("abc", 0, 0, Simple());
         // Keeps the 9 bytes of the constraint header, the 4 of "abc" with its NUL, and only 5 of
         // the 10 bytes of the program header.
         b.resize(9 + 4 + 5);
         return b;
       },
       kBad, kExprKindConstraint},
      {"a filter read as a constraint", Simple, kBad, kExprKindConstraint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Compiled e(c.kind, c.make(), ds.get());
    EXPECT_EQ(e.status, c.status);
    // An object must exist exactly when the status is 0; a failed create may not leave one behind.
    EXPECT_EQ(e.expr == nullptr, c.status != 0);
  }
}

// The fuzz target's seeds are sound programs.
TEST_F(TypedDataset, SampleProgramsCompile) {
  // Aggregate samples go through AggCompiled, which sets the nesting counter that their walk
  // needs. The others are compiled by DSExprCreate under their own kind.
  for (const SampleProgram& sample : SamplePrograms()) {
    SCOPED_TRACE(sample.name);
    if (sample.kind == kSampleAggregate) {
      EXPECT_EQ(AggCompiled(sample.block, ds.get()).status, 0);
      continue;
    }
    Compiled e(sample.kind, sample.block, ds.get());
    EXPECT_EQ(e.status, 0);
    ASSERT_NE(e.expr, nullptr);
    // A program without instructions passes any record without computing anything, so such a seed
    // would be of little use.
    EXPECT_GT(e.expr->mainCode->instructions.ItemCount(), 0);
  }
}

// Chains as deep as a node area holds: each level wraps the one below, the
// innermost is a field (12 bytes, its name 2 bytes of literals or more).
TEST_F(TypedDataset, TheDeepestChainsANodeAreaHoldsCompile) {
  struct Case {
    const char* name;
    const char* field;
    uint32_t levelBytes;  // node bytes each level adds
    std::function<P::Node(P&, P::Node)> wrap;
    // The outermost node is compiled after its operands, so its opcode must be that of the
    // program's last instruction.
    int lastOpcode;
  };
  const Case cases[] = {
      {"NOT", "B", 10, [](P& p, P::Node n) { return p.Not(n); }, OP_NOT},
      {"negation", "F", 10, [](P& p, P::Node n) { return p.Negate(n); }, OP_FLOAT_NEG},
      // A call and its one list element.
      {"upper", "S", 12 + 12, [](P& p, P::Node n) { return p.Function("upper", {n}); }, OP_STR_UPPER},
      // IN of one element (a field), whose left side is the IN below.
      {"IN", "B", 12 + 12 + 12, [](P& p, P::Node n) { return p.In(n, {p.Field("B")}); }, OP_IN},
      // AND of a field and the AND below.
      {"AND", "B", 12 + 12,
       [](P& p, P::Node n) { return p.Binary(opAnd, p.Field("B"), n); }, OP_AND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExprProgram p;
    auto node = p.Field(c.field);
    // Each level's literals: a function name, or a further field name.
    const uint32_t levelLiterals = c.lastOpcode == OP_STR_UPPER ? 6 : c.levelBytes > 12 ? 2 : 0;
    // What is left of 65535 bytes after the program header, the innermost field node and that
    // field's name with its NUL. For "B" it is 65535 - 10 - 12 - 2 = 65511, which gives 6551
    // levels of NOT at 10 bytes each.
    const uint32_t room = 65535 - 10 - 12 - (std::strlen(c.field) + 1);
    const int levels = static_cast<int>(room / (c.levelBytes + levelLiterals));
    // Each pass makes the chain so far an operand of a new node, so the depth of the finished tree
    // grows with the number of passes.
    for (int i = 0; i < levels; ++i) node = c.wrap(p, node);
    const Bytes block = p.Build(node);
    // This and the next check hold the block between "fits" and "one more level would not fit".
    // They fail if levelBytes or levelLiterals no longer match what the builder writes, which
    // would quietly make the chain shorter than the deepest.
    ASSERT_LE(block.size(), 65535u);
    ASSERT_GT(block.size() + c.levelBytes + levelLiterals, 65535u);  // no room for one more
    Compiled e(kExprKindFilter, block, ds.get());
    ASSERT_EQ(e.status, 0);
    if (c.lastOpcode == OP_NOT) {
      // A boolean field alone reads as a value, so NOT of it compiles too.
      EXPECT_EQ(e.expr->mainCode->instructions.ItemCount(), levels);
    }
    EXPECT_EQ(e.expr->mainCode->LastInstruction()->opcode, c.lastOpcode);
  }
}

// Nodes that overlap reach deeper than distinct nodes can: NOT nodes 6
// bytes apart, each one's operand lying in the next one's class, make a
// chain of some 10,900 levels in a node area that holds 6,550 distinct NOT
// nodes, and the walk's stack grows with the depth. A path that holds more
// node bytes than the area is refused as malformed; the deepest chains of
// distinct nodes compile (above).
TEST_F(TypedDataset, OverlappingNodesMakeNoDeeperChainThanDistinctOnes) {
  // The block of `levels` NOT nodes 6 bytes apart over a field "B".
  auto overlapping = [](uint32_t levels) {
    // A NOT node has 4 class bytes, 4 opcode bytes and a 2-byte operand. A stride of 6 leaves room
    // for just the opcode and the operand, while the class bytes of the next node fall on the
    // upper half of this opcode and on this operand.
    constexpr uint32_t kStride = 6, kFieldBytes = 12;
    const uint32_t nodeArea = levels * kStride + kFieldBytes;
    // The last 2 bytes are the literal area: the name "B" and its NUL, which comes from the zero
    // fill.
    Bytes b(kProgramHeaderSize + nodeArea + 2, 0);
    PutU16(b, 0, 2);
    PutU16(b, 2, static_cast<uint16_t>(b.size()));
    PutU16(b, 4, 0xFFFF);
    PutU16(b, 6, kProgramHeaderSize);
    PutU16(b, 8, static_cast<uint16_t>(kProgramHeaderSize + nodeArea));
    for (uint32_t i = 0; i < levels; ++i) {
      const size_t at = kProgramHeaderSize + i * kStride;  // its class bytes are the last one's
      PutU32(b, at + 4, opNot);
      // The operand is the offset of the next node, and for the last NOT that of the field. It
      // sits just before the next node's opcode, so later passes do not overwrite it.
      PutU16(b, at + 8, static_cast<uint16_t>((i + 1) * kStride));
    }
    const size_t field = kProgramHeaderSize + levels * kStride;
    PutU32(b, field + 4, opField);
    PutU16(b, field + 10, 0);  // the name at literal offset 0
    b[kProgramHeaderSize + nodeArea] = 'B';
    return b;
  };
  // 65511 / 6 gives 10918 levels. Their path counts 10918 * 10 + 12 = 109192 node bytes, in an
  // area of 65520.
  const uint32_t deepest = (65535 - kProgramHeaderSize - 12 - 2) / 6;
  // The smaller counts show that the path is measured against the block's own node area and not a
  // fixed depth. With 6550 levels it counts 65512 bytes in an area of 39312, and with 2 levels 32
  // bytes in an area of 24.
  for (const uint32_t levels : {deepest, 6550u, 2u}) {
    SCOPED_TRACE(levels);
    EXPECT_EQ(Compiled(kExprKindFilter, overlapping(levels), ds.get()).status,
              DSERR_DATAPACKETMISMATCH);
  }
}

// Two texts of 30000 characters stay below 65535 bytes together. A third of 6000 brings the total
// to 66000 characters, and the compile is refused.
TEST_F(TypedDataset, StateSizesPast65535AreRefused) {
  ExprProgram p;
  const std::string text(30000, 'x');
  const auto sum = p.Binary(opAdd, p.Function("min", {p.String(text)}), p.Function("max", {p.String(text)}));
  EXPECT_EQ(AggCompiled(p.Build(sum), ds.get()).status, 0);
  ExprProgram q;
  const auto three = q.Binary(
      opAdd, q.Binary(opAdd, q.Function("min", {q.String(text)}), q.Function("max", {q.String(text)})),
      q.Function("min", {q.String(std::string(6000, 'y'))}));
  EXPECT_EQ(AggCompiled(q.Build(three), ds.get()).status, DSERR_DATAPACKETMISMATCH);
}

TEST(ExprFieldReach, FieldsBeyond16BitReferencesAreRefused) {
  DatasetRef ds;
  // Values past 64 KB, and every field's blank-state byte after them.
  ASSERT_EQ(ds.Define({Fld("A", fldZSTRING, 40000), Fld("B", fldZSTRING, 40000), Fld("After", fldINT32)}), 0);
  // "A" is refused too, although its value starts low in the record: the test for null needs its
  // blank-state byte, which lies after more than 80000 bytes of values. The block is sound and the
  // dataset too wide for it, hence a status other than the one for malformed blocks.
  for (const char* name : {"A", "B", "After"}) {
    SCOPED_TRACE(name);
    ExprProgram p;
    Compiled e(kExprKindFilter, p.Build(p.IsNull(p.Field(name))), ds.get());
    EXPECT_EQ(e.status, DSERR_NOTCAPABLE);
  }
}

// ---- the constraint header and the flat functions ----------------------------

TEST_F(TypedDataset, ConstraintHeadersGiveMessageFieldAndRequiredFlag) {
  // The header's required value is not passed on as it stands: 7 comes out as 1.
  struct Case {
    const char* name;
    Bytes block;
    uint32_t kind;
    std::string message;
    uint16_t fieldNo;
    int32_t required;
  };
  const Case cases[] = {
      {"a message", ExprProgram::WithHeader("Too small", kI16, 0, Simple()), kExprKindConstraint,
       "Too small", kI16, 0},
      {"no message", ExprProgram::WithHeader("", 0, 0, Simple(), false), kExprKindConstraint, "", 0, 0},
      {"required at record level", ExprProgram::WithHeader("", 0, 7, Simple(), false),
       kExprKindConstraint, "", 0, 1},
      {"200 characters keep 126", ExprProgram::WithHeader(std::string(200, 'm'), 3, 1, Simple()),
       kExprKindConstraint, std::string(126, 'm'), 3, 1},
      {"a filter has no header", Simple(), kExprKindFilter, "", 0, 0},
      {"an unknown kind has no header", Simple(), 9, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Compiled e(c.kind, c.block, ds.get());
    ASSERT_EQ(e.status, 0);
    char message[DSRecordExpr::kMessageSize];
    // Filling the buffer with 'z' shows whether the copy writes its own NUL, also for an empty
    // message and for one cut to 126 characters.
    std::memset(message, 'z', sizeof message);
    EXPECT_EQ(DSExprCopyMessage(e.expr, message), 0);
    EXPECT_EQ(std::string(message), c.message);
    // Compiled starts fieldNo at 0xFFFF and required at -1, so the zeros expected for kinds
    // without a header prove that both outputs were written.
    EXPECT_EQ(e.fieldNo, c.fieldNo);
    EXPECT_EQ(e.required, c.required);
    EXPECT_EQ(e.expr->fieldNo, c.fieldNo);
  }
  // A message without its NUL ends at its length.
  Bytes block = ExprProgram::WithHeader("abcde", 0, 0, Simple());
  // Byte 9 + 5 is the NUL after "abcde". Once it is gone and the length says 5, the program header
  // follows the last letter directly, so the reader must stop by the length and not look for a
  // NUL.
  block.erase(block.begin() + 9 + 5);
  PutU32(block, 0, 5);
  Compiled e(kExprKindConstraint, block, ds.get());
  ASSERT_EQ(e.status, 0);
  EXPECT_STREQ(e.expr->message, "abcde");
}

TEST_F(TypedDataset, CreateWritesItsOutputsAndLeavesNoObjectOnFailure) {
  const Bytes block = Simple();
  DSRecordExpr* expr = nullptr;
  // The field number and the required flag are optional outputs and may be null; the pointer that
  // receives the object may not, as shown below.
  ASSERT_EQ(DSExprCreate(kExprKindFilter, block.data(), block.size(), nullptr, &expr, nullptr, ds.get()), 0);
  ASSERT_NE(expr, nullptr);
  EXPECT_EQ(expr->base, ds.get());
  EXPECT_EQ(expr->locale, ds->localeId);
  // The slot points into the object itself, so a bytewise copy of the object would still refer to
  // the old one.
  EXPECT_EQ(expr->recordSlot, &expr->currentRecord);
  EXPECT_EQ(DSExprDestroy(expr), 0);

  ExprProgram p;
  // The header is sound but booleans have no order, so the failure comes from the program, after
  // the header has been read.
  const Bytes bad = ExprProgram::WithHeader("m", kI32, 1, p.Build(p.Binary(opLt, p.Field("B"), p.Field("B"))));
  uint16_t fieldNo = 0;
  int32_t required = 5;
  // A non-null start value that is never dereferenced. It proves that a failed create sets the
  // output to null and does not just leave it alone.
  expr = reinterpret_cast<DSRecordExpr*>(&fieldNo);
  EXPECT_EQ(DSExprCreate(kExprKindConstraint, bad.data(), bad.size(), &fieldNo, &expr, &required, ds.get()),
            DSERR_TYPEMISMATCH);
  EXPECT_EQ(expr, nullptr);
  EXPECT_EQ(fieldNo, kI32);  // the compile ran
  EXPECT_EQ(required, 1);

  EXPECT_EQ(DSExprCreate(kExprKindFilter, block.data(), block.size(), nullptr, nullptr, nullptr, ds.get()),
            DSERR_INVALIDPARAM);
  EXPECT_EQ(DSExprCreate(kExprKindFilter, nullptr, 10, nullptr, &expr, nullptr, ds.get()),
            DSERR_DATAPACKETMISMATCH);
  // A null expression is harmless in these calls, but evaluating one gives 0, whereas a real
  // expression without instructions gives 1.
  EXPECT_EQ(DSExprEvaluate(nullptr, nullptr, ds.get()), 0);
  EXPECT_EQ(DSExprResultValue(nullptr), nullptr);
  EXPECT_EQ(DSExprDestroy(nullptr), 0);
}

TEST_F(TypedDataset, DefaultProgramsNamingAFieldEndInAnAssignToIt) {
  struct Case {
    const char* name;
    // The field number in the header. Where it is not 0 and the program has instructions, the last
    // of them must assign to that same field; 0 means a default of the record, which may be a
    // plain comparison.
    uint32_t headerField;
    Shape shape;
    DSStatus status;
  };
  const Case cases[] = {
      {"an assign to the field", kI16, [](P& p) { return p.Assign(p.Float(5), p.Field("I16")); }, 0},
      {"an assign to another field", kI16, [](P& p) { return p.Assign(p.Float(5), p.Field("I32")); },
       DSERR_TYPEMISMATCH},
      {"a comparison", kI16, [](P& p) { return p.Binary(opGt, p.Field("I16"), p.Int16(1)); },
       DSERR_TYPEMISMATCH},
      {"a field past the dataset's", 99, [](P& p) { return p.Assign(p.Float(5), p.Field("I16")); },
       DSERR_TYPEMISMATCH},
      {"no instructions", kI16, [](P& p) { return p.Float(5); }, 0},
      {"a record-level default", 0, [](P& p) { return p.Binary(opGt, p.Field("I16"), p.Int16(1)); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Compiled e(kExprKindDefault, ExprProgram::WithHeader("", c.headerField, 0, BuildShape(c.shape), false),
               ds.get());
    EXPECT_EQ(e.status, c.status);
  }
}

TEST(ExprPtrList, AppendKeepsANullSlotAfterTheItems) {
  // Append returns the new count, so the item at index i answers i + 1.
  for (const uint16_t n : {0, 1, 4, 5, 6, 14, 15, 16, 100}) {
    SCOPED_TRACE(n);
    DSPtrList list;
    // Sized once and not changed afterwards, so the addresses handed to the list stay valid and
    // differ from one another.
    std::vector<int> items(n);
    for (uint16_t i = 0; i < n; ++i) ASSERT_EQ(list.Append(&items[i]), i + 1);
    EXPECT_EQ(list.ItemCount(), n);
    if (n) {
      // NextEntry shows the end of the list by a null, so the slot after the last item must stay
      // null and the capacity must be greater than the count.
      EXPECT_EQ(list.slots[n], nullptr);
      EXPECT_GT(list.capacity, n);
    }
    uint16_t seen = 0;
    for (void* item = list.NextEntry(); item; item = list.NextEntry()) EXPECT_EQ(item, &items[seen++]);
    EXPECT_EQ(seen, n);
    // Asked again past the end, it stays there.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(list.NextEntry(), nullptr);
    list.Rewind();
    EXPECT_EQ(list.NextEntry(), n ? &items[0] : nullptr);
    EXPECT_EQ(list.Last(), n ? &items[n - 1] : nullptr);
    EXPECT_EQ(list.Item(n), nullptr);
  }
  DSPtrList list;
  // A stored null would look like the end of the list to a NextEntry loop and hide the items after
  // it. The refused call returns 0 and leaves the count unchanged.
  EXPECT_EQ(list.Append(nullptr), 0);  // lists never hold a null item
  EXPECT_EQ(list.ItemCount(), 0);
}

}  // namespace
}  // namespace exprtest

// ---- record expressions run on a dataset's records ---------------------------

namespace exprtest {
namespace {

// Runs expressions on one record buffer. Put fills it field by field and Evaluate reads it, so
// values stay in place until a later Put replaces them.
class RecordExpressions : public TypedDataset {
 protected:
  void SetUp() override {
    TypedDataset::SetUp();
    // Must follow the base SetUp, which defines the fields that give the record its size.
    record.assign(ds->recordSize, 0);
  }
  // Writes n bytes as the field's value, zero-padded to its length; null blanks it.
  void Put(uint32_t fieldNo, const void* value, size_t n) {
    if (!value) {
      ASSERT_EQ(ds->WriteBufferField(record.data(), fieldNo, nullptr), 0);
      return;
    }
    // The length plus n covers both sides: the copy may write n bytes and the field write may read
    // the field's whole length, whichever is larger. "XYZ" with its NUL in S2 makes 11 + 4 = 15
    // bytes.
    std::vector<uint8_t> padded(static_cast<size_t>(Field(uint16_t(fieldNo)).length) + n, 0);
    std::memcpy(padded.data(), value, n);
    ASSERT_EQ(ds->WriteBufferField(record.data(), fieldNo, padded.data()), 0);
  }
  // Stores the raw bytes of the value, so the caller must pass a type as wide as the field reads:
  // int16_t for I16, and also for the boolean B.
  template <typename T>
  void Put(uint32_t fieldNo, T value) {
    Put(fieldNo, &value, sizeof value);
  }
  int32_t Evaluate(const Compiled& e) { return DSExprEvaluate(e.expr, record.data(), ds.get()); }
  // The default value after an evaluation: the field's whole length, or empty when null.
  Bytes DefaultValue(const Compiled& e) {
    // The value exists only after a run, so the evaluation comes first. Its return value is
    // dropped here because a null pointer below already tells that the default is null.
    Evaluate(e);
    const auto* value = static_cast<const uint8_t*>(DSExprResultValue(e.expr));
    if (!value) return {};
    return Bytes(value, value + Field(uint16_t(e.expr->fieldNo)).length);
  }
  Bytes record;
};

TEST_F(RecordExpressions, ConstraintsHoldOnlyOnTrueValues) {
  ExprProgram p;
  Compiled e(kExprKindConstraint,
             ExprProgram::WithHeader("I16 must not be negative", kI16, 0,
                                     p.Build(p.Binary(opGe, p.Field("I16"), p.Int16(0)))),
             ds.get());
  ASSERT_EQ(e.status, 0);
  struct Case {
    const char* name;
    bool blank;
    int16_t value;
    // A blank I16 makes the comparison null. Null is not true, so the constraint fails just as it
    // does for -1.
    int32_t holds;
  };
  const Case cases[] = {{"positive", false, 5, 1}, {"zero", false, 0, 1}, {"negative", false, -1, 0},
                        {"blank", true, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.blank) Put(kI16, nullptr, 0);
    else Put(kI16, c.value);
    EXPECT_EQ(Evaluate(e), c.holds);
  }
}

TEST_F(RecordExpressions, ProgramsWithoutInstructionsPassAndGiveNoValue) {
  ExprProgram p;
  Compiled filter(kExprKindFilter, p.Build(p.Field("B")), ds.get());
  ASSERT_EQ(filter.status, 0);
  // The field holds false, so the pass below cannot come from its value.
  Put(kB, int16_t{0});
  EXPECT_EQ(Evaluate(filter), 1);  // a field alone passes every record
  EXPECT_EQ(DSExprResultValue(filter.expr), nullptr);
  // A bare constant has no assign to I32, so the program compiles to no instructions and the
  // default stays without a value; it does not become 3.
  ExprProgram q;
  Compiled byDefault(kExprKindDefault, ExprProgram::WithHeader("", kI32, 0, q.Build(q.Float(3)), false),
                     ds.get());
  ASSERT_EQ(byDefault.status, 0);
  EXPECT_EQ(Evaluate(byDefault), 1);
  EXPECT_EQ(DSExprResultValue(byDefault.expr), nullptr);
}

TEST_F(RecordExpressions, DefaultValuesHoldTheirFieldsWholeLength) {
  const char s2[] = "XYZ";
  Put(kS2, s2, sizeof s2);
  // Precision 10, 2 places, then the digits 0000012345 two to a byte. Rescaled to FN, with 12
  // digits and 4 places, they become 000001234500, which is 123.4500.
  const uint8_t n[7] = {10, 2, 0x00, 0x00, 0x01, 0x23, 0x45};  // 123.45
  Put(kN, n, sizeof n);
  struct Case {
    const char* name;
    uint16_t field;
    Shape shape;
    Bytes expected;  // empty: null
  };
  // Pads the text with zeros to the field's length, which is one more than its characters: 21 for
  // S and 11 for S2. The bytes after the text are compared too, so they must be zero in the
  // result.
  auto text = [](const std::string& s, size_t length) {
    Bytes b(length, 0);
    std::memcpy(b.data(), s.data(), s.size());
    return b;
  };
  // Integers are expected low byte first. -12.7 is cut towards zero to -12, or 0xFFF4; -300 is
  // 0xFED4; 40000 is above 32767 and gives null, not a wrapped number; the date 738886 is
  // 0x0B4646.
  const Case cases[] = {
      {"a text made of a field", kS,
       [](P& p) { return p.Assign(p.Binary(opAdd, p.String("ab"), p.Field("S2")), p.Field("S")); },
       text("abXYZ", 21)},
      {"a text cut to the field", kS2,
       [](P& p) { return p.Assign(p.String("0123456789abc"), p.Field("S2")); }, text("0123456789", 11)},
      {"a float into int16", kI16, [](P& p) { return p.Assign(p.Float(-12.7), p.Field("I16")); },
       Bytes{0xF4, 0xFF}},
      {"int32 into int16 out of range", kI16,
       [](P& p) { return p.Assign(p.Int32(40000), p.Field("I16")); }, {}},
      {"int32 into int16", kI16, [](P& p) { return p.Assign(p.Int32(-300), p.Field("I16")); },
       Bytes{0xD4, 0xFE}},
      {"int16 into int32", kI32, [](P& p) { return p.Assign(p.Int16(-2), p.Field("I32")); },
       Bytes{0xFE, 0xFF, 0xFF, 0xFF}},
      {"a decimal rescaled to the field", kFN, [](P& p) { return p.Assign(p.Field("N"), p.Field("FN")); },
       Bytes{12, 4, 0x00, 0x00, 0x01, 0x23, 0x45, 0x00}},
      {"a date of a date", kD, [](P& p) { return p.Assign(p.Function("Date", {p.Date(738886)}), p.Field("D")); },
       Bytes{0x46, 0x46, 0x0B, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The header names the same field as the assign in the shape, without which a default for a
    // field does not compile.
    Compiled e(kExprKindDefault, ExprProgram::WithHeader("", c.field, 0, BuildShape(c.shape), false), ds.get());
    ASSERT_EQ(e.status, 0);
    EXPECT_EQ(DefaultValue(e), c.expected);
  }
}

}  // namespace
}  // namespace exprtest
