#include "engine/expr/datetime.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace {
// Days in the Gregorian cycles that DaysToDate peels off.
constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPerCentury = 36524;  // a century without its 400-year leap day
constexpr int32_t kDaysPer4Years = 1461;
constexpr int32_t kDaysPerYear = 365;
constexpr int32_t kDaysPerLeapYear = 366;

// Milliseconds to days, in extended precision as the datetime split needs.
constexpr long double kDaysPerMs = 1.0L / kMsPerDay;
// Day numbers a split may answer: one short of the 32-bit range at both ends,
// so the one-day correction after the split cannot overflow.
constexpr long double kMaxSplitDays = std::numeric_limits<int32_t>::max() - 1;
// More days than the 16-bit years span; the month walk of an addition stays short.
constexpr double kMaxDaySpan = 65536.0 * kDaysPerLeapYear;

bool IsLeap(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Length of month 1..12 of the year.
int32_t MonthLength(int32_t month, int32_t year) { return DaysPerMonth[IsLeap(year)][month]; }

// Days of the months before `month` in the year, at most the whole year.
int32_t DaysBeforeMonth(uint16_t month, int16_t year) {
  const int32_t last = month - 1 < kMonthsPerYear ? month - 1 : kMonthsPerYear;
  int32_t days = 0;
  for (int32_t m = 1; m <= last; ++m) days += MonthLength(m, year);
  return days;
}
}  // namespace

int YearIsLeap(int16_t year) { return IsLeap(year) ? 1 : 0; }

uint16_t DayOfYear(uint16_t month, uint16_t day, int16_t year) {
  return static_cast<uint16_t>(day + DaysBeforeMonth(month, year));
}

void MonthAndDay(uint16_t dayOfYear, int16_t year, uint16_t* month, uint16_t* day) {
  int32_t rest = dayOfYear;
  int32_t m = 1;
  while (m < kMonthsPerYear && rest > MonthLength(m, year)) {
    rest -= MonthLength(m, year);
    ++m;
  }
  *month = static_cast<uint16_t>(m);
  *day = static_cast<uint16_t>(rest);
}

int32_t DateToDays(uint16_t month, uint16_t day, int16_t year) {
  const int32_t y = year - 1;  // whole years before this one; divisions truncate toward zero
  return day + DaysBeforeMonth(month, year) + y * kDaysPerYear + y / 4 - y / 100 + y / 400;
}

void DaysToDate(int32_t days, uint16_t* month, uint16_t* day, int16_t* year) {
  if (days < 1 || days > kMaxDayNumber) {
    *month = 0;
    *day = 0;
    *year = 0;
    return;
  }
  // 1. The remainders within the 400-year, century, 4-year and year cycles.
  const int32_t a = days % kDaysPer400Years;
  const int32_t b = a % kDaysPerCentury;
  const int32_t c = b % kDaysPer4Years;
  int32_t d = c % kDaysPerYear;
  // 2. The year the day falls in, unless it is the last day of one.
  int32_t y = (days / kDaysPer400Years) * 400 + (a / kDaysPerCentury) * 100 +
              (b / kDaysPer4Years) * 4 + c / kDaysPerYear + 1;
  // 3. A remainder of 0 is the last day of the year before: 366 for the last
  // day of a 4-year or 400-year cycle.
  if (d == 0) {
    --y;
    d = c != 0 ? kDaysPerYear : b != 0 ? kDaysPerLeapYear : a != 0 ? kDaysPerYear : kDaysPerLeapYear;
  }
  // 4. Month and day within that year.
  *year = static_cast<int16_t>(y);
  MonthAndDay(static_cast<uint16_t>(d), *year, month, day);
}

void SplitTimeStamp(double value, int32_t* days, int32_t* ms) {
  const long double x = value;
  const long double whole = truncl(x * kDaysPerMs);
  if (!(fabsl(whole) <= kMaxSplitDays)) {  // also false for NaN
    *days = 0;
    *ms = 0;
    return;
  }
  int32_t d = static_cast<int32_t>(whole);
  int32_t rest = static_cast<int32_t>(truncl(x - static_cast<long double>(d) * kMsPerDay));
  if (rest < 0) {
    d -= 1;
    rest += kMsPerDay;
  }
  if (rest >= kMsPerDay) {
    rest -= kMsPerDay;
    d += 1;
  }
  *days = d;
  *ms = rest;
}

void SplitTime(int32_t ms, uint16_t* hour, uint16_t* minute, uint16_t* msOfMinute) {
  if (ms < 0 || ms >= kMsPerDay) {
    *hour = 0;
    *minute = 0;
    *msOfMinute = 0;
    return;
  }
  *hour = static_cast<uint16_t>(ms / kMsPerHour);
  const int32_t rest = ms % kMsPerHour;
  *minute = static_cast<uint16_t>(rest / kMsPerMinute);
  *msOfMinute = static_cast<uint16_t>(rest % kMsPerMinute);
}

