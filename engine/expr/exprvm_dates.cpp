// Date, time, datetime and SQL-timestamp handlers of the expression
// machine: arithmetic, comparisons, parts, the clock and the conversions.
//
// The second operand of date and time arithmetic is a float (days, or hours
// for a time). A date or time result that leaves the 32-bit range is null,
// as integer overflow is elsewhere; one that only leaves the day (a time
// past midnight) is kept as it stands.
#include <cmath>
#include <functional>

#include "engine/expr/datetime.h"
#include "engine/expr/exprvm.h"
#include "platform/nls.h"

namespace {
// Multiplying a day or hour count by these doubles takes place in floating point, so large counts
// cannot overflow an integer product.
constexpr double kMsPerDayFloat = kMsPerDay;
constexpr double kMsPerHourFloat = kMsPerHour;
// Milliseconds to days and to seconds, in extended precision.
constexpr long double kDaysPerMs = 1.0L / kMsPerDay;
constexpr long double kSecondsPerMs = 0.001L;
// Both ends of the int32_t range are accepted for dates and times, -2147483648 included; the
// 32-bit integer arithmetic in exprvm_numbers.cpp refuses that lowest value.
constexpr double kInt32Low = -2147483648.0, kInt32High = 2147483647.0;

// DateA serves times as well as dates, since both are 32-bit integers; the calling handler decides
// whether the number means days or milliseconds. Datetimes are doubles in milliseconds and go
// through FloatA and FloatB.
int32_t DateA(const ExprStep& s) { return Load<int32_t>(s.a.value); }
int32_t DateB(const ExprStep& s) { return Load<int32_t>(s.b.value); }
double FloatA(const ExprStep& s) { return Load<double>(s.a.value); }
double FloatB(const ExprStep& s) { return Load<double>(s.b.value); }
SqlTimeStamp StampOf(const ExprOperand& operand) { return Load<SqlTimeStamp>(operand.value); }
void PutFloat(const ExprStep& s, double v) { Store<double>(s.result, v); }

// The one exit for computed dates and times: a result that TruncToInt32 refuses becomes null, an
// accepted one loses its fraction.
void PutInt32(const ExprStep& s, double v) {
  int32_t value;
  if (!TruncToInt32(v, kInt32Low, kInt32High, &value)) return s.SetNull();
  Store<int32_t>(s.result, value);
}

// ---- arithmetic ----

void DateDifference(const ExprStep& s) { PutFloat(s, static_cast<double>(DateA(s)) - DateB(s)); }
// The day count loses its fraction before the sum, not after, so the date moves by whole days
// toward zero: day 10 plus -1.9 is 10 - 1 = 9, where truncating the sum 8.1 would give 8.
void DateAdd(const ExprStep& s) { PutInt32(s, DateA(s) + std::trunc(FloatB(s))); }
void DateSubtract(const ExprStep& s) { PutInt32(s, DateA(s) - std::trunc(FloatB(s))); }
// The fraction of a day counts here: 0.5 adds 43,200,000 ms. The result stays a double, so no
// range check applies.
void DateTimeAdd(const ExprStep& s) { PutFloat(s, FloatA(s) + FloatB(s) * kMsPerDayFloat); }
void DateTimeSubtract(const ExprStep& s) { PutFloat(s, FloatA(s) - FloatB(s) * kMsPerDayFloat); }
// Operand 2 is in hours: 23:00 (82,800,000 ms) plus 2 gives 90,000,000 ms, which is more than a
// day and is stored without wrapping to 01:00.
void TimeAdd(const ExprStep& s) { PutInt32(s, DateA(s) + FloatB(s) * kMsPerHourFloat); }
void TimeSubtract(const ExprStep& s) { PutInt32(s, DateA(s) - FloatB(s) * kMsPerHourFloat); }
// The result is in days with a fraction: values 129,600,000 ms apart give 1.5. The subtraction is
// in double; only the scaling uses the extended constant.
void DateTimeDifference(const ExprStep& s) {
  PutFloat(s, static_cast<double>((FloatA(s) - FloatB(s)) * kDaysPerMs));
}

// Works on a copy of operand 1 and stores that copy. Unlike DateAdd, it passes the fraction of a
// day on to AddDaysToSqlTimeStamp.
void StampAddDays(const ExprStep& s, double days) {
  SqlTimeStamp stamp = StampOf(s.a);
  AddDaysToSqlTimeStamp(&stamp, days);
  Store(s.result, stamp);
}
void StampAdd(const ExprStep& s) { StampAddDays(s, FloatB(s)); }
void StampSubtract(const ExprStep& s) { StampAddDays(s, -FloatB(s)); }

// The conversions' statuses are not consulted: a refused time part counts
// as midnight.
double DateTimeOf(const SqlTimeStamp& stamp) {
  // Starts at 0 so that a conversion that writes nothing still leaves a defined value.
  double value = 0;
  SqlTimeStampToTimeStamp(stamp, &value);
  return value;
}
// Both stamps become millisecond datetimes first, so the result is in fractional days like that of
// DateTimeDifference; here the subtraction itself is also done in long double.
void StampDifference(const ExprStep& s) {
  const long double a = DateTimeOf(StampOf(s.a)), b = DateTimeOf(StampOf(s.b));
  PutFloat(s, static_cast<double>((a - b) * kDaysPerMs));
}

// ---- SQL timestamp comparisons ----

template <typename Compare>
void StampCompare(const ExprStep& s) {
  // CompareSqlTimeStamp gives an order below, equal to or above zero, and testing it against 0
  // lets one template serve all six operators: std::less<> is true just when the order is
  // negative.
  StoreBool(s, Compare{}(CompareSqlTimeStamp(StampOf(s.a), StampOf(s.b)), 0));
}

// ---- parts (float results; the year signed, the others unsigned) ----

struct Date {
  uint16_t month = 0, day = 0;
  int16_t year = 0;
};
// msOfMinute holds seconds and milliseconds together: 12.345 seconds is 12,345.
struct Clock {
  uint16_t hour = 0, minute = 0, msOfMinute = 0;
};

// The parts start at zero, so one that DaysToDate leaves unwritten reads as 0.
Date DateOfDays(int32_t days) {
  Date d;
  DaysToDate(days, &d.month, &d.day, &d.year);
  return d;
}
Clock ClockOfMs(int32_t ms) {
  Clock c;
  SplitTime(ms, &c.hour, &c.minute, &c.msOfMinute);
  return c;
}
// This and MsOfDateTime each keep one half of the same split, so the day and the time of day of a
// datetime agree with each other.
int32_t DaysOfDateTime(double value) {
  int32_t days = 0, ms = 0;
  SplitTimeStamp(value, &days, &ms);
  return days;
}
int32_t MsOfDateTime(double value) {
  int32_t days = 0, ms = 0;
  SplitTimeStamp(value, &days, &ms);
  return ms;
}
// The milliseconds stay in the result as a fraction: 12,345 gives 12.345. SecondOfStamp gives
// whole seconds instead.
double Seconds(const Clock& c) { return static_cast<double>(c.msOfMinute * kSecondsPerMs); }

void YearOfDate(const ExprStep& s) { PutFloat(s, DateOfDays(DateA(s)).year); }
void MonthOfDate(const ExprStep& s) { PutFloat(s, DateOfDays(DateA(s)).month); }
void DayOfDate(const ExprStep& s) { PutFloat(s, DateOfDays(DateA(s)).day); }
void YearOfDateTime(const ExprStep& s) { PutFloat(s, DateOfDays(DaysOfDateTime(FloatA(s))).year); }
void MonthOfDateTime(const ExprStep& s) { PutFloat(s, DateOfDays(DaysOfDateTime(FloatA(s))).month); }
void DayOfDateTime(const ExprStep& s) { PutFloat(s, DateOfDays(DaysOfDateTime(FloatA(s))).day); }
void HourOfDateTime(const ExprStep& s) { PutFloat(s, ClockOfMs(MsOfDateTime(FloatA(s))).hour); }
void MinuteOfDateTime(const ExprStep& s) { PutFloat(s, ClockOfMs(MsOfDateTime(FloatA(s))).minute); }
void SecondOfDateTime(const ExprStep& s) { PutFloat(s, Seconds(ClockOfMs(MsOfDateTime(FloatA(s))))); }
void HourOfTime(const ExprStep& s) { PutFloat(s, ClockOfMs(DateA(s)).hour); }
void MinuteOfTime(const ExprStep& s) { PutFloat(s, ClockOfMs(DateA(s)).minute); }
void SecondOfTime(const ExprStep& s) { PutFloat(s, Seconds(ClockOfMs(DateA(s)))); }
// A stamp stores its parts separately, so these handlers read them directly with no calendar
// conversion.
void YearOfStamp(const ExprStep& s) { PutFloat(s, StampOf(s.a).year); }
void MonthOfStamp(const ExprStep& s) { PutFloat(s, StampOf(s.a).month); }
void DayOfStamp(const ExprStep& s) { PutFloat(s, StampOf(s.a).day); }
void HourOfStamp(const ExprStep& s) { PutFloat(s, StampOf(s.a).hour); }
void MinuteOfStamp(const ExprStep& s) { PutFloat(s, StampOf(s.a).minute); }
void SecondOfStamp(const ExprStep& s) { PutFloat(s, StampOf(s.a).second); }  // the fraction is not used

// ---- the clock, to the whole second ----

void GetDate(const ExprStep& s) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  int32_t ms = 0;
  // TimeToMs takes the seconds as milliseconds of the minute; 59 seconds make 59,000, which fits
  // 16 bits. wMilliseconds is left out, which keeps the clock to whole seconds.
  TimeToMs(now.wHour, now.wMinute, static_cast<uint16_t>(now.wSecond * kMsPerSecond), &ms);
  double value;
  const int32_t days = DateToDays(now.wMonth, now.wDay, static_cast<int16_t>(now.wYear));
  // value has no initial value, so it may be read only after DS_OK.
  if (MakeTimeStamp(days, ms, &value) == DS_OK) PutFloat(s, value);
}

