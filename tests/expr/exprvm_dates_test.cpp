// Date, time, datetime and SQL-timestamp handlers, the clock and the
// conversions between them.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/nls.h"
#include "tests/expr/exprvm_fixture.h"

namespace {
// This fits a count in which 0001-01-01 is day 1: 1999 years of 365 days give 729635, their 484
// leap days bring it to 730119, and the first day of 2000 is one more.
constexpr int32_t kDay2000 = 730120;  // 2000-01-01
constexpr double kMsDay = 86400000.0;
constexpr double kNoon = 12 * 3600000.0;

SqlTimeStamp Stamp(int16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0,
                   uint16_t s = 0, uint32_t fraction = 0) {
  return PackSqlTimeStamp(y, mo, d, h, mi, s, fraction);
}

bool SameStamp(const SqlTimeStamp& a, const SqlTimeStamp& b) { return std::memcmp(&a, &b, 16) == 0; }

// The third value is the day of the week, 4 for Thursday. The nonzero 987 milliseconds let the
// clock test see that both opcodes drop them.
void FixedClock(SYSTEMTIME* out) {
  *out = SYSTEMTIME{2024, 2, 4, 29, 13, 45, 30, 987};
}

// Installs the fixed clock for one test.
struct ClockScope {
  // Installing returns the source that was set before; the destructor puts it back even when an
  // assertion leaves the test early, so later tests do not see the fixed clock.
  LocalTimeSource saved = SetLocalTimeSource(FixedClock);
  ~ClockScope() { SetLocalTimeSource(saved); }
};
}  // namespace

