// Null tests, IN and assign.
#include <gtest/gtest.h>

#include <functional>

#include "tests/core/store_fixture.h"
#include "tests/expr/exprvm_fixture.h"

namespace {
// IN with an element chain: the elements are earlier nodes of the program.
DSExprNode* InChain(VmProgram& p, DSExprNode* a, const std::vector<DSExprNode*>& elements) {
  auto* r = p.Test(OP_IN, a);
  r->inElements = new DSPtrList;
  for (DSExprNode* e : elements) r->inElements->Append(e);
  // The last element sets the type and size for the whole chain, so the elements should share one
  // type and there must be at least one: back() on an empty vector is undefined.
  r->operand2Type = elements.back()->resultType;
  r->elementSize = elements.back()->resultType == fldZSTRING ? 1 : elements.back()->resultSize;
  return r;
}

// A constant list node: count values of `size` bytes (0: strings back to back).
DSExprNode* List(VmProgram& p, uint16_t type, const std::string& bytes, uint16_t size,
                 uint16_t count) {
  auto* n = p.Constant(type, bytes.data(), bytes.size(), static_cast<uint16_t>(bytes.size()));
  n->resultNull = 0;  // a list has no null flag
  n->elementSize = size;
  // Taken as given and not checked against the bytes, so a case can claim 9 int32 values over 8
  // bytes.
  n->elementCount = count;
  return n;
}

// Gives the values' memory image in the machine's byte order. Callers spell out T because it sets
// the width: Bytes<int16_t>({1, 7, 9}) is 6 bytes.
template <typename T>
std::string Bytes(std::initializer_list<T> values) {
  std::string out;
  for (T v : values) out.append(reinterpret_cast<const char*>(&v), sizeof v);
  return out;
}
}  // namespace

