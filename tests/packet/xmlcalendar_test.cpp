// The XML texts' own calendar must agree with the expression engine's for
// every day the dates of a table can name.
#include "engine/packet/xmlcalendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/expr/datetime.h"

namespace {

// Feeds the same numbers to the XML functions and to the expression engine's and compares the
// parts they return. Days are checked in both directions, number to date and back, while times and
// time stamps are split and whole stamps put together again. Inputs with no valid date or time are
// pinned to fixed results. The two day functions order their results differently: year, month, day
// here and month, day, year in the engine.
TEST(XmlCalendar, AgreesWithTheEngineCalendarForEveryDay) {
  const int32_t last = DateToDays(12, 31, 9999);
  int mismatches = 0;
  // Five mismatches end the loop, so a broken calendar does not report millions of days.
  for (int32_t n = 1; n <= last && mismatches < 5; ++n) {
    int32_t year, month, day;
    XmlDaysToDate(n, &year, &month, &day);
    uint16_t m, d;
    int16_t y;
    DaysToDate(n, &m, &d, &y);
    if (year != y || month != m || day != d || XmlDateToDays(month, day, year) != n) {
      ++mismatches;
      ADD_FAILURE() << "day " << n << ": " << year << "-" << month << "-" << day << " against " << y
                    << "-" << m << "-" << d;
    }
  }
  for (int32_t year = 1; year <= 9999; ++year)
    ASSERT_EQ(XmlIsLeapYear(year), YearIsLeap(static_cast<int16_t>(year)) != 0) << year;
}

TEST(XmlCalendar, DayNumbersOutsideTheCalendar) {
  struct Case {
    int32_t days;
    int32_t year, month, day;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {-1, 0, 0, 0},
      {std::numeric_limits<int32_t>::min(), 0, 0, 0},
      {DateToDays(12, 31, 9999) + 1, 10000, 1, 1},  // this calendar goes on past the 16-bit years
  };
  for (const Case& c : cases) {
    int32_t year = -1, month = -1, day = -1;
    XmlDaysToDate(c.days, &year, &month, &day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
  EXPECT_EQ(XmlDateToDays(0, 0, 0), -365);
}

TEST(XmlCalendar, TimesAndTimeStampsAgree) {
  for (int32_t ms : {0, 1, 59999, 60000, 3599999, 3600000, 49507250, 86399999, 86400000, -1}) {
    int32_t h, m, r;
    // The third part holds seconds and milliseconds together: 49507250 is 13 hours, 45 minutes and
    // 7250 ms. The values 86400000 and -1 lie outside a day, and there the two functions just have
    // to agree.
    XmlSplitTime(ms, &h, &m, &r);
    uint16_t eh, em, er;
    SplitTime(ms, &eh, &em, &er);
    EXPECT_EQ(h, eh) << ms;
    EXPECT_EQ(m, em) << ms;
    EXPECT_EQ(r, er) << ms;
  }
  const double stamps[] = {0.0, 1.0, -1.0, 86400000.0, 86399999.0, 63000000000000.0,
                           63000000000000.5, -86400000.5, 8.64e14};
  for (double v : stamps) {
    int32_t days, ms, edays, ems;
    XmlSplitTimeStamp(v, &days, &ms);
    SplitTimeStamp(v, &edays, &ems);
    EXPECT_EQ(days, edays) << v;
    EXPECT_EQ(ms, ems) << v;
    // The parts are whole numbers, so a stamp with a fraction of a millisecond cannot be put
    // together again exactly.
    if (std::trunc(v) == v) {
      EXPECT_EQ(XmlMakeTimeStamp(days, ms), v) << v;
    }
  }
  for (double bad : {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
    // Starting from 7 shows that both results are really set to 0 for a stamp that has no day
    // number.
    int32_t days = 7, ms = 7;
    XmlSplitTimeStamp(bad, &days, &ms);
    EXPECT_EQ(days, 0);
    EXPECT_EQ(ms, 0);
  }
  struct Case {
    uint16_t h, m, r;
    DSStatus status;
  };
  const Case cases[] = {{23, 59, 59999, DS_OK}, {24, 0, 0, DSERR_TIMEOUTOFRANGE},
                        {0, 60, 0, DSERR_TIMEOUTOFRANGE}, {0, 0, 60000, DSERR_TIMEOUTOFRANGE}};
  for (const Case& c : cases) {
    int32_t ms = -1, ems = -1;
    EXPECT_EQ(XmlTimeToMs(c.h, c.m, c.r, &ms), c.status);
    EXPECT_EQ(TimeToMs(c.h, c.m, c.r, &ems), c.status);
    // Both start at -1, so this also holds the two functions to the same result when they refuse a
    // time.
    EXPECT_EQ(ms, ems);
  }
}

}  // namespace