void GetSqlDate(const ExprStep& s) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  Store(s.result, PackSqlTimeStamp(static_cast<int16_t>(now.wYear), now.wMonth, now.wDay,
                                   now.wHour, now.wMinute, now.wSecond, 0));
}

// ---- Date(), Time() and the conversions ----

// Date of a date and Time of a time hand their argument through: only a
// datetime argument is 8 bytes wide.
bool ArgumentIsDateTime(const ExprStep& s) { return s.a.size >= sizeof(double); }

void DateOf(const ExprStep& s) {
  Store<int32_t>(s.result, ArgumentIsDateTime(s) ? DaysOfDateTime(FloatA(s)) : DateA(s));
}
void TimeOf(const ExprStep& s) {
  Store<int32_t>(s.result, ArgumentIsDateTime(s) ? MsOfDateTime(FloatA(s)) : DateA(s));
}

void DateTimeToTime(const ExprStep& s) {
  const double a = FloatA(s);
  // Removes the whole days and keeps the remainder: 90,000,000 ms gives 3,600,000, or 01:00.
  // Because trunc rounds toward zero, a negative datetime gives a negative or zero remainder.
  PutInt32(s, a - std::trunc(a / kMsPerDayFloat) * kMsPerDayFloat);
}
// The product must be formed in double: 25 days are already 2,160,000,000 ms, beyond int32_t.
void DateToDateTime(const ExprStep& s) { PutFloat(s, DateA(s) * kMsPerDayFloat); }
void DateTimeToDate(const ExprStep& s) { Store<int32_t>(s.result, DaysOfDateTime(FloatA(s))); }

