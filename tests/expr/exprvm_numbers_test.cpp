// Number, boolean and bytes handlers and the numeric conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/core/store_fixture.h"
#include "tests/expr/exprvm_fixture.h"

namespace {
// Checks arithmetic, comparison, boolean, bytes and conversion instructions by building small
// programs on constants or one record field, running them once and reading the result node. The
// tables give the wanted number as a double, with NaN standing for a null result, so one helper
// serves floats, integers and booleans. Decimal results are compared as text instead, which shows
// leading zeros, places and sign. The type code, the size and the C++ type used to read a result
// must agree.
constexpr double kNull = std::numeric_limits<double>::quiet_NaN();  // "want null"

// Runs opcode(a, b) on constants of type T and checks the result as R.
template <typename T, typename R>
void ExpectBinary(int32_t opcode, uint16_t type, uint16_t resultType, T a, T b, double want) {
  VmProgram p;
  auto* r = p.Op(opcode, resultType, sizeof(R), p.Value(type, a), p.Value(type, b));
  p.Run();
  // NaN equals nothing, itself included, so the null marker has to be found with isnan. For a null
  // result the value bytes are not checked.
  if (std::isnan(want)) {
    EXPECT_TRUE(IsNull(r));
  } else {
    EXPECT_FALSE(IsNull(r));
    EXPECT_EQ(static_cast<double>(ValueOf<R>(r)), want);
  }
}
}  // namespace

TEST(ExprNumbers, Floats) {
  // The sum is about 5.6e-17 above the double nearest to 0.3. That is inside the tolerance of
  // OP_FLOAT_EQ, while OP_FLOAT_NE sees two different doubles.
  const double sum = 0.1 + 0.2;  // 0.30000000000000004
  struct Case {
    int32_t opcode;
    double a, b, want;
  } cases[] = {
      {OP_FLOAT_ADD, 1.5, 2.25, 3.75},
      {OP_FLOAT_SUB, 1.5, 2.25, -0.75},
      {OP_FLOAT_MUL, 1.5, -2, -3},
      {OP_FLOAT_DIV, 7, 2, 3.5},
      {OP_FLOAT_DIV, 7, 0, kNull},
      {OP_FLOAT_DIV, 0, 0, kNull},
      {OP_FLOAT_NEG, 2.5, 0, -2.5},
      {OP_FLOAT_EQ, sum, 0.3, 1},  // within 1e-15
      {OP_FLOAT_NE, sum, 0.3, 1},  // and not identical: both hold
      {OP_FLOAT_EQ, 0.5, std::nextafter(0.5, 1.0), 1},
      {OP_FLOAT_EQ, 5.0, std::nextafter(5.0, 6.0), 0},  // no neighbour above 4
      {OP_FLOAT_EQ, 1, 1 + 1e-14, 0},
      {OP_FLOAT_NE, 2, 2, 0},
      {OP_FLOAT_LT, 1, 2, 1},
      {OP_FLOAT_LT, 2, 2, 0},
      {OP_FLOAT_LE, 2, 2, 1},
      {OP_FLOAT_GT, 3, 2, 1},
      {OP_FLOAT_GE, 2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " " << c.a << ", " << c.b);
    // The range test needs the six float comparison opcodes to be numbered in one run from EQ to
    // GE. They give a 2-byte boolean; the arithmetic ones give an 8-byte float.
    if (c.opcode >= OP_FLOAT_EQ && c.opcode <= OP_FLOAT_GE)
      ExpectBinary<double, uint16_t>(c.opcode, fldFLOAT, fldBOOL, c.a, c.b, c.want);
    else
      ExpectBinary<double, double>(c.opcode, fldFLOAT, fldFLOAT, c.a, c.b, c.want);
  }
}