DSStatus TimeToMs(uint16_t hour, uint16_t minute, uint16_t msOfMinute, int32_t* ms) {
  if (hour > 23 || minute > 59 || msOfMinute >= kMsPerMinute) return DSERR_TIMEOUTOFRANGE;
  *ms = (hour * 60 + minute) * kMsPerMinute + msOfMinute;
  return DS_OK;
}

DSStatus MakeTimeStamp(int32_t days, int32_t ms, double* value) {
  if (ms > kMsPerDay) return DSERR_TIMESTAMPOUTOFRANGE;
  *value = static_cast<double>(days) * kMsPerDay + ms;
  return DS_OK;
}

SqlTimeStamp PackSqlTimeStamp(int16_t year, uint16_t month, uint16_t day, uint16_t hour,
                              uint16_t minute, uint16_t second, uint32_t fraction) {
  SqlTimeStamp stamp;
  stamp.year = year;
  stamp.month = month;
  stamp.day = day;
  stamp.hour = hour;
  stamp.minute = minute;
  stamp.second = second;
  stamp.fraction = fraction;
  return stamp;
}

void UnpackSqlTimeStamp(const SqlTimeStamp& stamp, int16_t* year, uint16_t* month,
                        uint16_t* day, uint16_t* hour, uint16_t* minute, uint16_t* second,
                        uint32_t* fraction) {
  *year = stamp.year;
  *month = stamp.month;
  *day = stamp.day;
  *hour = stamp.hour;
  *minute = stamp.minute;
  *second = stamp.second;
  *fraction = stamp.fraction;
}

DSStatus SqlTimeStampToTimeStamp(const SqlTimeStamp& stamp, double* value) {
  // 1. The date part; an all-zero date is day 0.
  int32_t days = 0;
  if (stamp.year + stamp.month + stamp.day > 0)
    days = DateToDays(stamp.month, stamp.day, stamp.year);
  // 2. The time part; a refused one stays midnight.
  int32_t ms = 0;
  if (stamp.hour != 0 || stamp.minute != 0 || stamp.second != 0 || stamp.fraction != 0) {
    const auto msOfMinute = static_cast<uint16_t>(stamp.second * 1000u + stamp.fraction);
    if (TimeToMs(stamp.hour, stamp.minute, msOfMinute, &ms) != DS_OK) ms = 0;
  }
  // 3. Both together.
  return MakeTimeStamp(days, ms, value);
}

SqlTimeStamp TimeStampToSqlTimeStamp(double value) {
  int32_t days = 0;
  int32_t ms = 0;
  SplitTimeStamp(value, &days, &ms);
  uint16_t month = 0, day = 0, hour = 0, minute = 0, msOfMinute = 0;
  int16_t year = 0;
  DaysToDate(days, &month, &day, &year);
  SplitTime(ms, &hour, &minute, &msOfMinute);
  return PackSqlTimeStamp(year, month, day, hour, minute,
                          static_cast<uint16_t>(msOfMinute / kMsPerSecond),
                          static_cast<uint32_t>(msOfMinute % kMsPerSecond));
}

void AddDaysToSqlTimeStamp(SqlTimeStamp* stamp, double days) {
  if (stamp->month < 1 || stamp->month > kMonthsPerYear) return;
  const double whole = std::trunc(days);
  if (!(std::fabs(whole) <= kMaxDaySpan)) return;  // also false for NaN
  // 1. The day to reach, counted from the stamp's month.
  int32_t n = static_cast<int32_t>(whole) + stamp->day;
  int32_t m = stamp->month;
  int32_t y = stamp->year;
  // 2. Forward through the months while the day lies past this one.
  while (n > MonthLength(m, y)) {
    n -= MonthLength(m, y);
    if (++m > kMonthsPerYear) {
      m = 1;
      ++y;
    }
  }
  // 3. Backward while the day lies before this month.
  while (n < 1) {
    if (--m < 1) {
      m = kMonthsPerYear;
      --y;
    }
    n += MonthLength(m, y);
  }
  // 4. The new date; the time fields stay.
  if (y < std::numeric_limits<int16_t>::min() || y > std::numeric_limits<int16_t>::max()) return;
  stamp->year = static_cast<int16_t>(y);
  stamp->month = static_cast<uint16_t>(m);
  stamp->day = static_cast<uint16_t>(n);
}

int32_t CompareSqlTimeStamp(const SqlTimeStamp& a, const SqlTimeStamp& b) {
  const uint16_t partsA[] = {static_cast<uint16_t>(a.year), a.month, a.day,
                             a.hour, a.minute, a.second};
  const uint16_t partsB[] = {static_cast<uint16_t>(b.year), b.month, b.day,
                             b.hour, b.minute, b.second};
  for (size_t i = 0; i < std::size(partsA); ++i)
    if (partsA[i] != partsB[i]) return int32_t{partsA[i]} - int32_t{partsB[i]};
  const int64_t diff = int64_t{a.fraction} - int64_t{b.fraction};
  if (diff > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (diff < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(diff);
}
