/*
 * Checks the calendar, the time of day, a date-time held as a double, and a sixteen-byte timestamp
 * with separate fields. The forms build on each other: day 1 is 1 January of year 1, the double is
 * the day number times 86,400,000 plus the milliseconds of the day, and a timestamp is converted
 * by way of both. Many cases have no valid answer and fix what happens then: zero fields, an error
 * status or an output left as it was.
 */
#include "engine/expr/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
struct Date {
  int16_t year;
  uint16_t month;
  uint16_t day;
  bool operator==(const Date&) const = default;
};

Date DateOf(int32_t days) {
  // Start values that no date has, so an output that DaysToDate leaves unwritten fails the
  // comparison.
  Date d{-1, 99, 99};
  DaysToDate(days, &d.month, &d.day, &d.year);
  return d;
}

std::ostream& operator<<(std::ostream& os, const Date& d) {
  return os << d.year << "-" << d.month << "-" << d.day;
}

SqlTimeStamp Stamp(int16_t year, uint16_t month, uint16_t day, uint16_t hour = 0,
                   uint16_t minute = 0, uint16_t second = 0, uint32_t fraction = 0) {
  return PackSqlTimeStamp(year, month, day, hour, minute, second, fraction);
}

bool SameStamp(const SqlTimeStamp& a, const SqlTimeStamp& b) {
  // Comparing raw bytes works because six 16-bit fields and one 32-bit field fill the sixteen
  // bytes without padding.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 9999 * 365 plus the leap days, 2499 - 99 + 24, gives 3652059.
constexpr int32_t kDay9999_12_31 = 3652059;
}  // namespace

TEST(Calendar, DayNumbersOfKnownDates) {
  struct Case {
    int32_t days;
    Date date;
  };
  // The critical days are the last ones of a 4, 100 or 400 year cycle, such as 1461, 36524 and
  // 146097, where plain division by the cycle length lands one year too far. 1 March 1900 is 59
  // days after 1 January because 1900 has no leap day, while in 2000 the same distance reaches 29
  // February.
  const Case cases[] = {
      {1, {1, 1, 1}},          {365, {1, 12, 31}},        {366, {2, 1, 1}},
      {1461, {4, 12, 31}},     {1460, {4, 12, 30}},       {36524, {100, 12, 31}},
      {36525, {101, 1, 1}},    {146096, {400, 12, 30}},   {146097, {400, 12, 31}},
      {146098, {401, 1, 1}},   {693596, {1900, 1, 1}},    {693655, {1900, 3, 1}},
      {730120, {2000, 1, 1}},  {730179, {2000, 2, 29}},   {738886, {2024, 1, 1}},
      {738945, {2024, 2, 29}}, {kDay9999_12_31, {9999, 12, 31}},
      {kMaxDayNumber, {32767, 12, 31}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateOf(c.days), c.date) << c.days;
    EXPECT_EQ(DateToDays(c.date.month, c.date.day, c.date.year), c.days) << c.date;
  }
}

TEST(Calendar, DayNumbersWithoutDateGiveZeroDate) {
  // The day after kMaxDayNumber would fall into year 32768, which a 16-bit year can't hold.
  for (int32_t days : {0, -1, -146097, std::numeric_limits<int32_t>::min(), kMaxDayNumber + 1,
                       std::numeric_limits<int32_t>::max()})
    EXPECT_EQ(DateOf(days), (Date{0, 0, 0})) << days;
}

// Works like an induction: day 1 is fixed by the table above, and each later day must be the
// direct successor of the one before, within the month, into the next month or into the next year.
// A gap or a repeated date therefore fails at the day where it occurs.
TEST(Calendar, EveryDayFromYearOneTo9999RoundTripsAndFollowsTheDayBefore) {
  Date previous = DateOf(1);
  for (int32_t n = 2; n <= kDay9999_12_31; ++n) {
    const Date d = DateOf(n);
    const bool nextDay = d.year == previous.year && d.month == previous.month &&
                         d.day == previous.day + 1;
    const bool nextMonth = d.year == previous.year && d.month == previous.month + 1 && d.day == 1 &&
                           previous.day == DaysPerMonth[YearIsLeap(previous.year)][previous.month];
    const bool nextYear = d.year == previous.year + 1 && d.month == 1 && d.day == 1 &&
                          previous.month == 12 && previous.day == 31;
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << n << ": " << previous << " then " << d;
    ASSERT_EQ(DateToDays(d.month, d.day, d.year), n) << d;
    previous = d;
  }
}

