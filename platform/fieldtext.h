// Display texts of date and time values as records hold them, in the
// program's day.month.year and hour:minute:second form.
#pragma once
#include <cstdint>
#include <string>

namespace FieldText {
// A day number (0001-01-01 is day 1) as "dd.mm.yyyy"; "" for days before day 1
// or past 9999-12-31.
std::string Date(int32_t days);
// Milliseconds since midnight as "hh:nn:ss"; "" outside one day.
std::string Time(int32_t ms);
// A datetime (day number * 86,400,000 + ms) as "dd.mm.yyyy", with
// " hh:nn:ss" when the time of day is not midnight; "" when out of range.
std::string DateTime(double value);
}  // namespace FieldText
