// Compiled programs run by the machine on a dataset's records: filters and
// default values through the flat functions, as the dataset calls them.
#include <gtest/gtest.h>

#include <functional>

#include "engine/expr/expr.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/store_fixture.h"
#include "tests/expr/expr_builder.h"

using exprtest::ExprProgram;

namespace {
// Builds expression blocks, compiles them against a small dataset and evaluates them on one
// record, for filters and for default values. The enumerators number the fields from 1 in the
// order SetUp defines them, and a field number less 1 indexes the dataset's descriptors, so both
// lists must change together. Row fills the record, Evaluate takes a block from creation to
// destruction, and Default wraps a value in an assignment to its field. A filter gives its answer
// as the return value; a default value is left in result and resultIsNull.
enum Field : uint32_t { kName = 1, kAmount, kPrice, kDecimal, kWhole, kSmall, kDay, kUnsigned, kUnsigned16, kNote, kWide };

// The dataset supplies the layout and the blob store; record is a single buffer outside its rows,
// written through WriteBufferField. googletest makes a new fixture for each test, but the cases
// inside a test share it, so a case sees the record and result left by the one before unless it
// writes them again.
class ProgramsOnRecords : public testing::Test {
 protected:
  void SetUp() override {
    // The order must match the enumerators above. Z is a decimal of precision 0, which the default
    // value tests expect to hold one digit.
    ASSERT_EQ(base.Define({Fld("NAME", fldZSTRING, 10), Fld("AMOUNT", fldINT32), Fld("PRICE", fldFLOAT),
                           Fld("D", fldBCD, 5, 2), Fld("Z", fldBCD, 0, 0), Fld("SMALL", fldINT16),
                           Fld("DAY", fldDATE), Fld("U", fldUINT32), Fld("U16", fldUINT16),
                           Fld("NOTE", fldBLOB, 0, 0, fldstMEMO), Fld("W", fldUNICODE, 10)}),
              0);
    record.assign(static_cast<size_t>(base.Info().recordSize), 0);
    const char note[] = "called back on Tuesday";
    // The length leaves out the terminator, so the blob holds just the text. Row never writes NOTE
    // or W, so the values set here serve the whole test.
    ASSERT_EQ(base->WriteBufferBlob(record.data(), kNote, 0, note, sizeof note - 1), 0);
    // "ab" as a wide text, with stale units after its count.
    const uint8_t wide[22] = {4, 0, 'a', 0, 'b', 0, 'z', 0, 'z', 0};
    // The count is 4 bytes, two units, "ab"; 22 bytes are the count plus ten units. The z units
    // behind it must stay unseen: W must not match "abz" in the IN cases.
    ASSERT_EQ(base->WriteBufferField(record.data(), kWide, wide), 0);
  }

  // Fills the record: every field given a value.
  void Row(const char* name, int32_t amount, double price, const char* decimal) {
    // One byte more than strncpy may copy, and zeroed, so even a name of ten characters or longer
    // ends with a terminator.
    char text[11] = {};
    std::strncpy(text, name, 10);
    ASSERT_EQ(base->WriteBufferField(record.data(), kName, text), 0);
    ASSERT_EQ(base->WriteBufferField(record.data(), kAmount, &amount), 0);
    ASSERT_EQ(base->WriteBufferField(record.data(), kPrice, &price), 0);
    const BcdBytes d = Bcd(decimal);
    ASSERT_EQ(base->WriteBufferField(record.data(), kDecimal, d.data()), 0);
    const int32_t day = 738886;
    ASSERT_EQ(base->WriteBufferField(record.data(), kDay, &day), 0);
    // With all bits set the value reads as -1 when taken as signed, which is what the filters U <
    // 0 and U16 = -1 rely on.
    const uint32_t high = 0xFFFFFFFF;
    ASSERT_EQ(base->WriteBufferField(record.data(), kUnsigned, &high), 0);
    const uint16_t high16 = 0xFFFF;
    ASSERT_EQ(base->WriteBufferField(record.data(), kUnsigned16, &high16), 0);
  }

  // Compiles the block of the kind, evaluates it once on the record.
  int32_t Evaluate(uint32_t kind, const std::vector<uint8_t>& block) {
    DSRecordExpr* e = nullptr;
    // EXPECT rather than ASSERT, because a googletest ASSERT needs a function returning void; the
    // null check below does the stopping.
    EXPECT_EQ(DSExprCreate(kind, block.data(), block.size(), nullptr, &e, nullptr, base.get()), 0);
    if (!e) return -1;
    const int32_t answer = DSExprEvaluate(e, record.data(), base.get());
    // A default value holds its field's whole length.
    const void* value = DSExprResultValue(e);
    resultIsNull = value == nullptr;
    // A null default leaves the old bytes in result, so callers have to look at resultIsNull
    // first. Filters update resultIsNull but never copy a value.
    if (kind == kExprKindDefault && value) {
      const FieldDescriptor& f = base->fields[e->fieldNo - 1];
      result.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + f.length);
    }
    DSExprDestroy(e);
    return answer;
  }

