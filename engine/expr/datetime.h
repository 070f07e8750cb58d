// Dates, times, datetimes and SQL timestamps as the engine stores them, and
// the calendar routines that convert between them. The calendar is the
// proleptic Gregorian one throughout.
//
//   date       i32 day number; 0001-01-01 is day 1 (days since 0000-12-31)
//   time       i32 milliseconds since midnight, 0 to 86,399,999
//   datetime   double: day number * 86,400,000 + milliseconds of the day
//   SQL stamp  16 bytes, below; the fraction counts milliseconds
//
// The routines keep no state. Values read from files may be out of range:
// every routine gives a defined answer for any input and never reads past
// the days-per-month table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/dsrecords.h"

constexpr int32_t kMsPerSecond = 1000;
constexpr int32_t kMsPerMinute = 60 * kMsPerSecond;
constexpr int32_t kMsPerHour = 60 * kMsPerMinute;
constexpr int32_t kMsPerDay = 24 * kMsPerHour;  // 86,400,000
constexpr int32_t kMonthsPerYear = 12;

#pragma pack(push, 1)
// A SQL timestamp field, little-endian as stored in records and packets.
struct SqlTimeStamp {
  int16_t year;
  uint16_t month;     // 1 to 12
  uint16_t day;       // 1 to 31
  uint16_t hour;      // 0 to 23
  uint16_t minute;    // 0 to 59
  uint16_t second;    // 0 to 59
  uint32_t fraction;  // milliseconds, 0 to 999
};
#pragma pack(pop)
static_assert(sizeof(SqlTimeStamp) == 16);
static_assert(offsetof(SqlTimeStamp, fraction) == 12);

// Month lengths: row 0 common years, row 1 leap years; entry 0 of a row is 0
// so that months index it directly.
inline constexpr int32_t DaysPerMonth[2][kMonthsPerYear + 1] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// The largest day number with a 16-bit year: 32767-12-31 (a common year).
constexpr int32_t kMaxDayNumber = 365 + 32766 * 365 + 32766 / 4 - 32766 / 100 + 32766 / 400;

// 1 when the year is a Gregorian leap year (divisible by 4, and not by 100
// unless by 400), else 0.
int YearIsLeap(int16_t year);

// The day within its year: day plus the lengths of the months before month.
// A month above 12 counts the whole year before it; month 0 counts nothing.
uint16_t DayOfYear(uint16_t month, uint16_t day, int16_t year);

// Month and day of a day of the year, subtracting month lengths from January
// on; the subtraction stops at December, so a day of the year beyond the
// year's length leaves a December day above 31.
void MonthAndDay(uint16_t dayOfYear, int16_t year, uint16_t* month, uint16_t* day);

// The day number of a calendar date. Days are not range-checked (day 0 or 32
// simply count on); months outside 1..12 follow DayOfYear.
int32_t DateToDays(uint16_t month, uint16_t day, int16_t year);

// The calendar date of a day number. Day numbers outside 1..kMaxDayNumber,
// day 0 included, give month, day and year 0 (no date).
void DaysToDate(int32_t days, uint16_t* month, uint16_t* day, int16_t* year);

// Splits a datetime into its day number and milliseconds of the day
// (0..86,399,999; -1.0 gives day -1 and 86,399,999). A value that is not a
// number or whose day number does not fit 32 bits gives day 0 and 0 ms.
void SplitTimeStamp(double value, int32_t* days, int32_t* ms);

// Hour, minute and milliseconds of the minute of a time of day. From
// 86,400,000 on, and for negative times, all three are 0.
void SplitTime(int32_t ms, uint16_t* hour, uint16_t* minute, uint16_t* msOfMinute);

// The time of day of its parts into *ms. Answers DSERR_TIMEOUTOFRANGE and
// writes nothing when hour > 23, minute > 59 or msOfMinute > 59,999.
DSStatus TimeToMs(uint16_t hour, uint16_t minute, uint16_t msOfMinute, int32_t* ms);

// The datetime of a day number and milliseconds into *value. Answers
// DSERR_TIMESTAMPOUTOFRANGE and writes nothing when ms exceeds 86,400,000
// (86,400,000 itself is accepted).
DSStatus MakeTimeStamp(int32_t days, int32_t ms, double* value);

// A SQL timestamp of its seven fields, stored as given.
SqlTimeStamp PackSqlTimeStamp(int16_t year, uint16_t month, uint16_t day, uint16_t hour,
                              uint16_t minute, uint16_t second, uint32_t fraction);
// The seven fields of a SQL timestamp.
void UnpackSqlTimeStamp(const SqlTimeStamp& stamp, int16_t* year, uint16_t* month,
                        uint16_t* day, uint16_t* hour, uint16_t* minute, uint16_t* second,
                        uint32_t* fraction);

// The datetime of a SQL timestamp into *value. A zero date counts as day 0; a
// time part that TimeToMs refuses counts as midnight and its status is
// dropped. Answers the status of MakeTimeStamp.
DSStatus SqlTimeStampToTimeStamp(const SqlTimeStamp& stamp, double* value);

// The SQL timestamp of a datetime; the fraction holds the milliseconds.
SqlTimeStamp TimeStampToSqlTimeStamp(double value);

// Adds the whole days of `days` (truncated toward zero) to the date of the
// stamp, carrying through months and years (an out-of-range day counts on);
// the time fields stay. A stamp whose month is outside 1..12, a day count that
// is not a number, or a result beyond the 16-bit years leaves the stamp as it was.
void AddDaysToSqlTimeStamp(SqlTimeStamp* stamp, double days);

// Orders two SQL timestamps: year, month, day, hour, minute and second as
// unsigned 16-bit numbers (a negative year after every positive one), the
// first difference a - b decides; then the fractions, a - b, which keep
// their sign even when the difference does not fit 32 bits.
int32_t CompareSqlTimeStamp(const SqlTimeStamp& a, const SqlTimeStamp& b);
