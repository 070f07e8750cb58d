// String and wide-string handlers.
#include <gtest/gtest.h>

#include "engine/core/fldobj.h"
#include "platform/nls.h"
#include "tests/core/dataset_fixture.h"
#include "tests/expr/exprvm_fixture.h"

namespace {
// Runs the string and wide-string instructions on constants and on record fields and checks
// comparisons, joined, cut, trimmed and recased texts, and widening. A Compare gives the opcode,
// both texts and the options; RunCompare puts the options on the node before running, and takes
// the operands separately so that fields can stand in for constants. Run1 covers instructions with
// one operand. The wide tests also swap the comparison function, which is shared by the whole
// process and must be put back.
struct Compare {
  int32_t opcode;
  std::string a, b;
  int32_t caseInsensitive = 0;
  uint16_t partial = 0;
  int32_t leftIsField = 1;
  uint16_t want;
};

// The texts in c are not read here; a and b must already belong to p. The options have to be set
// between adding the instruction and running it. The 0 or 1 returned is the value as written,
// without regard to the null flag.
uint16_t RunCompare(VmProgram& p, const Compare& c, DSExprNode* a, DSExprNode* b) {
  auto* r = p.Test(c.opcode, a, b);
  r->caseInsensitive = c.caseInsensitive;
  r->partialLength = c.partial;
  r->leftIsField = c.leftIsField;
  p.Run();
  return ValueOf<uint16_t>(r);
}

// A resultSize of 0 means as large as the source, enough when the text does not grow. The text is
// returned as a string of its own, since the program ends with the call.
std::string Run1(int32_t opcode, const std::string& a, uint16_t resultSize = 0) {
  VmProgram p;
  auto* source = p.Text(a);
  auto* r = p.Op(opcode, fldZSTRING, resultSize ? resultSize : source->resultSize, source);
  p.Run();
  return TextOf(r);
}
}  // namespace

TEST(ExprStrings, Comparisons) {
  // The two "Smith" <> "Smi" cases differ in leftIsField alone. With 1 the left text is cut to
  // "Smi" and the texts are equal, giving 0; with 0 "Smith" stays whole and they differ, giving 1.
  const Compare cases[] = {
      {OP_STR_EQ, "abc", "abc", 0, 0, 1, 1},
      {OP_STR_EQ, "abc", "ABC", 0, 0, 1, 0},
      {OP_STR_EQ, "abc", "ABC", 1, 0, 1, 1},
      {OP_STR_EQ, "Smith", "Smi", 0, 3, 1, 1},   // first three characters
      {OP_STR_EQ, "Sm", "Smi", 0, 3, 1, 0},      // a shorter text takes part whole
      {OP_STR_NE, "Smith", "Smi", 0, 3, 1, 0},   // the field (left) is cut
      {OP_STR_NE, "Smith", "Smi", 0, 3, 0, 1},   // the field is the right side
      {OP_STR_NE, "abc", "abd", 0, 0, 1, 1},
      {OP_STR_LT, "a", "B", 0, 0, 1, 1},         // by collation, not bytes
      {OP_STR_LT, "b", "b", 0, 0, 1, 0},
      {OP_STR_LE, "b", "b", 0, 0, 1, 1},
      {OP_STR_GT, "\xE6", "z", 0, 0, 1, 1},      // Cyrillic after Latin
      {OP_STR_GE, "a", "b", 0, 0, 1, 0},
      {OP_STR_LT, "Smith", "Smi", 0, 3, 1, 0},   // ordering ignores partial length
  };
  for (const Compare& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " '" << c.a << "' '" << c.b
                                    << "' case " << c.caseInsensitive << " partial " << c.partial);
    VmProgram p;
    // Order depends on the locale: "a" sorts before "B" although its byte, 0x61, is above 0x42,
    // and 0xE6 is a Cyrillic letter.
    p.code.locale = kLocaleRussian;
    EXPECT_EQ(RunCompare(p, c, p.Text(c.a), p.Text(c.b)), c.want);
  }
}

