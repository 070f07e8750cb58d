#include "engine/packet/xmlcalendar.h"

#include <cmath>

namespace {

constexpr int32_t kMonths = 12;
constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPer100Years = 36524;
constexpr int32_t kDaysPer4Years = 1461;
constexpr int32_t kDaysPerYear = 365;
constexpr int32_t kMsPerMinute = 60000;
constexpr int32_t kMsPerHour = 3600000;

const int32_t* LengthsOf(int32_t year) { return XmlMonthLengths[XmlIsLeapYear(year) ? 1 : 0]; }

}  // namespace

bool XmlIsLeapYear(int32_t year) {
  return year % 4 == 0 && !(year % 100 == 0 && year % 400 != 0);
}

void XmlMonthAndDay(int32_t dayOfYear, int32_t year, int32_t* month, int32_t* day) {
  const int32_t* lengths = LengthsOf(year);
  int32_t m = 1;
  while (m < kMonths && dayOfYear > lengths[m]) dayOfYear -= lengths[m++];
  *month = m;
  *day = dayOfYear;
}

void XmlDaysToDate(int32_t days, int32_t* year, int32_t* month, int32_t* day) {
  if (days <= 0) {
    *year = *month = *day = 0;
    return;
  }
  const int32_t r400 = days % kDaysPer400Years;
  const int32_t r100 = r400 % kDaysPer100Years;
  const int32_t r4 = r100 % kDaysPer4Years;
  int32_t d = r4 % kDaysPerYear;
  int32_t y = 400 * (days / kDaysPer400Years) + 100 * (r400 / kDaysPer100Years) +
              4 * (r100 / kDaysPer4Years) + r4 / kDaysPerYear + 1;
  if (d == 0) {
    // The last day of a year: of a leap year when the four-year run is
    // complete, unless that run ends a century that is not a leap century.
    --y;
    d = r4 == 0 && (r100 != 0 || r400 == 0) ? 366 : 365;
  }
  *year = y;
  XmlMonthAndDay(d, y, month, day);
}

void XmlSplitTime(int32_t ms, int32_t* hour, int32_t* minute, int32_t* msOfMinute) {
  if (ms < 0 || ms >= kXmlMsPerDay) {
    *hour = *minute = *msOfMinute = 0;
    return;
  }
  *hour = ms / kMsPerHour;
  *minute = (ms - *hour * kMsPerHour) / kMsPerMinute;
  *msOfMinute = ms - *hour * kMsPerHour - *minute * kMsPerMinute;
}

void XmlSplitTimeStamp(double value, int32_t* days, int32_t* ms) {
  *days = 0;
  *ms = 0;
  const double day = std::trunc(value * (1.0 / kXmlMsPerDay));
  // Converting a value outside i32 (or a NaN) to an integer is undefined.
  if (!(day >= INT32_MIN + 1.0 && day <= INT32_MAX - 1.0)) return;
  int32_t d = static_cast<int32_t>(day);
  const double rest = std::trunc(value - static_cast<double>(d) * kXmlMsPerDay);
  if (!(rest > -2.0 * kXmlMsPerDay && rest < 2.0 * kXmlMsPerDay)) return;
  int32_t m = static_cast<int32_t>(rest);
  if (m < 0) {
    --d;
    m += kXmlMsPerDay;
  } else if (m >= kXmlMsPerDay) {
    ++d;
    m -= kXmlMsPerDay;
  }
  *days = d;
  *ms = m;
}

int32_t XmlDayOfYear(int32_t month, int32_t day, int32_t year) {
  const int32_t* lengths = LengthsOf(year);
  for (int32_t m = 1; m < month && m <= kMonths; ++m) day += lengths[m];
  return day;
}

int32_t XmlDateToDays(int32_t month, int32_t day, int32_t year) {
  const int64_t y = static_cast<int64_t>(year) - 1;
  const int64_t days = XmlDayOfYear(month, day, year) + y * kDaysPerYear + y / 4 - y / 100 + y / 400;
  // Only years far outside any date wrap; the cut keeps the sum defined.
  return static_cast<int32_t>(static_cast<uint32_t>(days));
}

double XmlMakeTimeStamp(int32_t days, int32_t ms) {
  return static_cast<double>(days) * kXmlMsPerDay + ms;
}

DSStatus XmlTimeToMs(uint16_t hour, uint16_t minute, uint16_t msOfMinute, int32_t* ms) {
  if (hour > 23 || minute > 59 || msOfMinute > 59999) return DSERR_TIMEOUTOFRANGE;
  *ms = (hour * 60 + minute) * kMsPerMinute + msOfMinute;
  return DS_OK;
}
