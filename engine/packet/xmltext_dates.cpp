// Date, time, date-time and SQL timestamp texts.
#include <cstdio>
#include <cstring>

#include "engine/packet/xmlcalendar.h"
#include "engine/packet/xmlcounted.h"
#include "engine/packet/xmlvalues.h"

namespace {

// Digits of the seconds-and-milliseconds group of a time text ("07250").
constexpr int32_t kSecondsDigits = 5;
// Where the minute and the seconds of a time text begin: HH:MM:SSmmm.
constexpr int32_t kMinuteAt = 3;
constexpr int32_t kSecondsAt = 6;
// Where the month, the day, the "T" and the time begin: YYYYMMDDTHH:MM:SSmmm.
constexpr int32_t kSqlMonthAt = 4;
constexpr int32_t kSqlDayAt = 6;
constexpr int32_t kSqlTimeMarkAt = 8;
constexpr int32_t kSqlTimeAt = 9;
constexpr int32_t kMaxMonth = 12;
constexpr int32_t kMaxDay = 31;
constexpr char kNoDate[] = "00000000";

#pragma pack(push, 1)
// The 16 bytes of a SQL timestamp value, every field as stored.
struct SqlStampBytes {
  uint16_t year, month, day, hour, minute, second;
  uint32_t fraction;
};
#pragma pack(pop)
static_assert(sizeof(SqlStampBytes) == 16);

// The counted text from `at` on (empty when the text is shorter), cut to
// `most` bytes when that is given.
int32_t PartLength(int32_t length, int32_t at, int32_t most = -1) {
  int32_t n = length > at ? length - at : 0;
  return most >= 0 && n > most ? most : n;
}

// Where a part at `at` begins: at the end when the text is shorter.
const char* PartAt(const char* text, int32_t length, int32_t at) {
  return text + (length > at ? at : (length > 0 ? length : 0));
}

char* WriteDate(int32_t days, char* text) {
  if (days <= 0) return std::strcpy(text, kNoDate);
  int32_t year, month, day;
  XmlDaysToDate(days, &year, &month, &day);
  std::snprintf(text, kXmlTextBufferSize, "%04d%02d%02d", year, month, day);
  return text;
}

char* WriteTime(int32_t ms, char* text) {
  int32_t hour, minute, rest;
  XmlSplitTime(ms, &hour, &minute, &rest);
  std::snprintf(text, kXmlTextBufferSize, "%02d:%02d:%05d", hour, minute, rest);
  return text;
}

// Seconds x 1000 + milliseconds: the digits up to the first non-digit, with
// zeros put on the right up to five digits ("1" is 10,000).
int32_t SecondsPart(const char* text, int32_t length) {
  int32_t n = 0;
  while (n < length && text[n] >= '0' && text[n] <= '9') ++n;
  if (n >= kSecondsDigits) return AtolCounted(text, n);
  int32_t value = n ? AtolCounted(text, n) : 0;
  for (int32_t k = n; k < kSecondsDigits; ++k) value *= 10;
  return value;
}

// Hour, minute and seconds at their places of a time text, in milliseconds;
// false for parts out of range.
bool ScanTime(const char* text, int32_t length, int32_t* ms) {
  const int32_t hour = AtolCounted(text, length);
  const int32_t minute = AtolCounted(PartAt(text, length, kMinuteAt), PartLength(length, kMinuteAt));
  const int32_t rest = SecondsPart(PartAt(text, length, kSecondsAt), PartLength(length, kSecondsAt));
  return XmlTimeToMs(static_cast<uint16_t>(hour), static_cast<uint16_t>(minute),
                     static_cast<uint16_t>(rest), ms) == DS_OK;
}

// The date groups of a date or date-time text; *pos ends behind the day.
bool ScanDate(const char* text, int32_t length, int32_t* pos, int32_t* days) {
  int32_t year, month, day;
  const int32_t yearDigits = ParseDateDigits(text, length, pos, 4, &year);
  if (yearDigits != 2 && yearDigits != 4) return false;
  if (ParseDateDigits(text, length, pos, 2, &month) != 2) return false;
  if (ParseDateDigits(text, length, pos, 2, &day) == 0) return false;
  if (month > kMaxMonth || day > kMaxDay) return false;
  *days = XmlDateToDays(month, day, year);
  return true;
}

}  // namespace

char* DateToText(const void* value, char* text) {
  return value ? WriteDate(LoadValue<int32_t>(value), text) : nullptr;
}

