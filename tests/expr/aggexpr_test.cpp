// Aggregate expressions kept over one group: the reset, add and remove steps
// of every aggregate opcode as the main program runs them, the rebuild report
// of MIN and MAX, and the value read through the outer program.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "engine/expr/aggexpr.h"
#include "engine/expr/bcd.h"
#include "engine/expr/datetime.h"
#include "tests/expr/expr_fixture.h"

namespace exprtest {
namespace {

using P = ExprProgram;

// One group state with its accumulators, kept as the manager keeps it.
class Group {
 public:
  // The accumulators live behind the header in one zeroed block, sized by the stateSize that
  // DescribeResult reports. All zeros, with recordsAdded at 0, stands for a group without records,
  // so tests may add to it without calling ResetGroup first.
  explicit Group(uint16_t stateSize) : bytes_(sizeof(DSAggGroupState) + stateSize + 8, 0) {}
  DSAggGroupState* operator->() { return State(); }
  DSAggGroupState* State() { return reinterpret_cast<DSAggGroupState*>(bytes_.data()); }

 private:
  // Never resized after construction, so the pointers State hands out stay valid as long as the
  // group.
  std::vector<uint8_t> bytes_;
};

// An aggregate expression compiled against the typed dataset, with a group
// and a record to feed it.
class AggExprTest : public TypedDataset {
 protected:
  // The order matters: DescribeResult needs a compiled expression, and the group can be sized only
  // from its answer. A second call replaces expression, description, group and record together, so
  // one test can try several shapes. The block is local, so the expression is later used after its
  // source bytes are gone.
  void Compile(const Shape& shape) {
    expr = std::make_unique<DSAggExpr>();
    const Bytes block = BuildShape(shape);
    ASSERT_EQ(expr->Compile(block.data(), block.size(), ds.get()), 0);
    uint16_t stateSize = 0;
    desc = expr->DescribeResult(&stateSize);
    group = std::make_unique<Group>(stateSize);
    record.assign(ds->recordSize, 0);
  }
  // The record with one field set (null: blank).
  uint8_t* With(uint16_t field, const Bytes* value) {
    // One buffer serves all records. It is cleared first so that no field of the previous step
    // leaks into this one, and the returned pointer holds only until the next call.
    std::fill(record.begin(), record.end(), 0);
    EXPECT_EQ(ds->WriteBufferField(record.data(), field, value ? value->data() : nullptr), 0);
    return record.data();
  }
  void Add(uint16_t field, const Bytes* value) {
    expr->AddRecord(group->State(), With(field, value));
    // Counted after the step, so AddRecord sees how many records came before this one, 0 for the
    // first.
    ++(*group)->recordsAdded;
  }
  // The manager's side of a removal: a report keeps the count.
  int32_t Remove(uint16_t field, const Bytes* value) {
    // A nonzero report means the lost value was the extreme and the state cannot supply the next
    // one. The state then still holds the old extreme, which is what the table expects to read
    // back after such a step.
    const int32_t report = expr->RemoveRecord(group->State(), With(field, value));
    if (!report) --(*group)->recordsAdded;
    return report;
  }
  Bytes Read(int32_t* null) {
    // The 0xCC filler makes bytes that ReadValue fails to write differ from a genuine zero result.
    Bytes value(desc.length, 0xCC);
    expr->ReadValue(group->State(), value.data(), null);
    return value;
  }