// Runs each row as a one-instruction program. The amount loses its fraction before it is applied
// to a date: 730120 - 1.9 gives 730119, whereas truncating the result 730118.1 would give 730118.
// Datetimes keep the fraction, and times count the amount in hours.
TEST(ExprDates, Arithmetic) {
  struct Case {
    const char* name;
    int32_t opcode;
    double a, b;  // dates and times as their i32 values
    uint16_t type;  // of operand 1
    uint16_t resultType;
    double want;  // NaN: null
  } cases[] = {
      {"date - date in days", OP_DATE_DIFF, kDay2000 + 31, kDay2000, fldDATE, fldFLOAT, 31},
      {"date + 1.9 is the next day", OP_DATE_ADD, kDay2000, 1.9, fldDATE, fldDATE, kDay2000 + 1},
      {"date - 1.9 the day before", OP_DATE_SUB, kDay2000, 1.9, fldDATE, fldDATE, kDay2000 - 1},
      {"date far beyond 32 bits is null", OP_DATE_ADD, kDay2000, 1e10, fldDATE, fldDATE, NAN},
      {"datetime + days", OP_DATETIME_ADD, kDay2000 * kMsDay, 1.5, fldTIMESTAMP, fldTIMESTAMP,
       kDay2000 * kMsDay + 1.5 * kMsDay},
      {"datetime - days", OP_DATETIME_SUB, kDay2000 * kMsDay, 0.5, fldTIMESTAMP, fldTIMESTAMP,
       kDay2000 * kMsDay - kNoon},
      {"time + 1 hour", OP_TIME_ADD, kNoon, 1, fldTIME, fldTIME, kNoon + 3600000},
      {"time + 30 hours does not wrap", OP_TIME_ADD, kNoon, 30, fldTIME, fldTIME,
       kNoon + 30 * 3600000.0},
      {"time - 0.5 hours", OP_TIME_SUB, kNoon, 0.5, fldTIME, fldTIME, kNoon - 1800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmProgram p;
    // Datetimes are 8-byte doubles, while dates and times are 4-byte integers, so the double in
    // the row is narrowed for them; the first operands in the table all fit.
    DSExprNode* a = c.type == fldTIMESTAMP ? p.DateTime(c.a) : p.Value(c.type, static_cast<int32_t>(c.a));
    DSExprNode* b = c.opcode == OP_DATE_DIFF ? p.Date(static_cast<int32_t>(c.b)) : p.Float(c.b);
    // Picks both the size of the result buffer and the type read back below; the two must agree,
    // or ValueOf would read the wrong number of bytes.
    const bool wide = c.resultType == fldFLOAT || c.resultType == fldTIMESTAMP;
    auto* r = p.Op(c.opcode, c.resultType, wide ? 8 : 4, a, b);
    p.Run();
    ASSERT_EQ(IsNull(r), std::isnan(c.want));
    if (std::isnan(c.want)) continue;
    EXPECT_EQ(wide ? ValueOf<double>(r) : ValueOf<int32_t>(r), c.want);
  }

  // Differences of datetimes and stamps in days.
  VmProgram p;
  auto* dt = p.Op(OP_DATETIME_DIFF, fldFLOAT, 8, p.DateTime(2 * kMsDay + kNoon), p.DateTime(kMsDay));
  // 2024 is a leap year, so 28 February to 1 March is two days, and noon adds the half.
  auto* ts = p.Op(OP_SQLTS_DIFF, fldFLOAT, 8, p.Stamp(Stamp(2024, 3, 1, 12)),
                  p.Stamp(Stamp(2024, 2, 28)));
  auto* badTime = p.Op(OP_SQLTS_DIFF, fldFLOAT, 8, p.Stamp(Stamp(2024, 3, 1, 25)),
                       p.Stamp(Stamp(2024, 2, 28)));
  p.Run();
  EXPECT_DOUBLE_EQ(ValueOf<double>(dt), 1.5);
  EXPECT_DOUBLE_EQ(ValueOf<double>(ts), 2.5);
  EXPECT_DOUBLE_EQ(ValueOf<double>(badTime), 2.0);  // the refused time counts as midnight
}

// Whole days move the date across month and year ends while the time and fraction stay as they
// were; 0.9 days is truncated to 0 and changes nothing.
TEST(ExprDates, SqlTimeStamps) {
  struct AddCase {
    SqlTimeStamp from;
    int32_t opcode;
    double days;
    SqlTimeStamp want;
  } adds[] = {
      {Stamp(2023, 1, 31, 7, 8, 9, 10), OP_SQLTS_ADD, 1, Stamp(2023, 2, 1, 7, 8, 9, 10)},
      {Stamp(2024, 3, 1), OP_SQLTS_SUB, 1, Stamp(2024, 2, 29)},
      {Stamp(2023, 12, 31, 23), OP_SQLTS_ADD, 1, Stamp(2024, 1, 1, 23)},
      {Stamp(2023, 12, 31), OP_SQLTS_ADD, 0.9, Stamp(2023, 12, 31)},
  };
  for (const AddCase& c : adds) {
    VmProgram p;
    auto* r = p.Op(c.opcode, fldSQLTIMESTAMP, 16, p.Stamp(c.from), p.Float(c.days));
    p.Run();
    EXPECT_TRUE(SameStamp(ValueOf<SqlTimeStamp>(r), c.want)) << c.from.year << "-" << c.from.month;
  }

  // Just equality and less-than are given; the other four results follow from them, for example >=
  // is the negation of <. As 16 unsigned bits the year -5 is 65531, which agrees with its place
  // after 2024.
  struct CompareCase {
    SqlTimeStamp a, b;
    uint16_t eq, lt;  // = and <
  } compares[] = {
      {Stamp(2024, 1, 1), Stamp(2024, 1, 1), 1, 0},
      {Stamp(2024, 1, 1, 0, 0, 0, 1), Stamp(2024, 1, 1, 0, 0, 0, 2), 0, 1},
      {Stamp(-5, 1, 1), Stamp(2024, 1, 1), 0, 0},  // a negative year sorts last
  };
  for (const CompareCase& c : compares) {
    VmProgram p;
    auto* a = p.Stamp(c.a);
    auto* b = p.Stamp(c.b);
    auto* eq = p.Test(OP_SQLTS_EQ, a, b);
    auto* ne = p.Test(OP_SQLTS_NE, a, b);
    auto* lt = p.Test(OP_SQLTS_LT, a, b);
    auto* le = p.Test(OP_SQLTS_LE, a, b);
    auto* gt = p.Test(OP_SQLTS_GT, a, b);
    auto* ge = p.Test(OP_SQLTS_GE, a, b);
    p.Run();
    EXPECT_EQ(ValueOf<uint16_t>(eq), c.eq);
    EXPECT_EQ(ValueOf<uint16_t>(ne), 1 - c.eq);
    EXPECT_EQ(ValueOf<uint16_t>(lt), c.lt);
    EXPECT_EQ(ValueOf<uint16_t>(le), c.lt | c.eq);
    EXPECT_EQ(ValueOf<uint16_t>(gt), !(c.lt | c.eq));
    EXPECT_EQ(ValueOf<uint16_t>(ge), !c.lt);
  }
}

TEST(ExprDates, Parts) {
  // 2000-01-01 12:34:56.789 in each form.
  const int32_t ms = ((12 * 60 + 34) * 60 + 56) * 1000 + 789;
  const double dateTime = kDay2000 * kMsDay + ms;
  struct Case {
    int32_t opcode;
    int kind;  // 0 date, 1 datetime, 2 time, 3 stamp
    // Seconds of a datetime or time include the milliseconds, 56.789, but the stamp's second is 58
    // although its fraction is 999.
    double want;
  } cases[] = {
      {OP_YEAR_OF_DATE, 0, 2000},      {OP_MONTH_OF_DATE, 0, 1},       {OP_DAY_OF_DATE, 0, 1},
      {OP_YEAR_OF_DATETIME, 1, 2000},  {OP_MONTH_OF_DATETIME, 1, 1},   {OP_DAY_OF_DATETIME, 1, 1},
      {OP_HOUR_OF_DATETIME, 1, 12},    {OP_MINUTE_OF_DATETIME, 1, 34}, {OP_SECOND_OF_DATETIME, 1, 56.789},
      {OP_HOUR_OF_TIME, 2, 12},        {OP_MINUTE_OF_TIME, 2, 34},     {OP_SECOND_OF_TIME, 2, 56.789},
      {OP_YEAR_OF_SQLTS, 3, -12},      {OP_MONTH_OF_SQLTS, 3, 11},     {OP_DAY_OF_SQLTS, 3, 30},
      {OP_HOUR_OF_SQLTS, 3, 23},       {OP_MINUTE_OF_SQLTS, 3, 59},    {OP_SECOND_OF_SQLTS, 3, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode);
    VmProgram p;
    DSExprNode* a = c.kind == 0   ? p.Date(kDay2000)
                    : c.kind == 1 ? p.DateTime(dateTime)
                    : c.kind == 2 ? p.Time(ms)
                                  : p.Stamp(Stamp(-12, 11, 30, 23, 59, 58, 999));
    auto* r = p.Op(c.opcode, fldFLOAT, 8, a);
    p.Run();
    EXPECT_DOUBLE_EQ(ValueOf<double>(r), c.want);
  }
  // A time past midnight keeps its value; its hour then reads 0.
  VmProgram p;
  // Thirty hours are 108000000 ms, beyond the 86400000 of a day. The hour expected is 0, not the
  // remainder 6. The addition must come first in the program, as its result is the operand of the
  // hour.
  auto* late = p.Op(OP_TIME_ADD, fldTIME, 4, p.Time(0), p.Float(30));
  auto* hour = p.Op(OP_HOUR_OF_TIME, fldFLOAT, 8, late);
  p.Run();
  EXPECT_EQ(ValueOf<int32_t>(late), 30 * 3600000);
  EXPECT_EQ(ValueOf<double>(hour), 0);
}

TEST(ExprDates, ClockToTheWholeSecond) {
  ClockScope clock;
  VmProgram p;
  auto* now = p.Op(OP_GETDATE, fldTIMESTAMP, 8, nullptr);
  auto* sqlNow = p.Op(OP_GETSQLDATE, fldSQLTIMESTAMP, 16, nullptr);
  p.Run();
  // DateToDays takes month, day, year. The time part is 49530 seconds, or 49530000 ms, with the
  // clock's 987 left out.
  const double want = DateToDays(2, 29, 2024) * kMsDay + ((13 * 60 + 45) * 60 + 30) * 1000.0;
  EXPECT_EQ(ValueOf<double>(now), want);  // no milliseconds
  EXPECT_TRUE(SameStamp(ValueOf<SqlTimeStamp>(sqlNow), Stamp(2024, 2, 29, 13, 45, 30, 0)));
}

TEST(ExprDates, DateAndTimeFunctionsAndConversions) {
  const int32_t ms = 45296789;  // 12:34:56.789
  const double dateTime = kDay2000 * kMsDay + ms;
  struct Case {
    const char* name;
    int32_t opcode;
    int kind;  // operand: 0 date, 1 datetime, 2 time, 3 stamp
    SqlTimeStamp stamp;
    double want;  // NaN: null
  } cases[] = {
      {"Date of a datetime", OP_DATE_OF, 1, {}, kDay2000},
      {"Date of a date passes through", OP_DATE_OF, 0, {}, kDay2000},
      {"Time of a datetime", OP_TIME_OF, 1, {}, ms},
      {"Time of a time passes through", OP_TIME_OF, 2, {}, ms},
      {"datetime to time", OP_DATETIME_TO_TIME, 1, {}, ms},
      {"datetime to date", OP_DATETIME_TO_DATE, 1, {}, kDay2000},
      {"stamp to time", OP_SQLTS_TO_TIME, 3, Stamp(2000, 1, 1, 12, 34, 56, 789), ms},
      {"stamp with a bad time to time is null", OP_SQLTS_TO_TIME, 3, Stamp(2000, 1, 1, 24), NAN},
      {"stamp to date", OP_SQLTS_TO_DATE, 3, Stamp(2000, 1, 1, 5), kDay2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmProgram p;
    DSExprNode* a = c.kind == 0   ? p.Date(kDay2000)
                    : c.kind == 1 ? p.DateTime(dateTime)
                    : c.kind == 2 ? p.Time(ms)
                                  : p.Stamp(c.stamp);
    // One result type serves all rows because dates and times are both 4-byte integers.
    auto* r = p.Op(c.opcode, fldINT32, 4, a);
    p.Run();
    // The stamp with hour 24 must give null here, unlike the stamp difference in the arithmetic
    // test, where hour 25 counts as midnight.
    ASSERT_EQ(IsNull(r), std::isnan(c.want));
    if (!std::isnan(c.want)) {
      EXPECT_EQ(ValueOf<int32_t>(r), c.want);
    }
  }

  VmProgram p;
  auto* toDateTime = p.Op(OP_DATE_TO_DATETIME, fldTIMESTAMP, 8, p.Date(kDay2000));
  // Day 59 after 1 January is 29 February: 31 days lead to 1 February and 28 more to the 29th.
  auto* toStamp = p.Op(OP_DATE_TO_SQLTS, fldSQLTIMESTAMP, 16, p.Date(kDay2000 + 59));
  p.Run();
  EXPECT_EQ(ValueOf<double>(toDateTime), kDay2000 * kMsDay);
  EXPECT_TRUE(SameStamp(ValueOf<SqlTimeStamp>(toStamp), Stamp(2000, 2, 29)));
}

// Two opcodes extract the time from the same datetime and must agree to the millisecond. At the
// largest day the value is near 6.4e13, well below 2^53, so the double holds each whole
// millisecond exactly.
TEST(ExprDates, DateTimeToTimeAgreesWithTimeOf) {
  const double days[] = {1, 2, 365, 146097, 738886};
  // The last entry is one millisecond short of a day, where rounding up would spill into the next
  // day.
  const double msOfDay[] = {0, 1, 999, 45296789, 86399999};
  for (double d : days) {
    for (double m : msOfDay) {
      VmProgram p;
      auto* value = p.DateTime(d * kMsDay + m);
      auto* converted = p.Op(OP_DATETIME_TO_TIME, fldTIME, 4, value);
      auto* timeOf = p.Op(OP_TIME_OF, fldTIME, 4, value);
      p.Run();
      EXPECT_EQ(ValueOf<int32_t>(converted), ValueOf<int32_t>(timeOf)) << d << " " << m;
      // Checking against m as well catches both opcodes being wrong in the same way.
      EXPECT_EQ(ValueOf<int32_t>(converted), m);
    }
  }
}
