// Value texts per XML type: what the writer renders, what the reader takes
// back, and that no parser reads beyond its value.
#include "engine/packet/xmlvalues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/packet/xmlcalendar.h"
#include "tests/packet/exact_text.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Fits an int32_t, but a product with a day count overflows it from 25 days on (25 * 86400000 =
// 2160000000), so the date-time tests below multiply in double.
constexpr int32_t kMsPerDay = 86400000;

// Passes the address of a typed local to a renderer that takes an untyped pointer, so T must be as
// wide as what the renderer reads. The string is built from the returned pointer while the local
// buffer is still alive, and a null answer becomes "(null)" so that it can be compared like other
// text.
template <typename T>
std::string Render(char* (*render)(const void*, char*), T value) {
  char text[kXmlTextBufferSize];
  const char* out = render(&value, text);
  return out ? std::string(out) : std::string("(null)");
}

// Parses through an exact copy of the text; answers blank or the value.
template <typename T>
bool Parse(void (*parse)(const char*, int32_t, T*, bool*), const std::string& text, T* value) {
  const ExactText exact(text);
  // Starts as false, so a blank answer can only have been set by the parser.
  bool blank = false;
  parse(exact.data(), Length(exact), value, &blank);
  return !blank;
}

// Reorders the arguments: callers write year, month, day while XmlDateToDays takes month, day,
// year. Day 1 is 0001-01-01.
int32_t Day(int32_t year, int32_t month, int32_t day) { return XmlDateToDays(month, day, year); }