TEST(ExprNumbers, Integers) {
  struct Case {
    int32_t opcode;
    int32_t a, b;
    // A double holds any int32 exactly and leaves NaN free to mean null. For example 65536 * 65536
    // is 4294967296, beyond int32, so null is wanted; -7 / 2 is -3 because division cuts toward
    // zero.
    double want;
  } int32Cases[] = {
      {OP_INT32_ADD, 2147483647, 1, kNull},
      {OP_INT32_SUB, -2147483647, 1, kNull},  // -2147483648 is outside the range
      {OP_INT32_ADD, 2147483646, 1, 2147483647},
      {OP_INT32_MUL, 65536, 65536, kNull},
      {OP_INT32_MUL, -3, 7, -21},
      {OP_INT32_DIV, 7, 2, 3},
      {OP_INT32_DIV, -7, 2, -3},
      {OP_INT32_DIV, 7, 0, kNull},
      {OP_INT32_NEG, INT32_MIN, 0, INT32_MIN},  // two's complement
      {OP_INT32_NEG, 5, 0, -5},
      {OP_INT32_EQ, 4, 4, 1},
      {OP_INT32_NE, 4, 4, 0},
      {OP_INT32_LT, -1, 1, 1},  // an unsigned 0xFFFFFFFF reads as -1
      {OP_INT32_LE, 1, 1, 1},
      {OP_INT32_GT, 1, -1, 1},
      {OP_INT32_GE, 0, 1, 0},
  }, int16Cases[] = {
      {OP_INT16_ADD, 32767, 1, kNull},
      {OP_INT16_SUB, -32767, 1, -32768},  // accepted in 16 bits
      {OP_INT16_MUL, 200, 200, kNull},
      {OP_INT16_DIV, -7, 2, -3},
      {OP_INT16_DIV, 1, 0, kNull},
      {OP_INT16_NEG, -32768, 0, -32768},
      {OP_INT16_EQ, -1, -1, 1},
      {OP_INT16_NE, -1, 1, 1},
      {OP_INT16_LT, -1, 1, 1},  // a uint16 65535 reads as -1
      {OP_INT16_LE, 2, 1, 0},
      {OP_INT16_GT, 2, 1, 1},
      {OP_INT16_GE, 1, 1, 1},
  };
  // Picks the boolean result type for comparisons of either width. An opcode placed inside one of
  // these ranges would be read as a 2-byte boolean.
  auto isCompare = [](int32_t op) {
    return (op >= OP_INT32_EQ && op <= OP_INT32_GE) || (op >= OP_INT16_EQ && op <= OP_INT16_GE);
  };
  for (const Case& c : int32Cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " " << c.a << ", " << c.b);
    if (isCompare(c.opcode))
      ExpectBinary<int32_t, uint16_t>(c.opcode, fldINT32, fldBOOL, c.a, c.b, c.want);
    else
      ExpectBinary<int32_t, int32_t>(c.opcode, fldINT32, fldINT32, c.a, c.b, c.want);
  }
  for (const Case& c : int16Cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " " << c.a << ", " << c.b);
    // The table keeps int32 operands for both widths; here they are narrowed so that the constants
    // are 2 bytes wide. The values listed for int16 all fit, so nothing is lost.
    const auto a = static_cast<int16_t>(c.a), b = static_cast<int16_t>(c.b);
    if (isCompare(c.opcode))
      ExpectBinary<int16_t, uint16_t>(c.opcode, fldINT16, fldBOOL, a, b, c.want);
    else
      ExpectBinary<int16_t, int16_t>(c.opcode, fldINT16, fldINT16, a, b, c.want);
  }
}

TEST(ExprNumbers, BooleansAndBytes) {
  struct Case {
    int32_t opcode;
    uint16_t a, b;
    uint16_t want;
  } cases[] = {
      {OP_AND, 1, 0xFFFF, 1}, {OP_AND, 1, 0, 0},       {OP_OR, 0, 0xFFFF, 1},
      {OP_OR, 0, 0, 0},       {OP_NOT, 0xFFFF, 0, 0},  {OP_NOT, 0, 0, 1},
      {OP_BOOL_EQ, 1, 0xFFFF, 0},  // bit patterns, not truth values
      {OP_BOOL_NE, 1, 0xFFFF, 1},  {OP_BOOL_EQ, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " " << c.a << ", " << c.b);
    // Any nonzero operand counts as true for AND, OR and NOT, and their results are plain 0 or 1:
    // 1 AND 0xFFFF gives 1, not a bit mask.
    ExpectBinary<uint16_t, uint16_t>(c.opcode, fldBOOL, fldBOOL, c.a, c.b, c.want);
  }

  struct BytesCase {
    // The strings with a zero byte are built with a length of 4. Without it both would end at "ab"
    // and the pair that differs in its last byte would look equal.
    std::string a, b;
    uint16_t equal;
  } bytes[] = {
      {std::string("ab\0c", 4), std::string("ab\0c", 4), 1},
      {std::string("ab\0c", 4), std::string("ab\0d", 4), 0},  // past a zero byte too
      {"abc", "abcd", 0},                                     // sizes differ
      {"", "", 1},
  };
  for (const BytesCase& c : bytes) {
    // Both opcodes run on the same pair and must give opposite answers, so one wanted value covers
    // them: NE expects 1 - equal.
    for (int32_t opcode : {OP_BYTES_EQ, OP_BYTES_NE}) {
      VmProgram p;
      auto* a = p.Constant(fldBYTES, c.a.data(), c.a.size(), static_cast<uint16_t>(c.a.size()));
      auto* b = p.Constant(fldBYTES, c.b.data(), c.b.size(), static_cast<uint16_t>(c.b.size()));
      auto* r = p.Test(opcode, a, b);
      p.Run();
      EXPECT_EQ(ValueOf<uint16_t>(r), opcode == OP_BYTES_EQ ? c.equal : 1 - c.equal)
          << c.a << " " << c.b << " opcode " << opcode;
    }
  }
}

