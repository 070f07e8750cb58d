#include "platform/fieldtext.h"

#include <cmath>
#include <cstdio>

namespace FieldText {
namespace {
constexpr int32_t kMsPerDay = 86'400'000;
constexpr int32_t kLastDay = 3'652'059;         // 9999-12-31
constexpr int64_t kDaysTo1970 = 719'163;         // the day number of 1970-01-01
constexpr int64_t kDaysPerEra = 146'097;         // 400 Gregorian years

// The civil date of days since 1970-01-01 (the era-based method).
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719'468;
  const int64_t era = (z >= 0 ? z : z - (kDaysPerEra - 1)) / kDaysPerEra;
  const int64_t doe = z - era * kDaysPerEra;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}
}  // namespace

std::string Date(int32_t days) {
  if (days < 1 || days > kLastDay) return "";
  int year = 0, month = 0, day = 0;
  CivilFromDays(days - kDaysTo1970, &year, &month, &day);
  char text[48];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
  return text;
}

std::string Time(int32_t ms) {
  if (ms < 0 || ms >= kMsPerDay) return "";
  const int32_t seconds = ms / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

std::string DateTime(double value) {
  if (!std::isfinite(value) || value < 0 || value >= (static_cast<double>(kLastDay) + 1) * kMsPerDay)
    return "";
  const auto days = static_cast<int32_t>(std::floor(value / kMsPerDay));
  const auto ms = static_cast<int32_t>(value - static_cast<double>(days) * kMsPerDay);
  const std::string date = Date(days);
  if (date.empty() || ms == 0) return date;
  return date + " " + Time(ms);
}
}  // namespace FieldText