TEST(ExprStrings, FixedCharFieldsIgnoreTrailingBlanksInEquality) {
  struct Case {
    int32_t subtype;
    const char* field;
    const char* constant;
    int32_t opcode;
    uint16_t want;
  } cases[] = {
      {fldstFIXED, "ab  ", "ab", OP_STR_EQ, 1},
      {fldstFIXED, "   ", "", OP_STR_EQ, 0},  // nothing left to compare: whole texts
      {fldstFIXED, "ab  ", "abc", OP_STR_EQ, 0},
      {fldstFIXED, "ab  ", "ab", OP_STR_NE, 1},  // <> has no such rule
      {0, "ab  ", "ab", OP_STR_EQ, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.subtype << " '" << c.field << "' '" << c.constant << "'");
    DatasetRef base;
    // The fixed subtype is known to the dataset's field, not to the operand node, so the program
    // needs this dataset as its base.
    ASSERT_EQ(base.Define({Fld("F", fldZSTRING, 4, 0, c.subtype)}), 0);
    // Four characters, a terminator and the BlankState at offset 5, which matches the size 5 and
    // blank offset 5 given to the field operand below.
    std::vector<uint8_t> rec(6, 0);
    std::memcpy(rec.data(), c.field, std::strlen(c.field));
    rec[5] = BLANKSTATE_VALUE;
    VmProgram p;
    p.code.base = base.get();
    p.record = rec.data();
    // The two empty texts and the last 0 only fill the struct: RunCompare takes the operands as
    // nodes and never reads the wanted value.
    EXPECT_EQ(RunCompare(p, {c.opcode, "", "", 0, 0, 1, 0}, p.Field(fldZSTRING, 0, 5, 5), p.Text(c.constant)),
              c.want);
  }
}

TEST(ExprStrings, AFieldWithoutTerminatorEndsAtItsSize) {
  // A string field of 4 bytes filled to the brim, then its BlankState byte:
  // nothing may read past the 5 bytes (ASan watches the exact buffer).
  std::vector<uint8_t> rec = {'a', 'b', 'c', 'd', BLANKSTATE_VALUE};
  VmProgram p;
  p.record = rec.data();
  // Size 4 leaves no room for a terminator, so the size alone ends the text; the BlankState
  // follows directly at offset 4.
  auto* f = p.Field(fldZSTRING, 0, 4, 4);
  auto* eq = p.Test(OP_STR_EQ, f, p.Text("abcd"));
  auto* joined = p.Op(OP_STR_CONCAT, fldZSTRING, 9, f, p.Text("ef"));
  auto* upper = p.Op(OP_STR_UPPER, fldZSTRING, 4, f);
  // Four characters need 10 bytes: a 2-byte count and four 2-byte units. The count checked below
  // is in bytes, so it is 8.
  auto* wide = p.Op(OP_STR_TO_WIDE, fldUNICODE, 10, f);
  auto* sub = p.Op(OP_STR_SUBSTRING2, fldZSTRING, 4, f, p.Float(3));
  p.Run();
  EXPECT_EQ(ValueOf<uint16_t>(eq), 1);
  EXPECT_EQ(TextOf(joined), "abcdef");
  // The four letters fill the result completely, so the length is given rather than searching for
  // a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(upper->ownBuffer), 4), "ABCD");
  EXPECT_EQ(ValueOf<uint16_t>(wide), 8);
  EXPECT_EQ(TextOf(sub), "cd");
}