// The unsigned inputs check that the top bit is taken as a sign: 200 - 256 = -56 for one byte,
// 40000 - 65536 = -25536 for two, and 3000000000 - 4294967296 = -1294967296 for four.
TEST(XmlValueTexts, IntegersAreWrittenSigned) {
  EXPECT_EQ(Render(Int8ToText, int8_t{-128}), "-128");
  EXPECT_EQ(Render(Int8ToText, uint8_t{200}), "-56");
  EXPECT_EQ(Render(Int16ToText, uint16_t{40000}), "-25536");
  EXPECT_EQ(Render(Int32ToText, uint32_t{3000000000u}), "-1294967296");
  EXPECT_EQ(Render(Int32ToText, int32_t{0}), "0");
  EXPECT_EQ(Render(Int64ToText, std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  char text[kXmlTextBufferSize];
  // A null value pointer is answered with null, which a caller must tell apart from an empty text.
  EXPECT_EQ(Int32ToText(nullptr, text), nullptr);
}

TEST(XmlValueTexts, IntegersRead) {
  struct Case {
    const char* text;
    bool present;
    int32_t value;
  };
  // Reading stops at the first character that cannot continue the integer, so "12abc" is 12.
  // Presence is a separate question from the value: "-.5" counts as a number and yields 0, while
  // "+INF" has no digit and is blank.
  const Case cases[] = {
      {"-25536", true, -25536}, {" 12", true, 12},   {"12abc", true, 12}, {"300", true, 300},
      {"", false, 0},           {"abc", false, 0},   {"+INF", false, 0},  {"-.5", true, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(Parse(ParseIntegerText, c.text, &value), c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // The codec keeps the low bytes: a ui2 of 40000 comes back, "300" in an i1 is 44.
  int32_t value = 0;
  ASSERT_TRUE(Parse(ParseIntegerText, Render(Int16ToText, uint16_t{40000}), &value));
  EXPECT_EQ(static_cast<uint16_t>(value), 40000);
  ASSERT_TRUE(Parse(ParseIntegerText, "300", &value));
  EXPECT_EQ(static_cast<int8_t>(value), 44);
  int64_t big = 0;
  ASSERT_TRUE(Parse(ParseInt64Text, "-9223372036854775808", &big));
  EXPECT_EQ(big, std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(Parse(ParseInt64Text, "x", &big));
}

// The two wide inputs have a zero low byte (0x100 and 0x80000000), so a renderer that looked at
// just one byte of them would write FALSE. Any set bit in the full width must give TRUE.
TEST(XmlValueTexts, Booleans) {
  EXPECT_EQ(Render(Bool8ToText, uint8_t{0}), "FALSE");
  EXPECT_EQ(Render(Bool16ToText, uint16_t{0x100}), "TRUE");
  EXPECT_EQ(Render(Bool32ToText, uint32_t{0x80000000u}), "TRUE");
  struct Case {
    const char* text;
    bool present;
    int32_t value;
  };
  // A leading T or F in either case decides alone, which is why "tx" is true. Other texts are
  // taken as numbers and are true when not zero; "0.5" is true, so the test cannot be made on a
  // value already cut to an integer. "yes" is neither and stays blank.
  const Case cases[] = {
      {"TRUE", true, 1}, {"true", true, 1}, {"T", true, 1},    {"tx", true, 1},
      {"F", true, 0},    {"false", true, 0}, {"", false, 0},   {"1", true, 1},
      {"0", true, 0},    {"-2", true, 1},    {"0.5", true, 1}, {"yes", false, 0},
  };
  for (const Case& c : cases) {
    // -1 is neither boolean result, so a present text whose value was not written fails the
    // comparison.
    int32_t value = -1;
    EXPECT_EQ(Parse(ParseBooleanText, c.text, &value), c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(XmlValueTexts, FloatsRenderedAndReadBack) {
  struct Case {
    double value;
    const char* text;
    bool readsBack;  // the text reads back as the same value
  };
  // The texts carry up to 16 significant digits without trailing zeros. Exponent form starts at
  // 1e16 and below 0.0001, so 1e15 and 0.0001 are still written plainly. Sixteen digits do not
  // identify every double, which is why some finite rows come back changed.
  const Case cases[] = {
      {0.0, "0", true},
      {5.0, "5", true},
      {-0.0, "-0", true},
      {0.1, "0.1", true},
      {-3.25, "-3.25", true},
      {1e15, "1000000000000000", true},
      {1e16, "1e+16", true},
      {1e20, "1e+20", true},
      {-1e20, "-1e+20", true},
      {1e300, "1e+300", true},
      {1e-5, "1e-05", true},
      {1.5e-7, "1.5e-07", true},
      {0.0001, "0.0001", true},
      {5e-324, "4.940656458412465e-324", true},
      {123456789012345678.0, "1.234567890123457e+17", false},  // 16 digits only
      {2.0 / 3.0, "0.6666666666666666", true},
      {0.1 + 0.2, "0.3", false},  // 0.30000000000000004 needs 17
      {kInf, "+INF", false},  // no digit before the first letter: blank
      {-kInf, "-INF", false},
      {kNaN, "+NAN", false},
      {-kNaN, "-NAN", false},
  };
  for (const Case& c : cases) {
    const std::string text = Render(Float64ToText, c.value);
    EXPECT_EQ(text, c.text);
    double back = 0;
    const bool present = Parse(ParseFloatText, text, &back);
    // The sign bit is compared separately because -0.0 == 0.0 holds, and a lost minus would
    // otherwise go unnoticed. A NaN equals nothing, itself included, so its rows could not read
    // back as equal even if the text were accepted.
    EXPECT_EQ(present && back == c.value && std::signbit(back) == std::signbit(c.value), c.readsBack)
        << text;
  }
  double value = 0;
  ASSERT_TRUE(Parse(ParseFloatText, "1,5", &value));
  EXPECT_EQ(value, 1.0);  // the point is always '.'
}

// Builds a packed decimal: byte 0 is the precision, the low bits of byte 1 are the count of
// decimal places with the sign in 0x80, and two digits per byte follow, high half first. Unused
// digit bytes stay zero. The digits must fit in kXmlBcdBytes - 2 bytes, as the copy has no bound
// of its own.
std::vector<uint8_t> Bcd(uint8_t precision, uint8_t signPlaces, std::vector<uint8_t> digits) {
  std::vector<uint8_t> value(kXmlBcdBytes, 0);
  value[0] = precision;
  value[1] = signPlaces;
  for (size_t i = 0; i < digits.size(); ++i) value[2 + i] = digits[i];
  return value;
}

TEST(XmlValueTexts, DecimalsRendered) {
  struct Case {
    std::vector<uint8_t> value;
    char separator;
    const char* text;
  };
  // Digits are taken from the high half of the first byte, so precision 3 over 0x12 0x30 gives 1,
  // 2, 3. Leading zeros are dropped but one is kept before the separator: precision 4 with 2
  // places over 0x00 0x05 is 00.05, written "0.05". Zeros inside the decimal places stay, as in
  // "12.50". In 0x81 the places are 1 and the rest is the sign.
  const Case cases[] = {
      {Bcd(3, 0, {0x12, 0x30}), '.', "123."},  // odd precision, no places
      {Bcd(4, 0, {0x01, 0x23}), '.', "123"},
      {Bcd(4, 2, {0x00, 0x05}), '.', "0.05"},
      {Bcd(4, 2, {0x12, 0x50}), '.', "12.50"},
      {Bcd(4, 0, {0x00, 0x00}), '.', "0"},
      {Bcd(3, 0, {0x00, 0x00}), '.', "0."},
      {Bcd(2, 0x81, {0x15}), '.', "-1.5"},
      {Bcd(2, 0x41, {0x15}), '.', "-1.5"},  // the special bit writes a sign too
      {Bcd(5, 2, {0x12, 0x34, 0x50}), ',', "123,45"},
      {Bcd(2, 2, {0x07}), '.', "0.07"},
  };
  for (const Case& c : cases) {
    char text[kXmlTextBufferSize];
    EXPECT_STREQ(BcdToText(c.value.data(), c.separator, text), c.text);
  }
}

// The 18 bytes of a decimal read from a text: 16 integer and 16 fraction
// digit places, given as the digit strings on either side of the point.
std::vector<uint8_t> XmlBcd(bool negative, const std::string& integer, const std::string& fraction) {
  // Pads the integer part on the left to 16 places, so it may have at most 16 digits; a longer one
  // would make the unsigned subtraction wrap. "123" and "45" give thirteen zeros, then 12345.
  std::string nibbles = std::string(16 - integer.size(), '0') + integer + fraction;
  // Pads the fraction on the right, which leaves its value unchanged. With "123" and "45" the
  // digit bytes become six of 0x00, then 0x01, 0x23, 0x45 and zeros.
  nibbles.resize(32, '0');
  // Precision 32 with 16 places is the fixed form the parser produces, whatever the length of the
  // text.
  std::vector<uint8_t> value{32, static_cast<uint8_t>(16 | (negative ? 0x80 : 0))};
  for (size_t i = 0; i < 32; i += 2)
    value.push_back(static_cast<uint8_t>(((nibbles[i] - '0') << 4) | (nibbles[i + 1] - '0')));
  return value;
}

TEST(XmlValueTexts, DecimalsRead) {
  struct Case {
    const char* text;
    char separator;
    DSStatus status;
    bool present;
    std::vector<uint8_t> value;
  };
  // Spaces between digits are skipped, but a letter or the wrong separator ends the number, so
  // "1.5" read with ',' is 1. Excess fraction digits are cut, not rounded: the 17th digit 7 is
  // dropped and the 16th stays 6. Leading zeros do not use up integer places, so twenty characters
  // ending in 1 fit while 17 significant digits are out of range.
  const Case cases[] = {
      {"-0.5", '.', DS_OK, true, XmlBcd(true, "0", "5")},
      {"123.45", '.', DS_OK, true, XmlBcd(false, "123", "45")},
      {"123.", '.', DS_OK, true, XmlBcd(false, "123", "")},
      {"1 000", '.', DS_OK, true, XmlBcd(false, "1000", "")},
      {"12x5", '.', DS_OK, true, XmlBcd(false, "12", "")},
      {"1,5", ',', DS_OK, true, XmlBcd(false, "1", "5")},
      {"1.5", ',', DS_OK, true, XmlBcd(false, "1", "")},
      {"0.12345678901234567", '.', DS_OK, true, XmlBcd(false, "0", "1234567890123456")},
      {"9999999999999999", '.', DS_OK, true, XmlBcd(false, "9999999999999999", "")},
      {"00000000000000000001", '.', DS_OK, true, XmlBcd(false, "1", "")},
      {"12345678901234567", '.', DSERR_OUTOFRANGE, false, {}},
      {"", '.', DS_OK, false, {}},
      {"abc", '.', DS_OK, false, {}},
      {"-", '.', DS_OK, false, {}},
      {"-+5", '.', DS_OK, false, {}},  // a number by TextHasNumber, but no digit collected
  };
  for (const Case& c : cases) {
    const ExactText exact(c.text);
    // 0xEE holds no decimal digits, so bytes left untouched cannot be mistaken for a parsed value.
    // This is how the out-of-range row shows that the output was not written before the refusal.
    std::vector<uint8_t> out(kXmlBcdBytes, 0xEE);
    bool blank = false;
    EXPECT_EQ(ParseBcdText(exact.data(), Length(exact), c.separator, out.data(), &blank), c.status)
        << c.text;
    // A refused text has no meaningful blank flag or value, so the remaining checks are skipped.
    if (c.status != DS_OK) {
      EXPECT_EQ(out, std::vector<uint8_t>(kXmlBcdBytes, 0xEE)) << "nothing written";
      continue;
    }
    EXPECT_EQ(!blank, c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
}

// Values are built with XmlBcd because the parser normalises to precision 32 with 16 places. A
// value of precision 4 with 2 places would return as the same number in different bytes and fail
// this bytewise comparison.
TEST(XmlValueTexts, DecimalsRoundTripInTheReadForm) {
  const std::vector<uint8_t> values[] = {
      XmlBcd(false, "0", ""),          XmlBcd(true, "0", "5"),
      XmlBcd(false, "1234567890123456", "6543210987654321"),
      XmlBcd(true, "42", "000000000000001"),
  };
  for (const auto& value : values) {
    char text[kXmlTextBufferSize];
    BcdToText(value.data(), '.', text);
    const ExactText exact(text);
    std::vector<uint8_t> back(kXmlBcdBytes);
    // Starts as true, so the parser has to clear it for the check below to pass.
    bool blank = true;
    ASSERT_EQ(ParseBcdText(exact.data(), Length(exact), '.', back.data(), &blank), DS_OK);
    EXPECT_FALSE(blank);
    EXPECT_EQ(back, value) << text;
  }
}

TEST(XmlValueTexts, DatesRendered) {
  struct Case {
    int32_t days;
    const char* text;
  };
  // Day counts of 0 and below have no calendar date and are written as eight zeros. The later rows
  // take their day counts from XmlDateToDays, so they check that both directions agree, while the
  // literal 1 fixes where counting starts.
  const Case cases[] = {
      {1, "00010101"},
      {0, "00000000"},
      {-5, "00000000"},
      {Day(2023, 5, 7), "20230507"},
      {Day(2024, 2, 29), "20240229"},
      {Day(9999, 12, 31), "99991231"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(DateToText, c.days), c.text);
}

TEST(XmlValueTexts, DatesRead) {
  struct Case {
    const char* text;
    bool present;
    int32_t days;
  };
  // Dashes are passed over and the day may have one digit, but a month takes two digits when it
  // can find them, even across a separator. A missing day makes the whole date blank, unlike a
  // time, where missing parts count as zero.
  const Case cases[] = {
      {"20230507", true, Day(2023, 5, 7)},
      {"2023-05-07", true, Day(2023, 5, 7)},
      {"2023-05-7", true, Day(2023, 5, 7)},
      {"00010101", true, 1},
      {"00000000", true, -365},  // year, month and day 0 pass the checks
      {"99991231", true, Day(9999, 12, 31)},
      {"2023/5/7", false, 0},  // 57 is taken as the month
      {"202305", false, 0},
      {"20231307", false, 0},
      {"20230532", false, 0},
      {"202", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    int32_t days = 0;
    EXPECT_EQ(Parse(ParseDateText, c.text, &days), c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(days, c.days) << c.text;
    }
  }
}

TEST(XmlValueTexts, TimesRenderedAndRead) {
  // The trailing underscore keeps this local type from hiding the Render function template, which
  // the loop below calls.
  struct Render_ {
    int32_t ms;
    const char* text;
  };
  // The last group holds seconds and milliseconds together in five digits: 49507250 is 13 *
  // 3600000 + 45 * 60000 + 7250, written "13:45:07250". Values outside one day, such as 86400000
  // and -1, are written as midnight instead of wrapping or showing a sign.
  const Render_ renders[] = {
      {0, "00:00:00000"},        {49507250, "13:45:07250"}, {86399999, "23:59:59999"},
      {86400000, "00:00:00000"}, {-1, "00:00:00000"},
  };
  for (const auto& r : renders) EXPECT_EQ(Render(TimeToText, r.ms), r.text);
  struct Case {
    const char* text;
    bool present;
    int32_t ms;
  };
  // The last group fills from the left: "15" is 15000 ms and "1" is 10000 ms, ten seconds. A lone
  // hour digit is taken as it stands, so "1" is one hour. The group's upper limit is 59999, so
  // 60000 is refused rather than carried into the minutes.
  const Case cases[] = {
      {"13:45:07250", true, 49507250},
      {"10:30:15", true, 37815000},
      {"10:30:1", true, 37810000},
      {"23:59:59999", true, 86399999},
      {"1", true, 3600000},
      {"24:00:00000", false, 0},  // refused by the range check: blank
      {"10:60:00000", false, 0},
      {"10:30:60000", false, 0},
      {"-1:00:00000", false, 0},
      {"", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    int32_t ms = -7;
    EXPECT_EQ(Parse(ParseTimeText, c.text, &ms), c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
}

TEST(XmlValueTexts, DateTimes) {
  // A date-time is the day count times the milliseconds of a day, plus the time of day. The day is
  // converted first so that the product is made in double; these whole numbers are far below 2^53
  // and compare exactly.
  const double may7 = static_cast<double>(Day(2023, 5, 7)) * kMsPerDay;
  struct Render_ {
    double value;
    const char* text;
  };
  // NaN, 1e300 and negative values have no usable day and give the zero date without a time. One
  // millisecond before midnight must borrow from the date and show the previous day at
  // 23:59:59999. Half a day is day 0 at noon, so its date is zeros but its time is kept.
  const Render_ renders[] = {
      {1.0 * kMsPerDay, "00010101"},  // midnight has no time part
      {1.0 * kMsPerDay + 1, "00010101T00:00:00001"},
      {may7 + 37815000, "20230507T10:30:15000"},
      {may7 - 1, "20230506T23:59:59999"},
      {kNaN, "00000000"},
      {1e300, "00000000"},
      {-1.0, "00000000"},
      {0.5 * kMsPerDay, "00000000T12:00:00000"},
  };
  for (const auto& r : renders) EXPECT_EQ(Render(DateTimeToText, r.value), r.text);
  struct Case {
    const char* text;
    bool present;
    double value;
  };
  // The two halves fail differently. A refused date makes the whole value blank, while a refused
  // time, or a separator other than T, leaves the date at midnight.
  const Case cases[] = {
      {"20230507T10:30:15", true, may7 + 37815000},
      {"20230507", true, may7},
      {"20230507T25:00:00000", true, may7},  // a refused time counts as midnight
      {"20230507X10:30:15", true, may7},
      {"20230", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(Parse(ParseDateTimeText, c.text, &value), c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Render then read per calendar type; the rows whose value comes back
// changed are the texts' stated differences.
TEST(XmlValueTexts, CalendarValuesRoundTrip) {
  struct DateCase {
    int32_t days, back;
  };
  // Day counts 0 and -5 both render as "00000000", which reads back as -365, so their original
  // values are lost.
  const DateCase dates[] = {{1, 1}, {Day(2023, 5, 7), Day(2023, 5, 7)}, {Day(9999, 12, 31), Day(9999, 12, 31)},
                            {Day(2000, 2, 29), Day(2000, 2, 29)}, {0, -365}, {-5, -365}};
  for (const auto& c : dates) {
    int32_t back = 0;
    ASSERT_TRUE(Parse(ParseDateText, Render(DateToText, c.days), &back)) << c.days;
    EXPECT_EQ(back, c.back) << c.days;
  }
  struct TimeCase {
    int32_t ms, back;
  };
  // 86400000 and -1 render as midnight, so both come back as 0.
  const TimeCase times[] = {{0, 0}, {1, 1}, {49507250, 49507250}, {86399999, 86399999},
                            {86400000, 0}, {-1, 0}};
  for (const auto& c : times) {
    int32_t back = -1;
    ASSERT_TRUE(Parse(ParseTimeText, Render(TimeToText, c.ms), &back)) << c.ms;
    EXPECT_EQ(back, c.back) << c.ms;
  }
  const double may7 = static_cast<double>(Day(2023, 5, 7)) * kMsPerDay;
  struct DateTimeCase {
    double value, back;
  };
  // The fraction of a millisecond is dropped, not rounded: may7 + 0.75 is written as a bare date
  // and returns as may7.
  const DateTimeCase dateTimes[] = {
      {may7, may7}, {may7 + 1, may7 + 1}, {may7 + 86399999, may7 + 86399999},
      {may7 + 0.75, may7},                      // milliseconds are whole
      {0.5 * kMsPerDay, -365.0 * kMsPerDay + 0.5 * kMsPerDay},  // day 0 reads as -365
  };
  for (const auto& c : dateTimes) {
    double back = 0;
    ASSERT_TRUE(Parse(ParseDateTimeText, Render(DateTimeToText, c.value), &back)) << c.value;
    EXPECT_EQ(back, c.back) << c.value;
  }
}

#pragma pack(push, 1)
// Handed to the renderer and the parser as raw bytes, so field order and widths are part of the
// format: six 16-bit fields, then a 32-bit fraction at offset 12. The packing and the size
// assertion below guard that layout.
struct Stamp {
  uint16_t year, month, day, hour, minute, second;
  uint32_t fraction;
  bool operator==(const Stamp&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(Stamp) == 16);

TEST(XmlValueTexts, SqlTimeStamps) {
  struct Render_ {
    Stamp stamp;
    const char* text;
  };
  // The last group is seconds * 1000 plus the fraction, kept to 16 bits: 3 s and 7 give 3007,
  // written "03007", and 70 s give 70000 - 65536 = 4464. The time is left out when all its parts
  // are zero.
  const Render_ renders[] = {
      {{2024, 2, 29, 0, 0, 0, 0}, "20240229"},
      {{2024, 2, 29, 8, 5, 3, 7}, "20240229T08:05:03007"},
      {{65535, 1, 1, 0, 0, 0, 0}, "65535" "0101"},  // the year is read unsigned
      {{2024, 1, 1, 0, 0, 0, 65536 + 5}, "20240101T00:00:00005"},  // the fraction's low 16 bits
      {{2024, 1, 1, 0, 0, 70, 0}, "20240101T00:00:04464"},  // 70,000 cut to 16 bits
  };
  for (const auto& r : renders) EXPECT_EQ(Render(SqlTimeStampToText, r.stamp), r.text);
  struct Case {
    const char* text;
    bool present;
    Stamp stamp;
  };
  // Fields are cut by position, and those the text does not reach become 0, so "2024" alone is
  // present. "99999" splits into 99 seconds and a fraction of 999. Unlike the date and time
  // parsers, this one accepts month 13 and hour 99.
  const Case cases[] = {
      {"20240229T08:05:03007", true, {2024, 2, 29, 8, 5, 3, 7}},
      {"20240229", true, {2024, 2, 29, 0, 0, 0, 0}},
      {"20241399T99:99:99999", true, {2024, 13, 99, 99, 99, 99, 999}},  // no range checks
      {"20240229T08", true, {2024, 2, 29, 8, 0, 0, 0}},
      {"2024", true, {2024, 0, 0, 0, 0, 0, 0}},
      {"", false, {}},
      {"abc", false, {}},
  };
  // A fraction of 1000 or more moves into the seconds on the way back.
  const Stamp trips[][2] = {
      {{2024, 2, 29, 8, 5, 3, 7}, {2024, 2, 29, 8, 5, 3, 7}},
      {{1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0}},
      {{2024, 2, 29, 8, 5, 3, 1500}, {2024, 2, 29, 8, 5, 4, 500}},
  };
  // In the last row 3 * 1000 + 1500 is written as "04500", which reads as 4 seconds and 500. The
  // moment is the same though the fields differ, so the expected stamp is listed separately.
  for (const auto& trip : trips) {
    const ExactText text(Render(SqlTimeStampToText, trip[0]));
    Stamp back{};
    bool blank = true;
    ParseSqlTimeStampText(text.data(), Length(text), reinterpret_cast<uint8_t*>(&back), &blank);
    EXPECT_FALSE(blank);
    EXPECT_TRUE(back == trip[1]) << Render(SqlTimeStampToText, trip[0]);
  }
  for (const Case& c : cases) {
    const ExactText exact(c.text);
    Stamp stamp;
    // The non-zero fill exposes fields the parser leaves unwritten. For a short text such as
    // "2024" it must store the zeros itself.
    std::memset(&stamp, 0x5A, sizeof stamp);
    bool blank = false;
    ParseSqlTimeStampText(exact.data(), Length(exact), reinterpret_cast<uint8_t*>(&stamp), &blank);
    EXPECT_EQ(!blank, c.present) << c.text;
    if (c.present) {
      EXPECT_TRUE(stamp == c.stamp) << c.text;
    }
  }
}

// Every parser on a value followed by the next attribute must give what it
// gives on the value alone (held exactly, so an overread at the very end is
// caught too): `T="1" X="5"` is one hour, not one hour and 50 seconds.
TEST(XmlValueTexts, ParsersStopAtTheValue) {
  using Parser = std::function<std::string(const char*, int32_t)>;
  // Turns results of different types into text so that one loop can compare them all. A blank
  // result hides the value, which carries no meaning then.
  auto show = [](bool blank, auto value) { return blank ? std::string("blank") : std::to_string(value); };
  const std::pair<const char*, Parser> parsers[] = {
      {"integer", [&](const char* t, int32_t n) { int32_t v = 0; bool b; ParseIntegerText(t, n, &v, &b); return show(b, v); }},
      {"int64", [&](const char* t, int32_t n) { int64_t v = 0; bool b; ParseInt64Text(t, n, &v, &b); return show(b, v); }},
      {"boolean", [&](const char* t, int32_t n) { int32_t v = 0; bool b; ParseBooleanText(t, n, &v, &b); return show(b, v); }},
      {"float", [&](const char* t, int32_t n) { double v = 0; bool b; ParseFloatText(t, n, &v, &b); return show(b, v); }},
      {"date", [&](const char* t, int32_t n) { int32_t v = 0; bool b; ParseDateText(t, n, &v, &b); return show(b, v); }},
      {"time", [&](const char* t, int32_t n) { int32_t v = 0; bool b; ParseTimeText(t, n, &v, &b); return show(b, v); }},
      {"dateTime", [&](const char* t, int32_t n) { double v = 0; bool b; ParseDateTimeText(t, n, &v, &b); return show(b, v); }},
      {"SQLdateTime", [&](const char* t, int32_t n) {
         uint8_t v[16] = {}; bool b; ParseSqlTimeStampText(t, n, v, &b);
         return b ? std::string("blank") : std::string(reinterpret_cast<char*>(v), 16); }},
      {"fixed", [&](const char* t, int32_t n) {
         // The status goes into the compared text as well, so a refusal on just one of the two
         // sides shows as a difference.
         uint8_t v[kXmlBcdBytes] = {}; bool b = false;
         const DSStatus s = ParseBcdText(t, n, '.', v, &b);
         return std::to_string(s) + (b ? "blank" : std::string(reinterpret_cast<char*>(v), sizeof v)); }},
  };
  // Many of these stop in the middle of a field, where a parser looking for more digits would find
  // the 59 or 123456789 of the next attributes. "2023", for example, still lacks its month and
  // day.
  const char* values[] = {"1", "12", "10:30", "10:30:1", "2023", "20230507", "20230507T1",
                          "20240229T08:05", "-", "1.5", "", "T", "&a"};
  for (const auto& [name, parse] : parsers) {
    for (const char* value : values) {
      const ExactText alone(value);
      const std::string followed = std::string(value) + "\" X=\"59\" Y=\"123456789\"/>";
      // Both calls get the length of the value alone; what differs is just the memory behind it.
      // The test compares the two results with each other and does not say what either should be.
      EXPECT_EQ(parse(followed.data(), Length(alone)), parse(alone.data(), Length(alone)))
          << name << " of '" << value << "'";
    }
  }
  // Spells out one case with a fixed result, since the loop above would also pass if both sides
  // were wrong in the same way.
  int32_t ms = 0;
  bool blank = true;
  const char attrs[] = "1\" X=\"5\"";
  ParseTimeText(attrs, 1, &ms, &blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(ms, 3600000);
}

// The decoders of long values too stop at the value: an entity, a base64
// group or a UTF-8 sequence that the value cuts is not completed from the
// next attribute.
TEST(XmlValueTexts, DecodersStopAtTheValue) {
  DSXmlContext context;
  context.Setup(0, 0, false, XMLMODE_READING);
  // With UTF-8 on, the wide decoder has multi-byte sequences to assemble, which the rows ending in
  // a cut sequence depend on.
  context.SetUtf8(true);
  using Decoder = std::function<std::string(const char*, int32_t)>;
  // Each answer is the status followed by the bytes written. The buffers must stay larger than any
  // result of the rows below, because the reported size is used as the length to copy from them.
  const std::pair<const char*, Decoder> decoders[] = {
      {"entities", [](const char* t, int32_t n) {
         char out[64];
         int32_t size = 0;
         const DSStatus s = DecodeXmlEntities(t, n, out, sizeof out, &size, nullptr);
         return std::to_string(s) + std::string(out, static_cast<size_t>(size)); }},
      {"wide", [&](const char* t, int32_t n) {
         char out[128];
         int32_t size = 0;
         const DSStatus s = XmlTextToWide(&context, t, n, out, sizeof out, &size, nullptr);
         return std::to_string(s) + std::string(out, static_cast<size_t>(size)); }},
      {"base64", [](const char* t, int32_t n) {
         char out[64];
         int32_t size = 0;
         const DSStatus s = DecodeBase64Value(t, n, out, sizeof out, &size, nullptr);
         return std::to_string(s) + std::string(out, static_cast<size_t>(size)); }},
  };
  struct Case {
    const char* value;
    const char* next;  // what follows the value in the document
  };
  // Value and continuation together would form something complete: "&#6" with "5;" is the
  // reference for A, "Zg" with "==" a full base64 group, and E2 82 with AC the euro sign. A
  // decoder that looked past the length would therefore give a different answer. Each row runs
  // through every decoder, including those it was not made for.
  const Case cases[] = {
      {"&am", "p;\" X=\"1\"/>"},
      {"&#6", "5;\" X=\"1\"/>"},
      {"&#x4", "1;\"/>"},
      {"&l", "t;\"/>"},
      {"Zg", "==\" Y=\"Zm9v\"/>"},
      {"Zm9", "v\"/>"},
      {"\xD0", "\x90\"/>"},
      {"a\xE2\x82", "\xAC\"/>"},
      {"", "&lt;\"/>"},
  };
  for (const auto& [name, decode] : decoders) {
    for (const Case& c : cases) {
      const ExactText alone(c.value);
      const std::string followed = std::string(c.value) + c.next;
      EXPECT_EQ(decode(followed.data(), Length(alone)), decode(alone.data(), Length(alone)))
          << name << " of '" << c.value << "'";
    }
  }
}

}  // namespace