TEST(Calendar, LeapYears) {
  struct Case {
    int16_t year;
    int leap;
  };
  // The rule carries on through year 0 into negative years, so -100 is a common year and -400 a
  // leap year.
  const Case cases[] = {{1900, 0}, {2000, 1}, {2004, 1}, {2023, 0}, {2024, 1}, {2100, 0},
                        {1600, 1}, {0, 1},    {-4, 1},   {-100, 0}, {-400, 1}, {32767, 0}};
  for (const auto& c : cases) EXPECT_EQ(YearIsLeap(c.year), c.leap) << c.year;
}

TEST(Calendar, DayOfYearNeverReadsPastTheMonthTable) {
  struct Case {
    uint16_t month, day;
    int16_t year;
    uint16_t dayOfYear;
  };
  // A month above 12 adds the whole year and no more: month 255 of 2023 gives 365 + 1 = 366, just
  // like month 13. Month 0 adds nothing. The day is not checked: 2/40 is 31 + 40 = 71.
  const Case cases[] = {
      {1, 1, 2023, 1},     {3, 1, 2023, 60},   {3, 1, 2024, 61},    {12, 31, 2024, 366},
      {0, 5, 2023, 5},     {13, 1, 2023, 366}, {13, 1, 2024, 367},  {255, 1, 2023, 366},
      {65535, 0, 2024, 366}, {2, 40, 2023, 71},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DayOfYear(c.month, c.day, c.year), c.dayOfYear) << c.month << "/" << c.day;
  // A month past December continues into the next year, however far past.
  EXPECT_EQ(DateToDays(13, 1, 2023), DateToDays(1, 1, 2024));
  // However large the month, the result is at most the year after, not 242 months later.
  EXPECT_EQ(DateToDays(255, 1, 2023), DateToDays(1, 1, 2024));
  EXPECT_EQ(DateToDays(0, 1, 2023), DateToDays(1, 1, 2023));
  EXPECT_EQ(DateToDays(1, 0, 1), 0);
}

TEST(Calendar, MonthAndDayStopsAtDecember) {
  struct Case {
    uint16_t dayOfYear;
    int16_t year;
    uint16_t month, day;
  };
  // 334 days precede December in a common year, so day 366 of 2023 becomes 12/32 and larger
  // numbers just grow the day. Day 0 stays in January as day 0.
  const Case cases[] = {
      {1, 2023, 1, 1},    {59, 2023, 2, 28},  {60, 2023, 3, 1},     {60, 2024, 2, 29},
      {365, 2023, 12, 31}, {366, 2024, 12, 31}, {366, 2023, 12, 32}, {0, 2023, 1, 0},
      {65535, 2023, 12, 65535 - 334},
  };
  for (const auto& c : cases) {
    uint16_t month = 99, day = 99;
    MonthAndDay(c.dayOfYear, c.year, &month, &day);
    EXPECT_EQ(month, c.month) << c.dayOfYear << " of " << c.year;
    EXPECT_EQ(day, c.day) << c.dayOfYear << " of " << c.year;
  }
}