// A time part out of range has no time of day: the result is null.
void StampToTime(const ExprStep& s) {
  const SqlTimeStamp a = StampOf(s.a);
  int32_t ms;
  // Seconds and fraction are joined into the single millisecond count TimeToMs expects: 12 and 345
  // give 12,345.
  const auto msOfMinute = static_cast<uint16_t>(a.second * kMsPerSecond + a.fraction);
  if (TimeToMs(a.hour, a.minute, msOfMinute, &ms) != DS_OK) return s.SetNull();
  Store<int32_t>(s.result, ms);
}

// A date carries no time, so the stamp is set to midnight.
void DateToStamp(const ExprStep& s) {
  const Date d = DateOfDays(DateA(s));
  Store(s.result, PackSqlTimeStamp(d.year, d.month, d.day, 0, 0, 0, 0));
}

// Only the calendar parts are read; the time of day is dropped without rounding.
void StampToDate(const ExprStep& s) {
  const SqlTimeStamp a = StampOf(s.a);
  Store<int32_t>(s.result, DateToDays(a.month, a.day, a.year));
}
}  // namespace

// Ties each date opcode to its handler, followed by the byte sizes of operands 1 to 3 and of the
// result. These must match what the handler loads and stores: 4 for a date or time, 8 for a float
// or datetime, 16 for an SQL timestamp, 2 for a boolean. kNotRead marks an operand the handler
// does not touch.
void AddDateHandlers(ExprHandlerTable& t) {
  t[OP_DATE_DIFF] = {DateDifference, 4, 4, kNotRead, 8};
  t[OP_DATE_ADD] = {DateAdd, 4, 8, kNotRead, 4};
  t[OP_DATE_SUB] = {DateSubtract, 4, 8, kNotRead, 4};
  t[OP_DATETIME_ADD] = {DateTimeAdd, 8, 8, kNotRead, 8};
  t[OP_DATETIME_SUB] = {DateTimeSubtract, 8, 8, kNotRead, 8};
  t[OP_TIME_SUB] = {TimeSubtract, 4, 8, kNotRead, 4};
  t[OP_DATETIME_DIFF] = {DateTimeDifference, 8, 8, kNotRead, 8};
  t[OP_TIME_ADD] = {TimeAdd, 4, 8, kNotRead, 4};
  t[OP_YEAR_OF_DATE] = {YearOfDate, 4, kNotRead, kNotRead, 8};
  t[OP_YEAR_OF_DATETIME] = {YearOfDateTime, 8, kNotRead, kNotRead, 8};
  t[OP_MONTH_OF_DATE] = {MonthOfDate, 4, kNotRead, kNotRead, 8};
  t[OP_MONTH_OF_DATETIME] = {MonthOfDateTime, 8, kNotRead, kNotRead, 8};
  t[OP_DAY_OF_DATE] = {DayOfDate, 4, kNotRead, kNotRead, 8};
  t[OP_DAY_OF_DATETIME] = {DayOfDateTime, 8, kNotRead, kNotRead, 8};
  t[OP_HOUR_OF_DATETIME] = {HourOfDateTime, 8, kNotRead, kNotRead, 8};
  t[OP_HOUR_OF_TIME] = {HourOfTime, 4, kNotRead, kNotRead, 8};
  t[OP_MINUTE_OF_DATETIME] = {MinuteOfDateTime, 8, kNotRead, kNotRead, 8};
  t[OP_MINUTE_OF_TIME] = {MinuteOfTime, 4, kNotRead, kNotRead, 8};
  t[OP_SECOND_OF_DATETIME] = {SecondOfDateTime, 8, kNotRead, kNotRead, 8};
  t[OP_SECOND_OF_TIME] = {SecondOfTime, 4, kNotRead, kNotRead, 8};
  t[OP_DATETIME_TO_TIME] = {DateTimeToTime, 8, kNotRead, kNotRead, 4};
  t[OP_DATE_TO_DATETIME] = {DateToDateTime, 4, kNotRead, kNotRead, 8};
  t[OP_GETDATE] = {GetDate, kNotRead, kNotRead, kNotRead, 8};
  t[OP_DATETIME_TO_DATE] = {DateTimeToDate, 8, kNotRead, kNotRead, 4};
  // The 4 is the smaller of two accepted widths: DateOf and TimeOf also take an 8-byte datetime
  // and look at the actual size themselves.
  t[OP_DATE_OF] = {DateOf, 4, kNotRead, kNotRead, 4};
  t[OP_TIME_OF] = {TimeOf, 4, kNotRead, kNotRead, 4};
  t[OP_SQLTS_EQ] = {StampCompare<std::equal_to<>>, 16, 16, kNotRead, 2};
  t[OP_SQLTS_NE] = {StampCompare<std::not_equal_to<>>, 16, 16, kNotRead, 2};
  t[OP_SQLTS_LT] = {StampCompare<std::less<>>, 16, 16, kNotRead, 2};
  t[OP_SQLTS_LE] = {StampCompare<std::less_equal<>>, 16, 16, kNotRead, 2};
  t[OP_SQLTS_GT] = {StampCompare<std::greater<>>, 16, 16, kNotRead, 2};
  t[OP_SQLTS_GE] = {StampCompare<std::greater_equal<>>, 16, 16, kNotRead, 2};
  // Operand 2 is 8 bytes, not 16, because it is a float count of days.
  t[OP_SQLTS_ADD] = {StampAdd, 16, 8, kNotRead, 16};
  t[OP_SQLTS_SUB] = {StampSubtract, 16, 8, kNotRead, 16};
  t[OP_SQLTS_DIFF] = {StampDifference, 16, 16, kNotRead, 8};
  t[OP_GETSQLDATE] = {GetSqlDate, kNotRead, kNotRead, kNotRead, 16};
  t[OP_SQLTS_TO_TIME] = {StampToTime, 16, kNotRead, kNotRead, 4};
  t[OP_DATE_TO_SQLTS] = {DateToStamp, 4, kNotRead, kNotRead, 16};
  t[OP_SQLTS_TO_DATE] = {StampToDate, 16, kNotRead, kNotRead, 4};
  t[OP_YEAR_OF_SQLTS] = {YearOfStamp, 16, kNotRead, kNotRead, 8};
  t[OP_MONTH_OF_SQLTS] = {MonthOfStamp, 16, kNotRead, kNotRead, 8};
  t[OP_DAY_OF_SQLTS] = {DayOfStamp, 16, kNotRead, kNotRead, 8};
  t[OP_HOUR_OF_SQLTS] = {HourOfStamp, 16, kNotRead, kNotRead, 8};
  t[OP_MINUTE_OF_SQLTS] = {MinuteOfStamp, 16, kNotRead, kNotRead, 8};
  t[OP_SECOND_OF_SQLTS] = {SecondOfStamp, 16, kNotRead, kNotRead, 8};
}