TEST(ExprNumbers, ConversionsToAndFromFloat) {
  struct Case {
    const char* name;
    int32_t opcode;
    // Truncation comes before the range check: -32768.5 becomes -32768 and fits an int16, while
    // 3e9 stays above 2147483647 and gives null.
    double a;
    uint16_t resultType, resultSize;
    double want;
  } cases[] = {
      {"float to int32 truncates", OP_FLOAT_TO_INT32, -3.9, fldINT32, 4, -3},
      {"int32 range's low end fits", OP_FLOAT_TO_INT32, -2147483648.0, fldINT32, 4, INT32_MIN},
      {"beyond int32 is null", OP_FLOAT_TO_INT32, 3e9, fldINT32, 4, kNull},
      {"not a number is null", OP_FLOAT_TO_INT32, kNull, fldINT32, 4, kNull},
      {"float to int16 truncates", OP_FLOAT_TO_INT16, -32768.5, fldINT16, 2, -32768},
      {"beyond int16 is null", OP_FLOAT_TO_INT16, 40000, fldINT16, 2, kNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmProgram p;
    auto* r = p.Op(c.opcode, c.resultType, c.resultSize, p.Float(c.a));
    p.Run();
    // Stops the test when the null flag is wrong, since the value read below would then mean
    // nothing.
    ASSERT_EQ(IsNull(r), std::isnan(c.want));
    if (std::isnan(c.want)) continue;
    // Reads just as many bytes as the conversion wrote: the int16 cases have a result of 2 bytes,
    // and a 4-byte read would run past it.
    const double got = c.resultType == fldINT32 ? ValueOf<int32_t>(r) : ValueOf<int16_t>(r);
    EXPECT_EQ(got, c.want);
  }

  VmProgram p;
  // Three independent conversions share one program and one run; each result node has its own
  // buffer, so they can be read afterwards in any order.
  auto* i16 = p.Op(OP_INT16_TO_FLOAT, fldFLOAT, 8, p.Int16(-5));
  auto* i32 = p.Op(OP_INT32_TO_FLOAT, fldFLOAT, 8, p.Int32(INT32_MIN));
  const BcdBytes bcd = Bcd("-123.45");
  auto* dec = p.Op(OP_BCD_TO_FLOAT, fldFLOAT, 8, p.Constant(fldBCD, bcd.data(), bcd.size(), 34));
  p.Run();
  EXPECT_EQ(ValueOf<double>(i16), -5);
  EXPECT_EQ(ValueOf<double>(i32), -2147483648.0);
  // -123.45 has no exact binary form, so a few units in the last place are allowed; the two
  // integers above convert exactly.
  EXPECT_DOUBLE_EQ(ValueOf<double>(dec), -123.45);
}

TEST(ExprNumbers, DecimalFieldIsReadWithinItsBytes) {
  // A decimal(5,2) field holds 5 bytes; a stale precision byte of 64 must not
  // lead the conversion past them (ASan watches the exact buffer).
  struct Case {
    const char* name;
    // Precision, then places, then two digits per byte. The first case has digits 12345 with 2
    // places, 123.45. The second claims 64 digits and no places: 12345 followed by 59 zeros,
    // 1.2345e63.
    uint8_t bytes[5];
    double want;
  } cases[] = {
      {"its own value", {5, 2, 0x12, 0x34, 0x50}, 123.45},
      {"a stale precision reads the rest as zeros", {64, 0, 0x12, 0x34, 0x50}, 1.2345e63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Five bytes for the field and a sixth for its BlankState, which keeps the fill value because
    // the copy below stops at byte 5.
    std::vector<uint8_t> rec(6, BLANKSTATE_VALUE);
    std::memcpy(rec.data(), c.bytes, 5);
    VmProgram p;
    p.record = rec.data();
    auto* r = p.Op(OP_BCD_TO_FLOAT, fldFLOAT, 8, p.Field(fldBCD, 0, 5, 5));
    p.Run();
    EXPECT_DOUBLE_EQ(ValueOf<double>(r), c.want);
  }
}

TEST(ExprNumbers, ConversionsToDecimalsAndBetweenIntegers) {
  struct Case {
    const char* name;
    int32_t opcode;
    double a;               // a float, or the decimal text below
    const char* decimal;    // operand 1 as a decimal, for the rescale
    uint16_t precision, scale;
    const char* want;       // nullptr: null
  } cases[] = {
      {"float to decimal(4,2)", OP_FLOAT_TO_BCD, 1.5, nullptr, 4, 2, "01.50"},
      {"rounds half to even", OP_FLOAT_TO_BCD, 0.125, nullptr, 5, 2, "000.12"},
      {"a value cut to zero has no sign", OP_FLOAT_TO_BCD, -0.004, nullptr, 5, 2, "000.00"},
      {"too many digits is null", OP_FLOAT_TO_BCD, 1000, nullptr, 3, 0, nullptr},
      {"0, 0 selects 32 digits and 15 places", OP_FLOAT_TO_BCD, 2, nullptr, 0, 0,
       "00000000000000002.000000000000000"},
      {"decimal to a narrower field", OP_BCD_RESCALE, 0, "123.456", 5, 2, "123.45"},
      {"decimal cut to zero has no sign", OP_BCD_RESCALE, 0, "-0.004", 3, 2, "0.00"},
      {"decimal that does not fit is null", OP_BCD_RESCALE, 0, "1234.5", 5, 2, nullptr},
      {"a field of precision 0 holds one digit", OP_BCD_RESCALE, 0, "7", 1, 0, "7"},
      {"and no more", OP_BCD_RESCALE, 0, "12", 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmProgram p;
    DSExprNode* source;
    // The rescale takes a decimal operand and the other opcode a float, so a non-null text in the
    // case decides which constant is built.
    if (c.decimal) {
      const BcdBytes value = Bcd(c.decimal);
      source = p.Constant(fldBCD, value.data(), value.size(), 34);
    } else {
      source = p.Float(c.a);
    }
    auto* r = p.Op(c.opcode, fldBCD, 34, source);
    // Precision and scale go on both the operand and the result side of the node before the run.
    // With 5 and 2, three digits remain before the point: "123.456" is cut, not rounded, to
    // 123.45, and "1234.5" needs four and gives null.
    r->operand1Precision = r->resultPrecision = c.precision;
    r->operand1Scale = r->resultScale = c.scale;
    p.Run();
    ASSERT_EQ(IsNull(r), c.want == nullptr);
    if (c.want) {
      EXPECT_EQ(BcdText(r->ownBuffer), c.want);
    }
  }

  // The int16 limits are tested from both sides: -32768 survives widening and narrowing with its
  // sign, and 32768, one above the top, becomes null.
  VmProgram p;
  auto* widened = p.Op(OP_INT16_TO_INT32, fldINT32, 4, p.Int16(-32768));
  auto* fits = p.Op(OP_INT32_TO_INT16, fldINT16, 2, p.Int32(-32768));
  auto* high = p.Op(OP_INT32_TO_INT16, fldINT16, 2, p.Int32(32768));
  p.Run();
  EXPECT_EQ(ValueOf<int32_t>(widened), -32768);
  EXPECT_EQ(ValueOf<int16_t>(fits), -32768);
  EXPECT_FALSE(IsNull(fits));
  EXPECT_TRUE(IsNull(high));
}