TEST(ExprStrings, TextsMadeFromTexts) {
  VmProgram p;
  auto* joined = p.Op(OP_STR_CONCAT, fldZSTRING, 9, p.Text("ab"), p.Text("cd"));
  auto* cut = p.Op(OP_STR_CONCAT, fldZSTRING, 4, p.Text("ab"), p.Text("cd"));
  // A null operand adds no characters, but the other text is still copied, so the result is null
  // and yet holds a value. Both sides are tested, since either one must set the flag.
  auto* nullLeft = p.Op(OP_STR_CONCAT, fldZSTRING, 9, p.Text("ab", true), p.Text("cd"));
  auto* nullRight = p.Op(OP_STR_CONCAT, fldZSTRING, 9, p.Text("ab"), p.Text("cd", true));
  p.Run();
  EXPECT_EQ(TextOf(joined), "abcd");
  EXPECT_EQ(TextOf(cut), "abc");  // resultSize - 1 characters
  EXPECT_TRUE(IsNull(nullLeft));
  EXPECT_EQ(TextOf(nullLeft), "cd");
  EXPECT_TRUE(IsNull(nullRight));
  EXPECT_EQ(TextOf(nullRight), "ab");

  EXPECT_EQ(Run1(OP_STR_UPPER, "ab\xE6z"), "AB\xC6Z");  // Cyrillic zhe too
  EXPECT_EQ(Run1(OP_STR_LOWER, "AB\xC6Z"), "ab\xE6z");
}

TEST(ExprStrings, Substring) {
  struct Case {
    std::string text;
    // Positions count from 1, so "abcdef" from 2 for 3 gives "bcd". Fractions are dropped: 2.9 and
    // 2.9 act as 2 and 2 and give "bc".
    double start;
    double count;  // < 0: the two-argument form
    std::string want;
  } cases[] = {
      {"abcdef", 2, 3, "bcd"},  {"abc", 0, 2, ""},    {"abc", 4, -1, ""},
      {"abc", 4, 1, ""},        {"abc", 3, -1, "c"},  {"abcdef", 2.9, 2.9, "bc"},
      {"abc", 2, 10, "bc"},     {"abc", -1, 2, ""},   // -1 taken as 65535
      {"abc", 1e300, 2, ""},    {"abc", 1, 1e300, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.start << " " << c.count);
    VmProgram p;
    auto* text = p.Text(c.text);
    // The result is as large as the source, so a short answer comes from the positions and not
    // from a lack of room.
    auto* r = c.count < 0
                  ? p.Op(OP_STR_SUBSTRING2, fldZSTRING, text->resultSize, text, p.Float(c.start))
                  : p.Op(OP_STR_SUBSTRING3, fldZSTRING, text->resultSize, text, p.Float(c.start),
                         p.Float(c.count));
    p.Run();
    EXPECT_FALSE(IsNull(r));
    EXPECT_EQ(TextOf(r), c.want);
  }
  VmProgram p;
  auto* r = p.Op(OP_STR_SUBSTRING3, fldZSTRING, 8, p.Text("abcdef"), p.Float(2), p.Float(3, true));
  // Copies the terminator as well, so that TextOf can read "old" back after the run.
  std::memcpy(r->ownBuffer, "old", 4);
  p.Run();
  EXPECT_TRUE(IsNull(r));  // a null length: null, and no value written
  EXPECT_EQ(TextOf(r), "old");
}

TEST(ExprStrings, Trims) {
  struct Case {
    int32_t opcode;
    std::string text;
    const char* fill;  // nullptr: no second argument
    std::string want;
  } cases[] = {
      {OP_STR_TRIM, "  ab  ", nullptr, "ab"},
      {OP_STR_TRIMLEFT, "  ab  ", nullptr, "ab  "},
      {OP_STR_TRIMRIGHT, "  ab  ", nullptr, "  ab"},
      {OP_STR_TRIM, "xxabxx", "x", "ab"},
      {OP_STR_TRIM, "xxabxx", "xy", "ab"},  // the first character fills
      {OP_STR_TRIM, "  ab  ", "", "  ab  "},  // an empty fill removes nothing
      {OP_STR_TRIM, "    ", nullptr, ""},
      {OP_STR_TRIMLEFT, "    ", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opcode << " '" << c.text << "'");
    VmProgram p;
    auto* text = p.Text(c.text);
    // No fill operand means blanks are removed, which differs from an empty fill text: "  ab  "
    // becomes "ab" without one and stays whole with "".
    auto* r = p.Op(c.opcode, fldZSTRING, text->resultSize, text, c.fill ? p.Text(c.fill) : nullptr);
    p.Run();
    EXPECT_EQ(TextOf(r), c.want);
  }
}