  // The default value of one field: the value node assigned to it.
  template <typename MakeValue>
  void Default(uint32_t fieldNo, const char* fieldName, MakeValue value) {
    ExprProgram p;
    // The value is built in the same program as the assignment, because a node has meaning within
    // the program that made it.
    const auto root = p.Assign(value(p), p.Field(fieldName));
    Evaluate(kExprKindDefault, ExprProgram::WithHeader("", fieldNo, 0, p.Build(root)));
  }

  DatasetRef base;
  std::vector<uint8_t> record;
  std::vector<uint8_t> result;
  bool resultIsNull = false;
};
}  // namespace

TEST_F(ProgramsOnRecords, FiltersHoldOnTheRecordsTheyDescribe) {
  using exprtest::opAnd;
  using exprtest::opEq;
  using exprtest::opGt;
  using exprtest::opLike;
  struct Case {
    const char* name;
    const char* rowName;
    int32_t amount;
    const char* decimal;
    // A function rather than a finished node: the program is created inside the loop, and the
    // nodes must be added to that one.
    std::function<ExprProgram::Node(ExprProgram&)> filter;
    int32_t want;
  } cases[] = {
      {"comparison and LIKE", "Smith", 20, "1.00",
       [](ExprProgram& p) {
         // For "Smith" and 20 both sides hold, so AND gives 1; the next case changes just the
         // name, and the LIKE alone turns the answer to 0.
         return p.Binary(opAnd, p.Binary(opGt, p.Field("AMOUNT"), p.Float(10)),
                         p.Binary(opLike, p.Field("NAME"), p.String("Sm%")));
       },
       1},
      {"the LIKE fails", "Jones", 20, "1.00",
       [](ExprProgram& p) {
         return p.Binary(opAnd, p.Binary(opGt, p.Field("AMOUNT"), p.Float(10)),
                         p.Binary(opLike, p.Field("NAME"), p.String("Sm%")));
       },
       0},
      {"a partial comparison without case", "Smith", 0, "1.00",
       [](ExprProgram& p) { return p.Compare(opEq, 1, 3, p.Field("NAME"), p.String("smi")); }, 1},
      {"a decimal field against a number", "x", 0, "123.45",
       [](ExprProgram& p) { return p.Binary(opEq, p.Field("D"), p.Float(123.45)); }, 1},
      {"Date of a date field is that date", "x", 0, "1.00",
       [](ExprProgram& p) { return p.Binary(opEq, p.Function("Date", {p.Field("DAY")}), p.Field("DAY")); },
       1},
      {"a memo LIKE reads the blob", "x", 0, "1.00",
       [](ExprProgram& p) { return p.Binary(opLike, p.Field("NOTE"), p.String("%back on%")); }, 1},
      {"a memo LIKE that fails", "x", 0, "1.00",
       [](ExprProgram& p) { return p.Binary(opLike, p.Field("NOTE"), p.String("back%")); }, 0},
      {"a wide field IN texts, by its count and units", "x", 0, "1.00",
       [](ExprProgram& p) { return p.In(p.Field("W"), {p.String("x"), p.String("ab")}); }, 1},
      {"a wide field IN texts it does not hold", "x", 0, "1.00",
       [](ExprProgram& p) { return p.In(p.Field("W"), {p.String("abz"), p.String("a")}); }, 0},
      // Elements no promotion brings to the left side's type still compile:
      // each is tested as its own type, on the left side's bytes within
      // their size (65 is the text "A" in its bytes).
      {"a number IN texts", "x", 65, "1.00",
       [](ExprProgram& p) { return p.In(p.Field("AMOUNT"), {p.String("B"), p.String("A")}); }, 1},
      {"a text IN numbers", "x", 0, "1.00",
       [](ExprProgram& p) { return p.In(p.Field("NAME"), {p.Int32(0x78), p.Int32(5)}); }, 1},
      {"a text IN numbers it does not hold", "xy", 0, "1.00",
       [](ExprProgram& p) { return p.In(p.Field("NAME"), {p.Int32(0x78), p.Int32(5)}); }, 0},
      {"an IN with an empty list (a link of 0) matches nothing", "x", 0, "1.00",
       [](ExprProgram& p) {
         // Built with Raw so that the list operand can be written as a plain 0 in place of a link
         // to a first element.
         return p.Raw(exprtest::kClassBinary, exprtest::opIn,
                      {ExprProgram::Operand::Link(p.Field("AMOUNT")), ExprProgram::Operand::Value(0)});
       },
       0},
      {"NOT of it holds", "x", 0, "1.00",
       [](ExprProgram& p) {
         // The empty IN has to answer a real 0, which NOT turns into 1.
         return p.Not(p.Raw(exprtest::kClassBinary, exprtest::opIn,
                            {ExprProgram::Operand::Link(p.Field("AMOUNT")), ExprProgram::Operand::Value(0)}));
       },
       1},
      {"an unsigned field reads signed, as it always has", "x", 0, "1.00",
       [](ExprProgram& p) { return p.Binary(exprtest::opLt, p.Field("U"), p.Int32(0)); }, 1},
      {"a uint16 field likewise", "x", 0, "1.00",
       [](ExprProgram& p) { return p.Binary(opEq, p.Field("U16"), p.Int16(-1)); }, 1},
      {"0.1 + 0.2 = 0.3", "x", 0, "1.00",
       [](ExprProgram& p) {
         // The sum is about 5.6e-17 away from 0.3, so this holds through the tolerance of float
         // equality.
         return p.Binary(opEq, p.Binary(exprtest::opAdd, p.Float(0.1), p.Float(0.2)), p.Float(0.3));
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mixed-type IN cases depend on these bytes, lowest first: amount 65 is 41 00 00 00, the
    // text "A". The name "x" read as an int32 is 0x78, but "xy" is 0x7978 and matches neither
    // number.
    Row(c.rowName, c.amount, 1.0, c.decimal);
    ExprProgram p;
    EXPECT_EQ(Evaluate(kExprKindFilter, p.Build(c.filter(p))), c.want);
  }
}

TEST_F(ProgramsOnRecords, DefaultValuesFitTheirField) {
  // The 7.25 in D is the source for the case that assigns D to Z: its places are cut and one
  // digit, 7, remains.
  Row("x", 0, 1.0, "7.25");
  struct Case {
    const char* name;
    uint32_t fieldNo;
    const char* fieldName;
    std::function<ExprProgram::Node(ExprProgram&)> value;
    // A text here selects the decimal comparison; otherwise number is compared. It shows the
    // stored form: 12.5 in decimal(5,2) is "012.50", and -0.0040 is cut to "000.00" without a
    // sign.
    const char* decimal;  // the decimal result as text, or null
    int64_t number;       // an integer result
    bool null;
  } cases[] = {
      {"a float into decimal(5,2)", kDecimal, "D", [](ExprProgram& p) { return p.Float(12.5); }, "012.50", 0, false},
      {"a float too large for decimal(5,2)", kDecimal, "D", [](ExprProgram& p) { return p.Float(1234); }, nullptr, 0, true},
      {"a decimal field into a field of precision 0", kWhole, "Z", [](ExprProgram& p) { return p.Field("D"); }, "7", 0, false},
      {"a float into it", kWhole, "Z", [](ExprProgram& p) { return p.Float(7); }, "7", 0, false},
      {"more than its one digit", kWhole, "Z", [](ExprProgram& p) { return p.Float(12); }, nullptr, 0, true},
      {"a negative value cut to zero", kDecimal, "D",
       [](ExprProgram& p) { return p.Bcd(6, 4, "000040", true); }, "000.00", 0, false},
      {"an int32 into an int16 field", kSmall, "SMALL", [](ExprProgram& p) { return p.Int32(-123); }, nullptr, -123, false},
      {"one the int16 field cannot hold", kSmall, "SMALL", [](ExprProgram& p) { return p.Int32(40000); }, nullptr, 0, true},
      {"a float it cannot hold", kSmall, "SMALL", [](ExprProgram& p) { return p.Float(-40000); }, nullptr, 0, true},
      {"an int16 into an int32 field", kAmount, "AMOUNT", [](ExprProgram& p) { return p.Int16(-5); }, nullptr, -5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Default(c.fieldNo, c.fieldName, c.value);
    // Must come before the reads below: after a null default, result still holds the previous
    // case's bytes, or none at all.
    ASSERT_EQ(resultIsNull, c.null);
    if (c.null) continue;
    if (c.decimal) {
      EXPECT_EQ(BcdText(result.data()), c.decimal);
    } else if (c.fieldNo == kSmall) {
      // The SMALL result is 2 bytes long, so a 4-byte load would run past the vector.
      EXPECT_EQ(LoadUnaligned<int16_t>(result.data()), c.number);
    } else {
      EXPECT_EQ(LoadUnaligned<int32_t>(result.data()), c.number);
    }
  }
}

TEST_F(ProgramsOnRecords, AStringDefaultIsCutAndPaddedToTheField) {
  Row("x", 0, 1.0, "1.00");
  Default(kName, "NAME", [](ExprProgram& p) { return p.String("abcdefghijklmno"); });
  ASSERT_FALSE(resultIsNull);
  // The length 11 brings the terminator into the comparison: ten characters of text, then one zero
  // byte.
  EXPECT_EQ(std::string(result.begin(), result.end()), std::string("abcdefghij\0", 11));
  // The shorter text must fill the other nine bytes with zeros. If this default came out null,
  // result would still hold "abcdefghij" and the comparison would fail.
  Default(kName, "NAME", [](ExprProgram& p) { return p.String("ab"); });
  EXPECT_EQ(std::string(result.begin(), result.end()), std::string("ab\0\0\0\0\0\0\0\0\0", 11));
}