char* TimeToText(const void* value, char* text) {
  return value ? WriteTime(LoadValue<int32_t>(value), text) : nullptr;
}

char* DateTimeToText(const void* value, char* text) {
  if (!value) return nullptr;
  int32_t days, ms;
  XmlSplitTimeStamp(LoadValue<double>(value), &days, &ms);
  WriteDate(days, text);
  if (days >= 0 && ms != 0) {
    char* end = text + std::strlen(text);
    *end++ = 'T';
    WriteTime(ms, end);
  }
  return text;
}

char* SqlTimeStampToText(const void* value, char* text) {
  if (!value) return nullptr;
  const auto s = LoadValue<SqlStampBytes>(value);
  const auto secondsMs = static_cast<uint16_t>(s.second * 1000 + (s.fraction & 0xFFFF));
  if (s.hour + s.minute + secondsMs != 0)
    std::snprintf(text, kXmlTextBufferSize, "%04d%02d%02dT%02d:%02d:%05d", s.year, s.month, s.day,
                  s.hour, s.minute, secondsMs);
  else
    std::snprintf(text, kXmlTextBufferSize, "%04d%02d%02d", s.year, s.month, s.day);
  return text;
}

int32_t ParseDateDigits(const char* text, int32_t length, int32_t* pos, int32_t maxDigits,
                        int32_t* value) {
  int32_t taken = 0;
  *value = 0;
  while (*pos < length && taken < maxDigits) {
    const char c = text[(*pos)++];
    if (c < '0' || c > '9') continue;
    *value = *value * 10 + (c - '0');
    ++taken;
  }
  return taken;
}

void ParseDateText(const char* text, int32_t length, int32_t* value, bool* blank) {
  int32_t pos = 0;
  *blank = !ScanDate(text, length, &pos, value);
}

void ParseTimeText(const char* text, int32_t length, int32_t* value, bool* blank) {
  *blank = !TextHasNumber(text, length) || !ScanTime(text, length, value);
}

void ParseDateTimeText(const char* text, int32_t length, double* value, bool* blank) {
  int32_t pos = 0;
  int32_t days;
  *blank = !ScanDate(text, length, &pos, &days);
  if (*blank) return;
  int32_t ms = 0;
  if (pos < length && text[pos] == 'T') {
    bool noTime;
    ParseTimeText(text + pos + 1, length - pos - 1, &ms, &noTime);
    if (noTime) ms = 0;
  }
  *value = XmlMakeTimeStamp(days, ms);
}

void ParseSqlDatePart(const char* text, int32_t length, uint16_t* year, uint16_t* month,
                      uint16_t* day) {
  *year = static_cast<uint16_t>(AtolCounted(text, PartLength(length, 0, kSqlMonthAt)));
  *month = static_cast<uint16_t>(
      AtolCounted(PartAt(text, length, kSqlMonthAt), PartLength(length, kSqlMonthAt, 2)));
  *day = static_cast<uint16_t>(
      AtolCounted(PartAt(text, length, kSqlDayAt), PartLength(length, kSqlDayAt, 2)));
}

void ParseSqlTimePart(const char* text, int32_t length, uint16_t* hour, uint16_t* minute,
                      uint16_t* second, uint32_t* fraction) {
  *hour = static_cast<uint16_t>(AtolCounted(text, length));
  *minute = static_cast<uint16_t>(
      AtolCounted(PartAt(text, length, kMinuteAt), PartLength(length, kMinuteAt)));
  const auto rest = static_cast<uint32_t>(
      SecondsPart(PartAt(text, length, kSecondsAt), PartLength(length, kSecondsAt)));
  *second = static_cast<uint16_t>(rest / 1000);
  *fraction = rest % 1000;
}

void ParseSqlTimeStampText(const char* text, int32_t length, uint8_t* out, bool* blank) {
  *blank = !TextHasNumber(text, length);
  if (*blank) return;
  SqlStampBytes s = {};
  ParseSqlDatePart(text, length, &s.year, &s.month, &s.day);
  if (length > kSqlTimeMarkAt && text[kSqlTimeMarkAt] == 'T')
    ParseSqlTimePart(text + kSqlTimeAt, PartLength(length, kSqlTimeAt), &s.hour, &s.minute,
                     &s.second, &s.fraction);
  std::memcpy(out, &s, sizeof s);
}
