// Display texts of dates, times and datetimes.
#include "platform/fieldtext.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
constexpr double kMsPerDay = 86'400'000.0;

TEST(FieldText, Dates) {
  struct Case {
    int32_t days;
    const char* text;
  };
  const Case cases[] = {{1, "01.01.0001"},        {719'163, "01.01.1970"}, {730'179, "29.02.2000"},
                        {3'652'059, "31.12.9999"}, {0, ""},                {-5, ""},
                        {3'652'060, ""}};
  for (const Case& c : cases) EXPECT_EQ(FieldText::Date(c.days), c.text) << c.days;
}

TEST(FieldText, Times) {
  struct Case {
    int32_t ms;
    const char* text;
  };
  const Case cases[] = {{0, "00:00:00"}, {45'296'789, "12:34:56"}, {86'399'999, "23:59:59"},
                        {86'400'000, ""}, {-1, ""}};
  for (const Case& c : cases) EXPECT_EQ(FieldText::Time(c.ms), c.text) << c.ms;
}

TEST(FieldText, DateTimes) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{719'163 * kMsPerDay, "01.01.1970"},
                        {719'163 * kMsPerDay + 45'296'000, "01.01.1970 12:34:56"},
                        {-1.0, ""},
                        {std::numeric_limits<double>::quiet_NaN(), ""},
                        {1e300, ""}};
  for (const Case& c : cases) EXPECT_EQ(FieldText::DateTime(c.value), c.text) << c.value;
}
}  // namespace