TEST(ExprStrings, WideStrings) {
  VmProgram widen;
  auto* w = widen.Op(OP_STR_TO_WIDE, fldUNICODE, 10, widen.Text("a\xE6"));
  widen.Run();
  // Byte for byte, no code page: the Cyrillic byte becomes U+00E6.
  const uint8_t wantWide[] = {4, 0, 'a', 0, 0xE6, 0};
  // Six bytes are compared: the count 4, then two units with the low byte first. The rest of the
  // 10-byte result is not looked at.
  EXPECT_EQ(std::memcmp(w->ownBuffer, wantWide, sizeof wantWide), 0);

  struct Case {
    bool bound;
    int32_t opcode;
    std::string a, b;
    int32_t caseInsensitive;
    uint16_t partial;
    uint16_t want;
  } cases[] = {
      {true, OP_WIDE_EQ, "abc", "abc", 0, 0, 1},
      {true, OP_WIDE_EQ, "abc", "ABC", 1, 0, 1},
      {true, OP_WIDE_EQ, "abc", "abd", 0, 2, 1},  // first two units
      {true, OP_WIDE_LT, "a", "B", 0, 0, 1},      // collation
      {true, OP_WIDE_GE, "b", "a", 0, 0, 1},
      {false, OP_WIDE_EQ, "abc", "ABC", 1, 0, 0},  // bytes: case counts
      {false, OP_WIDE_EQ, "abc", "abd", 0, 2, 0},  // and partial length is ignored
      {false, OP_WIDE_LT, "B", "a", 0, 0, 1},
      {false, OP_WIDE_LT, "ab", "abc", 0, 0, 1},   // the shorter first on a tie
      {false, OP_WIDE_GT, "abc", "ab", 0, 0, 1},
      {false, OP_WIDE_NE, "ab", "ab", 0, 0, 0},
      {false, OP_WIDE_LE, "ab", "ab", 0, 0, 1},
  };
  // Installs a function just to learn which one was there; the loop replaces it for each case. The
  // checks inside are EXPECTs, so a failed one still reaches the call that restores it.
  const WideCompareFunction saved = SetWideCompareForTest(CompareStringW);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bound << " " << c.opcode << " " << c.a << " " << c.b);
    // Without a function the comparison falls back to the bytes: "B" is then below "a", as 0x42 is
    // below 0x61, whereas collation puts "a" before "B".
    SetWideCompareForTest(c.bound ? CompareStringW : nullptr);
    VmProgram p;
    auto* r = p.Test(c.opcode, p.Wide(c.a), p.Wide(c.b));
    r->caseInsensitive = c.caseInsensitive;
    r->partialLength = c.partial;
    p.Run();
    EXPECT_EQ(ValueOf<uint16_t>(r), c.want);
  }
  SetWideCompareForTest(saved);
}

TEST(ExprStrings, WideCountIsClampedToTheField) {
  // A wide field of 6 bytes whose count claims 200: only its 4 text bytes count.
  std::vector<uint8_t> rec = {200, 0, 'a', 0, 'b', 0, BLANKSTATE_VALUE};
  // The casts give both list entries the same type, without which the braced list has no element
  // type to deduce.
  for (WideCompareFunction compare : {static_cast<WideCompareFunction>(CompareStringW),
                                      static_cast<WideCompareFunction>(nullptr)}) {
    const WideCompareFunction saved = SetWideCompareForTest(compare);
    VmProgram p;
    p.record = rec.data();
    // The field has 6 bytes, 2 of them the count, so 200 is brought down to 4: two units, equal to
    // "ab". Taking 200 as it stands would read far past the 7-byte record.
    auto* r = p.Test(OP_WIDE_EQ, p.Field(fldUNICODE, 0, 6, 6), p.Wide("ab"));
    p.Run();
    EXPECT_EQ(ValueOf<uint16_t>(r), 1);
    // Restored within the loop, so that the next pass again saves the function that was there
    // before the test.
    SetWideCompareForTest(saved);
  }
}