TEST(ExprValues, InWithAnElementChain) {
  struct Case {
    const char* name;
    std::function<DSExprNode*(VmProgram&)> run;
    uint16_t want;
  } cases[] = {
      {"an int32 among the elements",
       [](VmProgram& p) { return InChain(p, p.Int32(5), {p.Int32(3), p.Int32(5)}); }, 1},
      {"none matches",
       [](VmProgram& p) { return InChain(p, p.Int32(4), {p.Int32(3), p.Int32(5)}); }, 0},
      {"strings with letter case",
       [](VmProgram& p) {
         auto* r = InChain(p, p.Text("abc"), {p.Text("ABC")});
         r->caseInsensitive = 1;  // IN ignores the expression's case flag
         return r;
       },
       0},
      {"strings by collation", [](VmProgram& p) { return InChain(p, p.Text("abc"), {p.Text("x"), p.Text("abc")}); }, 1},
      {"decimals of equal amount and other precision",
       [](VmProgram& p) {
         // Both amounts are 1.5, written with different digits, so the match has to come from the
         // amounts.
         const BcdBytes a = Bcd("1.50"), b = Bcd("001.5");
         return InChain(p, p.Constant(fldBCD, a.data(), 34, 34), {p.Constant(fldBCD, b.data(), 34, 34)});
       },
       1},
      {"bytes alike in size and bytes, as a chain of them gives no element size",
       [](VmProgram& p) {
         auto* r = InChain(p, p.Constant(fldBYTES, "ab\0c", 4, 4),
                           {p.Constant(fldBYTES, "ab\0d", 4, 4), p.Constant(fldBYTES, "ab\0c", 4, 4)});
         r->elementSize = 0;
         return r;
       },
       1},
      {"bytes of another size",
       [](VmProgram& p) {
         // The operand is a prefix of the element; 2 bytes against 3 must not count as equal.
         auto* r = InChain(p, p.Constant(fldBYTES, "ab", 2, 2), {p.Constant(fldBYTES, "abc", 3, 3)});
         r->elementSize = 0;
         return r;
       },
       0},
      {"the elements' null flags are not consulted",
       [](VmProgram& p) { return InChain(p, p.Int32(5), {p.Int32(5, true)}); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmProgram p;
    auto* r = c.run(p);
    p.Run();
    EXPECT_EQ(ValueOf<uint16_t>(r), c.want);
    EXPECT_FALSE(IsNull(r));
  }
  // Here the result itself is null: 5 against 5 would match if the operand's null flag were
  // ignored.
  VmProgram p;
  auto* r = InChain(p, p.Int32(5, true), {p.Int32(5)});
  EXPECT_EQ(p.Run(), 0);  // a null operand makes IN null
  EXPECT_TRUE(IsNull(r));
}

TEST(ExprValues, InWithAConstantList) {
  struct Case {
    const char* name;
    uint16_t type;
    std::string a;  // operand 1's bytes
    std::string list;
    // The count is only an upper limit: with 8 bytes, size 4 and count 9, elements start at 0 and
    // 4 and the list ends before a third, so 3 is not found. In the last case 0x0201 is 01 02 00
    // 00 in little-endian memory, the list holds only 01 02, and those two bytes decide the match.
    uint16_t elementSize, count;
    uint16_t want;
  } cases[] = {
      {"int16 found", fldINT16, Bytes<int16_t>({7}), Bytes<int16_t>({1, 7, 9}), 2, 3, 1},
      {"int16 not found", fldINT16, Bytes<int16_t>({8}), Bytes<int16_t>({1, 7, 9}), 2, 3, 0},
      {"strings back to back", fldZSTRING, std::string("bb\0", 3), std::string("a\0bb\0ccc\0", 9), 0, 3, 1},
      {"no string read past the list", fldZSTRING, std::string("zz\0", 3), std::string("a\0bb", 4), 0, 5, 0},
      {"a count beyond the bytes stops at them", fldINT32, Bytes<int32_t>({3}), Bytes<int32_t>({1, 2}), 4, 9, 0},
      {"an element cut at the list's end compares what is there", fldINT32, Bytes<int32_t>({0x0201}),
       std::string("\x01\x02", 2), 4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmProgram p;
    auto* a = p.Constant(c.type, c.a.data(), c.a.size(), static_cast<uint16_t>(c.a.size()));
    auto* r = p.Test(OP_IN, a, List(p, c.type, c.list, c.elementSize, c.count));
    p.Run();
    EXPECT_EQ(ValueOf<uint16_t>(r), c.want);
  }
}

TEST(ExprValues, AssignFillsTheTargetsLength) {
  struct Case {
    const char* name;
    uint16_t type;
    std::string value;  // operand 1's bytes, as its buffer holds them
    // Length of the result buffer, whatever the value's own length. Size 4 cuts "abcdef" to three
    // letters and a terminator; for the wide string, size 6 leaves 4 bytes after the 2-byte count,
    // so the stored count drops from 6 to 4.
    uint16_t resultSize;
    std::string want;  // the whole result buffer
  } cases[] = {
      {"a shorter value is zero-padded", fldINT16, std::string("\x05\x00", 2), 4, std::string("\x05\0\0\0", 4)},
      {"a string is cut and terminated", fldZSTRING, std::string("abcdef\0", 7), 4, std::string("abc\0", 4)},
      {"bytes after a string's end are not copied", fldZSTRING, std::string("ab\0zz", 5), 5,
       std::string("ab\0\0\0", 5)},
      {"a wide count stays within the bytes copied", fldUNICODE, std::string("\x06\0a\0b\0c\0", 8), 6,
       std::string("\x04\0a\0b\0", 6)},
      {"bytes copied as they are", fldBYTES, std::string("\x01\x00\x02", 3), 3, std::string("\x01\x00\x02", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmProgram p;
    auto* value = p.Constant(c.type, c.value.data(), c.value.size(), static_cast<uint16_t>(c.value.size()));
    auto* r = p.Op(OP_ASSIGN, c.type, c.resultSize, value, p.Value(c.type, int16_t{0}, true));
    // Fills the buffer with a byte that no wanted result contains, so a byte the assign leaves
    // untouched shows up in the full comparison. This has to happen before Run.
    std::memset(r->ownBuffer, 0xEE, c.resultSize);
    p.Run();
    EXPECT_FALSE(IsNull(r));  // a null target does not make the assign null
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r->ownBuffer), c.resultSize), c.want);
  }
}

TEST(ExprValues, NullTestsReadTheFlagByte) {
  std::vector<uint8_t> rec = {1, 2, BLANKSTATE_VALUE, BLANKSTATE_BLANK, BLANKSTATE_UNCHANGED};
  struct Case {
    // Offsets 2 to 4 pick one of the record's three state bytes; 0 is where the int16 value itself
    // starts.
    uint16_t blank;  // offset of the field's BlankState
    uint16_t isNull;
  } cases[] = {{2, 0}, {3, 1}, {4, 1}, {0, 0} /* no null flag */};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blank);
    VmProgram p;
    p.record = rec.data();
    auto* f = p.Field(fldINT16, 0, 2, c.blank);
    auto* isNull = p.Test(OP_ISNULL, f);
    auto* isNotNull = p.Test(OP_ISNOTNULL, f);
    p.Run();
    EXPECT_EQ(ValueOf<uint16_t>(isNull), c.isNull);
    EXPECT_FALSE(IsNull(isNull));
    EXPECT_EQ(ValueOf<uint16_t>(isNotNull), 1 - c.isNull);
    // For a null field IS NOT NULL yields 0 and is itself null, while IS NULL yields 1 and is not
    // null, so the two are not plain negations of each other.
    EXPECT_EQ(IsNull(isNotNull), c.isNull == 1);
  }
}