TEST(TimeOfDay, SplitAndJoin) {
  struct Case {
    int32_t ms;
    uint16_t hour, minute, msOfMinute;
  };
  // Seconds and milliseconds stay together, up to 59999, which still fits 16 bits. 45296789 is 12
  // hours (43200000), 34 minutes (2040000) and 56789.
  const Case cases[] = {
      {0, 0, 0, 0},
      {86399999, 23, 59, 59999},
      {45296789, 12, 34, 56789},
      {86400000, 0, 0, 0},  // a whole day is no time of day
      {-1, 0, 0, 0},
      {std::numeric_limits<int32_t>::max(), 0, 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t hour = 99, minute = 99, msOfMinute = 99;
    SplitTime(c.ms, &hour, &minute, &msOfMinute);
    EXPECT_EQ(hour, c.hour) << c.ms;
    EXPECT_EQ(minute, c.minute) << c.ms;
    EXPECT_EQ(msOfMinute, c.msOfMinute) << c.ms;
    // The other inputs were all split into zeros, so joining them can't bring the original number
    // back.
    if (c.ms >= 0 && c.ms < kMsPerDay) {
      int32_t back = -1;
      EXPECT_EQ(TimeToMs(hour, minute, msOfMinute, &back), DS_OK);
      EXPECT_EQ(back, c.ms);
    }
  }
}

TEST(TimeOfDay, PartsOutOfRangeAreRefusedAndNothingIsWritten) {
  struct Case {
    uint16_t hour, minute, msOfMinute;
  };
  // The first three cases are each one past the largest allowed part.
  const Case cases[] = {{24, 0, 0}, {0, 60, 0}, {0, 0, 60000}, {65535, 65535, 65535}};
  for (const auto& c : cases) {
    int32_t ms = 12345;
    EXPECT_EQ(TimeToMs(c.hour, c.minute, c.msOfMinute, &ms), DSERR_TIMEOUTOFRANGE);
    EXPECT_EQ(ms, 12345);
  }
}

TEST(DateTime, MakeAcceptsAWholeDayOfMillisecondsAndNoMore) {
  struct Case {
    int32_t days, ms;
    DSStatus status;
    double value;
  };
  // The limit is inclusive: 86400000 is accepted beside day 0 and gives the same value as day 1 at
  // midnight. Negative milliseconds pass too. On refusal the output keeps its 7.
  const Case cases[] = {
      {1, 0, DS_OK, 86400000.0},
      {738886, 0, DS_OK, 63839750400000.0},
      {0, 86400000, DS_OK, 86400000.0},
      {0, -1, DS_OK, -1.0},
      {0, 86400001, DSERR_TIMESTAMPOUTOFRANGE, 7.0},
  };
  for (const auto& c : cases) {
    double value = 7.0;
    EXPECT_EQ(MakeTimeStamp(c.days, c.ms, &value), c.status) << c.days << " " << c.ms;
    EXPECT_EQ(value, c.value) << c.days << " " << c.ms;
  }
}

TEST(DateTime, SplitGivesDayAndMillisecondsOfTheDay) {
  struct Case {
    double value;
    int32_t days, ms;
  };
  // The day rounds down so that the milliseconds are never negative: -1 is day -1 with 86399999. A
  // fraction of a millisecond is dropped toward zero before that, otherwise -86400000.5 would end
  // up on day -2.
  const Case cases[] = {
      {-1.0, -1, 86399999},
      {0.0, 0, 0},
      {0.5, 0, 0},
      {86400000.0, 1, 0},
      {63839750400000.0, 738886, 0},
      {63839750400000.0 + 45296789, 738886, 45296789},
      {-86400000.5, -1, 0},  // the half millisecond truncates away
      {2147483646.0 * 86400000.0, 2147483646, 0},
      // No day number fits: a defined zero instead of a truncation.
      {kNaN, 0, 0},
      {kInf, 0, 0},
      {-kInf, 0, 0},
      {1e300, 0, 0},
      {-1e300, 0, 0},
      {std::numeric_limits<double>::max(), 0, 0},
      {4e9 * 86400000.0, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t days = 99, ms = 99;
    SplitTimeStamp(c.value, &days, &ms);
    EXPECT_EQ(days, c.days) << c.value;
    EXPECT_EQ(ms, c.ms) << c.value;
  }
}

TEST(SqlTimeStamp, LayoutIsLittleEndianSixteenBytes) {
  const SqlTimeStamp s = Stamp(2024, 2, 29, 23, 58, 57, 0x01020304);
  // 2024 is 0x07E8, so E8 comes first. Every field has a different value, so two swapped fields
  // can't go unnoticed.
  const uint8_t expected[16] = {0xE8, 0x07, 2, 0, 29, 0, 23, 0, 58, 0, 57, 0, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(&s, expected, sizeof expected), 0);
  int16_t year = 0;
  uint16_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t fraction = 0;
  UnpackSqlTimeStamp(s, &year, &month, &day, &hour, &minute, &second, &fraction);
  EXPECT_EQ(year, 2024);
  EXPECT_EQ(month, 2);
  EXPECT_EQ(day, 29);
  EXPECT_EQ(hour, 23);
  EXPECT_EQ(minute, 58);
  EXPECT_EQ(second, 57);
  EXPECT_EQ(fraction, 0x01020304u);
}

TEST(SqlTimeStamp, ConvertsToDateTimeAndBack) {
  struct Case {
    SqlTimeStamp stamp;
    double value;
  };
  // The fraction counts milliseconds here: 500 adds 500 to the value. The last case is one
  // millisecond before the midnight that follows 31 December 9999.
  const Case cases[] = {
      {Stamp(2024, 1, 1, 0, 0, 0, 500), 63839750400000.0 + 500},
      {Stamp(2024, 1, 1, 12, 34, 56, 789), 63839750400000.0 + 45296789},
      {Stamp(1, 1, 1), 86400000.0},
      {Stamp(9999, 12, 31, 23, 59, 59, 999), (kDay9999_12_31 + 1.0) * 86400000.0 - 1},
  };
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_EQ(SqlTimeStampToTimeStamp(c.stamp, &value), DS_OK);
    EXPECT_EQ(value, c.value);
    EXPECT_TRUE(SameStamp(TimeStampToSqlTimeStamp(value), c.stamp)) << c.value;
  }
}

TEST(SqlTimeStamp, RefusedTimePartCountsAsMidnight) {
  struct Case {
    SqlTimeStamp stamp;
    double value;
  };
  // The date survives and the status stays DS_OK, but the whole time is dropped: with 60 seconds
  // the part is 60000, one too many, and the valid hour 1 is lost with it. 70,000 wraps to 70,000
  // - 65,536 = 4,464, which is in range and therefore accepted.
  const Case cases[] = {
      {Stamp(0, 0, 0), 0.0},                                // no date at all is day 0
      {Stamp(0, 0, 0, 1), 3600000.0},                       // a time without a date
      {Stamp(2024, 1, 1, 24), 63839750400000.0},            // hour 24
      {Stamp(2024, 1, 1, 1, 0, 60), 63839750400000.0},      // 60 seconds
      {Stamp(2024, 1, 1, 1, 0, 0, 60000), 63839750400000.0},
      // Seconds and fraction are taken together as 16 bits: 70,000 ms is 4,464.
      {Stamp(2024, 1, 1, 0, 0, 70), 63839750400000.0 + 4464},
  };
  for (const auto& c : cases) {
    double value = -1;
    EXPECT_EQ(SqlTimeStampToTimeStamp(c.stamp, &value), DS_OK);
    EXPECT_EQ(value, c.value);
  }
}

TEST(SqlTimeStamp, DateTimeWithoutDateGivesZeroFields) {
  // The last value is day -3: a finite number that splits well but lies before the first date.
  for (double value : {kNaN, kInf, -1e300, -86400000.0 * 3}) {
    const SqlTimeStamp s = TimeStampToSqlTimeStamp(value);
    EXPECT_EQ(s.year, 0) << value;
    EXPECT_EQ(s.month, 0) << value;
    EXPECT_EQ(s.day, 0) << value;
  }
}

TEST(SqlTimeStamp, AddingDaysCarriesThroughMonthsAndYears) {
  struct Case {
    SqlTimeStamp from;
    double days;
    SqlTimeStamp to;
  };
  // The time of day is carried over unchanged. Part days are cut toward zero, so 0.9 and -0.9 both
  // add nothing. Going back from 1 January of year 1 reaches year 0, although DaysToDate has no
  // date for day 0.
  const Case cases[] = {
      {Stamp(2023, 12, 31, 10, 20, 30, 400), 1, Stamp(2024, 1, 1, 10, 20, 30, 400)},
      {Stamp(2024, 3, 1), -1, Stamp(2024, 2, 29)},
      {Stamp(2023, 3, 1), -1, Stamp(2023, 2, 28)},
      {Stamp(2024, 3, 1), 0.9, Stamp(2024, 3, 1)},
      {Stamp(2024, 3, 1), -0.9, Stamp(2024, 3, 1)},
      {Stamp(2024, 1, 31), 29, Stamp(2024, 2, 29)},
      {Stamp(2023, 1, 31), 29, Stamp(2023, 3, 1)},
      {Stamp(2024, 1, 1), 366, Stamp(2025, 1, 1)},
      {Stamp(1, 1, 1), -1, Stamp(0, 12, 31)},
      {Stamp(1, 1, 1), kDay9999_12_31 - 1, Stamp(9999, 12, 31)},
      {Stamp(9999, 12, 31), -(kDay9999_12_31 - 1.0), Stamp(1, 1, 1)},
      {Stamp(2023, 4, 31), 0, Stamp(2023, 5, 1)},   // an out-of-range day counts on
      {Stamp(2023, 4, 0), 0, Stamp(2023, 3, 31)},
  };
  for (const auto& c : cases) {
    SqlTimeStamp s = c.from;
    AddDaysToSqlTimeStamp(&s, c.days);
    EXPECT_TRUE(SameStamp(s, c.to)) << c.from.year << "-" << c.from.month << "-" << c.from.day
                                    << " + " << c.days << " gave " << s.year << "-" << s.month
                                    << "-" << s.day;
  }
}

TEST(SqlTimeStamp, AddingDaysLeavesStampsWithoutAnAnswerAsTheyWere) {
  struct Case {
    SqlTimeStamp from;
    double days;
  };
  // Months outside 1 to 12 are refused here, unlike in DateToDays, which accepts them. The last
  // row leaves the range of a 16-bit year: 3e7 days are about 82,000 years.
  const Case cases[] = {
      {Stamp(2024, 0, 10), 1},    {Stamp(2024, 13, 10), 1},  {Stamp(2024, 255, 10), -40},
      {Stamp(2024, 1, 10), kNaN}, {Stamp(2024, 1, 10), kInf}, {Stamp(2024, 1, 10), -1e300},
      {Stamp(32767, 12, 31), 1},  {Stamp(-32768, 1, 1), -1},  {Stamp(2024, 1, 1), 3e7},
  };
  for (const auto& c : cases) {
    SqlTimeStamp s = c.from;
    AddDaysToSqlTimeStamp(&s, c.days);
    EXPECT_TRUE(SameStamp(s, c.from)) << c.from.month << " + " << c.days;
  }
}

TEST(SqlTimeStamp, CompareTakesTheFirstDifferingPart) {
  struct Case {
    SqlTimeStamp a, b;
    int32_t result;
  };
  // The result is the difference of the deciding part, not just its sign: March against January
  // gives 2, and the days are no longer looked at. Years are compared as unsigned 16-bit numbers,
  // which turns -1 into 65535. A fraction difference beyond 32 bits signed is clamped to the
  // nearest limit instead of wrapping.
  const Case cases[] = {
      {Stamp(2024, 1, 1, 0, 0, 0, 500), Stamp(2024, 1, 1, 0, 0, 0, 250), 250},
      {Stamp(2024, 1, 1, 0, 0, 0, 250), Stamp(2024, 1, 1, 0, 0, 0, 500), -250},
      {Stamp(2024, 1, 1), Stamp(2024, 1, 1), 0},
      {Stamp(2024, 3, 1), Stamp(2024, 1, 9), 2},
      {Stamp(2024, 1, 1, 5, 59), Stamp(2024, 1, 1, 6, 0), -1},
      {Stamp(2024, 1, 1, 0, 0, 10, 999), Stamp(2024, 1, 1, 0, 0, 11, 0), -1},
      {Stamp(-1, 1, 1), Stamp(2024, 1, 1), 65535 - 2024},  // a negative year sorts last
      // Fractions far apart keep the sign of their difference.
      {Stamp(1, 1, 1, 0, 0, 0, 0), Stamp(1, 1, 1, 0, 0, 0, 0xFFFFFFFF),
       std::numeric_limits<int32_t>::min()},
      {Stamp(1, 1, 1, 0, 0, 0, 0xFFFFFFFF), Stamp(1, 1, 1, 0, 0, 0, 0),
       std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareSqlTimeStamp(c.a, c.b), c.result);
}