  std::unique_ptr<DSAggExpr> expr;
  CompactFieldDesc desc{};
  std::unique_ptr<Group> group;
  Bytes record;
};

// The width follows the type of the argument, so integers name theirs: B<int16_t>(2) gives two
// bytes, B(2.0) eight.
template <typename T>
Bytes B(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
Bytes Stamp(int16_t y, uint16_t m, uint16_t d, uint16_t h = 0) {
  return B(PackSqlTimeStamp(y, m, d, h, 0, 0, 0));
}
// A decimal as the engine stores one of precision 10, 2 places.
Bytes Dec(long double x, uint16_t size = 34) {
  // The size must stay within BcdValue, since that many bytes are copied out of it. Expected
  // values pass 7, which limits the comparison to those leading bytes.
  BcdValue v{};
  FloatToBcd(&v, x, 10, 2);
  Bytes b(size);
  std::memcpy(b.data(), &v, size);
  return b;
}
Bytes Text(const std::string& s, size_t size) {
  Bytes b(size, 0);
  // Copies at most size - 1 characters, so a longer text is cut and still ends in a zero.
  std::memcpy(b.data(), s.data(), std::min(s.size(), size - 1));
  return b;
}
// A wide text of ASCII letters: byte count, then UTF-16 units.
Bytes Wide(const std::string& s, size_t size, int count = -1) {
  Bytes b(size, 0);
  // An explicit count changes only the stored length, not the text, which lets a test claim more
  // bytes than there are.
  const uint16_t n = count >= 0 ? static_cast<uint16_t>(count) : static_cast<uint16_t>(2 * s.size());
  std::memcpy(b.data(), &n, 2);
  // The bound keeps both bytes of a unit inside the buffer: size 12 has room for five units after
  // the count. The high bytes stay zero.
  for (size_t i = 0; i < s.size() && 2 + 2 * i + 1 < size; ++i) b[2 + 2 * i] = static_cast<uint8_t>(s[i]);
  return b;
}

// One step: add or remove a value (nullopt: a blank field).
struct Step {
  bool add;
  std::optional<Bytes> value;
  int32_t report = 0;  // what a removal answers
};
Step In(Bytes v) { return {true, std::move(v)}; }
Step InNull() { return {true, std::nullopt}; }
// Name a value that was added before: the expression is given no record identity, only the value
// to take out.
Step Out(Bytes v, int32_t report = 0) { return {false, std::move(v), report}; }
Step OutNull() { return {false, std::nullopt}; }

struct StepCase {
  const char* name;
  const char* function;
  uint16_t field;
  std::vector<Step> steps;
  Bytes expect;  // the value's leading bytes
  int32_t null;
};

// Null follows the values, not the rows: after 4, a blank and the removal of 4, one record is left
// but the sum is null. Averages must keep their fraction between steps. Dates 10 and 13 average
// 11.5, read as 11; were 11 itself kept, adding 40 would give 20 and removing it 10 instead of 11.
TEST_F(AggExprTest, EveryOpcodeAddsAndRemovesItsValues) {
  const SqlTimeStamp zeroStamp{};
  const StepCase cases[] = {
      // Sums widen to float; a null only counts.
      {"sum of int16 over a null", "sum", kI16, {In(B<int16_t>(2)), InNull(), In(B<int16_t>(5))}, B(7.0), 0},
      {"sum of int32 loses its only value", "sum", kI32, {In(B<int32_t>(4)), InNull(), Out(B<int32_t>(4))},
       B(0.0), 1},
      {"sum of floats", "sum", kF, {In(B(1.5)), In(B(2.25)), Out(B(1.5))}, B(2.25), 0},
      {"sum of a decimal", "sum", kN, {In(Dec(1.25)), In(Dec(2.5)), Out(Dec(0.5L + 0.75L))}, Dec(2.5, 7), 0},
      // Averages keep a running mean.
      {"avg of int32 over a null", "avg", kI32, {In(B<int32_t>(1)), InNull(), In(B<int32_t>(3))}, B(2.0), 0},
      {"avg of int32 back to none", "avg", kI32, {In(B<int32_t>(7)), Out(B<int32_t>(7))}, B(0.0), 1},
      {"avg of int16 without one", "avg", kI16,
       {In(B<int16_t>(2)), In(B<int16_t>(4)), In(B<int16_t>(9)), Out(B<int16_t>(4))}, B(5.5), 0},
      {"avg of a datetime", "avg", kDT, {In(B(10.0)), In(B(20.0))}, B(15.0), 0},
      {"avg of a decimal", "avg", kN, {In(Dec(1)), In(Dec(2)), In(Dec(6))}, Dec(3, 7), 0},
      {"avg of a decimal back to none", "avg", kN, {In(Dec(4)), Out(Dec(4))}, Dec(0, 7), 1},
      {"avg of dates cuts toward zero", "avg", kD, {In(B<int32_t>(10)), In(B<int32_t>(13))}, B<int32_t>(11), 0},
      {"avg of dates without the last", "avg", kD,
       {In(B<int32_t>(10)), In(B<int32_t>(13)), In(B<int32_t>(40)), Out(B<int32_t>(40))}, B<int32_t>(11), 0},
      {"avg of times", "avg", kT, {In(B<int32_t>(1000)), In(B<int32_t>(2001))}, B<int32_t>(1500), 0},
      {"avg of SQL timestamps", "avg", kTS, {In(Stamp(2020, 1, 1)), In(Stamp(2020, 1, 3))},
       Stamp(2020, 1, 2), 0},
      {"avg of SQL timestamps without one", "avg", kTS,
       {In(Stamp(2020, 1, 1, 6)), In(Stamp(2020, 1, 1, 12)), In(Stamp(2020, 1, 2)), Out(Stamp(2020, 1, 2))},
       Stamp(2020, 1, 1, 9), 0},
      {"avg of a SQL timestamp back to none", "avg", kTS, {In(Stamp(2020, 5, 5)), Out(Stamp(2020, 5, 5))},
       B(zeroStamp), 1},
      // Minima and maxima; losing the extreme asks for a rebuild.
      {"min of int16", "min", kI16, {In(B<int16_t>(5)), In(B<int16_t>(3)), In(B<int16_t>(9)), Out(B<int16_t>(9))},
       B<int16_t>(3), 0},
      {"min of int16 loses its minimum", "min", kI16, {In(B<int16_t>(5)), In(B<int16_t>(3)), Out(B<int16_t>(3), 1)},
       B<int16_t>(3), 0},
      {"max of int32 loses its maximum", "max", kI32, {In(B<int32_t>(5)), In(B<int32_t>(8)), Out(B<int32_t>(8), 1)},
       B<int32_t>(8), 0},
      {"min of floats over nulls", "min", kF, {InNull(), In(B(2.5)), InNull(), In(B(1.5))}, B(1.5), 0},
      {"max of dates", "max", kD, {In(B<int32_t>(700)), In(B<int32_t>(90))}, B<int32_t>(700), 0},
      {"min of a decimal", "min", kN, {In(Dec(3.5)), In(Dec(-1.25)), In(Dec(2))}, Dec(-1.25, 7), 0},
      {"max of a decimal loses it", "max", kN, {In(Dec(3.5)), In(Dec(1)), Out(Dec(3.5), 1)}, Dec(3.5, 7), 0},
      {"min of SQL timestamps", "min", kTS, {In(Stamp(2021, 3, 1)), In(Stamp(1999, 12, 31))},
       Stamp(1999, 12, 31), 0},
      {"max of SQL timestamps loses it", "max", kTS, {In(Stamp(2021, 3, 1)), Out(Stamp(2021, 3, 1), 1)},
       Stamp(2021, 3, 1), 1},
      // Strings in the locale's order, not by bytes.
      {"min of strings by the locale", "min", kS, {In(Text("Banana", 21)), In(Text("apple", 21))},
       Text("apple", 21), 0},
      {"max of strings by the locale", "max", kS, {In(Text("apple", 21)), In(Text("Zebra", 21))},
       Text("Zebra", 21), 0},
      {"min of strings loses it", "min", kS, {In(Text("pear", 21)), In(Text("fig", 21)), Out(Text("fig", 21), 1)},
       Text("fig", 21), 0},
      {"min of wide strings", "min", kW, {In(Wide("cab", 12)), In(Wide("Abc", 12))}, Wide("Abc", 12), 0},
      {"max of wide strings loses it", "max", kW, {In(Wide("cab", 12)), In(Wide("Abc", 12)), Out(Wide("cab", 12), 1)},
       Wide("cab", 12), 0},
      // Counts are never null.
      {"count skips nulls", "count", kI32, {In(B<int32_t>(1)), InNull(), In(B<int32_t>(3))}, B<int32_t>(2), 0},
      {"count of nulls only", "count", kI32, {InNull(), InNull()}, B<int32_t>(0), 0},
      {"count without a value", "count", kF, {In(B(1.0)), InNull(), In(B(2.0)), OutNull(), Out(B(1.0))}, B<int32_t>(1), 0},
      {"count(*) counts null rows", "count(*)", kI32, {In(B<int32_t>(1)), InNull(), In(B<int32_t>(3))},
       B<int32_t>(3), 0},
      {"count(*) without a row", "count(*)", kI32, {In(B<int32_t>(1)), InNull(), OutNull()}, B<int32_t>(1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string function = c.function;
    const uint16_t field = c.field;
    // count(*) takes no argument, yet the case still names a field, because Add and Remove need
    // one to fill or blank.
    Compile([&](P& p) {
      if (function == "count(*)") return p.Function("count(*)");
      return p.Function(function, {p.Field(ds->Field(field).name)});
    });
    int32_t lastReport = -1;
    for (const Step& s : c.steps) {
      const Bytes* value = s.value ? &*s.value : nullptr;
      if (s.add) {
        Add(field, value);
      } else {
        lastReport = Remove(field, value);
        EXPECT_EQ(lastReport, s.report);
      }
    }
    int32_t null = -1;
    const Bytes value = Read(&null);
    // Guards the next line, whose range would run past the end of a shorter value.
    ASSERT_LE(c.expect.size(), value.size());
    EXPECT_EQ(Bytes(value.begin(), value.begin() + static_cast<long>(c.expect.size())), c.expect);
    EXPECT_EQ(null, c.null);
  }
}

TEST_F(AggExprTest, ResultDescriptionAndStateFollowTheResultNode) {
  Compile([](P& p) { return p.Function("avg", {p.Field("N")}); });
  EXPECT_EQ(desc.fieldType, fldBCD);
  EXPECT_EQ(desc.length, ds->Field(kN).length);
  EXPECT_EQ(desc.units1, 10);
  EXPECT_EQ(desc.units2, 2);
  // The description comes from the node at the top, not from the aggregate: an integer count times
  // a float is an 8-byte float.
  Compile([](P& p) { return p.Binary(opMul, p.Function("count", {p.Field("I32")}), p.Float(2)); });
  EXPECT_EQ(desc.fieldType, fldFLOAT);
  EXPECT_EQ(desc.length, 8);
}

// Before any record the sum is null and makes the whole addition null, although count(*) alone
// never is. Afterwards 2.5 + 4.0 gives 6.5, and the blank third row adds nothing to the sum but
// one to count(*), so the result is 9.5.
TEST_F(AggExprTest, ValueAboveTheAggregatesIsReadThroughTheOuterProgram) {
  Compile([](P& p) {
    return p.Binary(opAdd, p.Function("sum", {p.Field("F")}), p.Function("count(*)"));
  });
  int32_t null = -1;
  Read(&null);
  EXPECT_EQ(null, 1) << "nothing added yet";
  const Bytes v1 = B(2.5), v2 = B(4.0);
  Add(kF, &v1);
  Add(kF, &v2);
  Add(kF, nullptr);
  const Bytes value = Read(&null);
  double d = 0;
  std::memcpy(&d, value.data(), 8);
  EXPECT_EQ(d, 6.5 + 3);
  EXPECT_EQ(null, 0);
}

TEST_F(AggExprTest, ResetRunStartsAGroupOverAsBlank) {
  Compile([](P& p) { return p.Function("sum", {p.Field("I32")}); });
  const Bytes v = B<int32_t>(9);
  Add(kI32, &v);
  // A group built again from no records reads blank, though data was seen.
  std::memset(group->State(), 0, sizeof(DSAggGroupState));
  // Only the header was zeroed above, so the accumulators still carry the 9 until this call clears
  // them; without it the old sum could show through.
  expr->ResetGroup(group->State(), record.data());
  int32_t null = -1;
  const Bytes value = Read(&null);
  EXPECT_EQ(value, B(0.0));
  EXPECT_EQ(null, 1);
  Compile([](P& p) { return p.Function("count", {p.Field("I32")}); });
  expr->ResetGroup(group->State(), record.data());
  Add(kI32, nullptr);
  EXPECT_EQ(Read(&null), B<int32_t>(0));
  EXPECT_EQ(null, 0);
}

TEST_F(AggExprTest, WideLengthPastItsValueIsClamped) {
  Compile([](P& p) { return p.Function("max", {p.Field("W")}); });
  // Counts that claim more bytes than the field holds are read within it.
  const Bytes big = Wide("zz", 12, 0xFFFF), small = Wide("ab", 12);
  Add(kW, &small);
  Add(kW, &big);
  int32_t null = -1;
  const Bytes value = Read(&null);
  EXPECT_EQ(value[2], 'z');
  // The report shows that the overlong value is recognised again as the stored maximum.
  EXPECT_EQ(Remove(kW, &big), 1);
}

TEST_F(AggExprTest, ProgramWithoutInstructionsHasNoResult) {
  // Compiled without the fixture's helper, whose stateSize starts at 0 and so could not show that
  // DescribeResult leaves it alone. A lone constant has no aggregate to run, hence no result node
  // and field type 0.
  expr = std::make_unique<DSAggExpr>();
  const Bytes block = BuildShape([](P& p) { return p.Int32(4); });
  ASSERT_EQ(expr->Compile(block.data(), block.size(), ds.get()), 0);
  EXPECT_EQ(expr->resultNode, nullptr);
  uint16_t stateSize = 77;
  const CompactFieldDesc d = expr->DescribeResult(&stateSize);
  EXPECT_EQ(d.fieldType, 0);
  EXPECT_EQ(stateSize, 77) << "no state size reported";
}

}  // namespace
}  // namespace exprtest
