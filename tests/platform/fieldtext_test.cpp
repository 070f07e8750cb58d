// Display texts and parsed values of every field type, checked against value
// bytes built by hand from the record layout.
#include "platform/fieldtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {
// Timestamps count milliseconds on the same day numbering as dates, so day n begins at n *
// kMsPerDay.
constexpr double kMsPerDay = 86'400'000.0;
using Bytes = std::vector<uint8_t>;

TEST(FieldText, Dates) {
  struct Case {
    int32_t days;
    const char* text;
  };
  // Day 1 is 01.01.0001 and day 3'652'059 is the last with a four-digit year; numbers on either
  // side give an empty text, not an error.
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
  // 45'296'789 is 12 h (43'200'000) + 34 min (2'040'000) + 56 s (56'000) + 789 ms, and the 789 is
  // dropped, not rounded. A full day of milliseconds is already out of range.
  const Case cases[] = {{0, "00:00:00"}, {45'296'789, "12:34:56"}, {86'399'999, "23:59:59"},
                        {86'400'000, ""}, {-1, ""}};
  for (const Case& c : cases) EXPECT_EQ(FieldText::Time(c.ms), c.text) << c.ms;
}

TEST(FieldText, DateTimes) {
  struct Case {
    double value;
    const char* text;
  };
  // The time part is left out at exactly midnight. Converting NaN or 1e300 to an integer is
  // undefined in C++, so these rows pin an empty text for both.
  const Case cases[] = {{719'163 * kMsPerDay, "01.01.1970"},
                        {719'163 * kMsPerDay + 45'296'000, "01.01.1970 12:34:56"},
                        {-1.0, ""},
                        {std::numeric_limits<double>::quiet_NaN(), ""},
                        {1e300, ""}};
  for (const Case& c : cases) EXPECT_EQ(FieldText::DateTime(c.value), c.text) << c.value;
}

// ---- Value builders, from the layout ----

// "05 02 12 34 50": hex pairs separated by blanks.
Bytes Hex(const char* text) {
  Bytes out;
  // Digits must come in whole pairs: the loop takes two characters at a time and looks for the end
  // only between pairs.
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// The left side is taken by value and extended, so a chain of pieces reads in the order in which
// they lie in the record.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A little-endian value in `length` bytes (its own width when 0).
template <typename T>
Bytes Le(T v, size_t length = 0) {
  // A given length must be at least the width of v, or the copy would overrun the buffer. The
  // extra bytes stay zero and are not sign-extended: Le<int8_t>(-128, 2) is 80 00. The copy takes
  // the host's byte order, so the host must be little-endian.
  Bytes out(length ? length : sizeof v, 0);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

// A zero-terminated string field of `units1` characters.
Bytes Str(const std::string& text, int32_t units1) {
  // One byte more than the field's characters, for the terminator: "abc" in a field of 5 gives 61
  // 62 63 00 00 00. The text must fit in that.
  Bytes out(static_cast<size_t>(units1) + 1, 0);
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// A u16 byte count, the bytes, zeros up to `units1` bytes.
Bytes Counted(const Bytes& bytes, int32_t units1, uint16_t count) {
  // The result is units1 + 2 bytes, since units1 leaves out the count: 0A FF in a field of 4 gives
  // 02 00 0A FF 00 00. The bytes must not exceed units1, or the unsigned subtraction wraps. The
  // count is separate so that a test can store one that disagrees with the bytes.
  return Le(count) + bytes + Bytes(static_cast<size_t>(units1) - bytes.size(), 0);
}
Bytes Counted(const Bytes& bytes, int32_t units1) {
  return Counted(bytes, units1, static_cast<uint16_t>(bytes.size()));
}
Bytes Wide(const std::u16string& text, int32_t units1) {
  // Here units1 is in bytes, two for each UTF-16 unit, so six letters need 12. The stored count is
  // in bytes as well.
  Bytes bytes(text.size() * 2);
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  return Counted(bytes, units1);
}

Bytes Sql(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
          uint32_t fraction) {
  // Six 16-bit parts and a 32-bit fraction make 16 bytes; the fraction is in milliseconds.
  return Le(year) + Le(month) + Le(day) + Le(hour) + Le(minute) + Le(second) + Le(fraction);
}

FieldDescriptor Field(int32_t type, int32_t units1, int32_t units2, size_t length) {
  // Members not set below stay zero.
  FieldDescriptor f{};
  f.fieldType = type;
  f.units1 = units1;
  f.units2 = units2;
  f.length = static_cast<int32_t>(length);
  return f;
}

// A value and its text; the field's length is the value's size.
struct Case {
  int32_t type;
  // What the units mean depends on the type: characters for fldZSTRING, bytes for fldUNICODE,
  // fldBYTES and fldVARBYTES, digits in all for the decimals, whose units2 is the digits after the
  // point.
  int32_t units1;
  int32_t units2;
  Bytes bytes;
  std::string text;
};

// ReadField's buffer: the value at an odd address (nothing may assume
// alignment) with its spare byte.
std::string DisplayOf(const Case& c) {
  // One byte in front to make the address odd and one behind as the spare.
  Bytes buffer(c.bytes.size() + 2, 0);
  if (!c.bytes.empty()) std::memcpy(buffer.data() + 1, c.bytes.data(), c.bytes.size());
  return FieldText::Display(Field(c.type, c.units1, c.units2, c.bytes.size()), buffer.data() + 1);
}

// Display(bytes) is the text and Parse(text) the bytes.
void ExpectRoundTrips(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " '" + c.text + "'");
    EXPECT_EQ(DisplayOf(c), c.text);
    Bytes value;
    std::string error;
    EXPECT_TRUE(FieldText::Parse(Field(c.type, c.units1, c.units2, c.bytes.size()), c.text, value, error))
        << error;
    // Compares the size and the padding too, so Parse must fill the whole field length and leave
    // zeros after a short value.
    EXPECT_EQ(value, c.bytes);
  }
}

TEST(FieldText, IntegersRoundTrip) {
  // The 8-bit types take two bytes with the second one zero, even for negatives. The rows sit at
  // the limits of the types, where a wrong width or signedness would show.
  ExpectRoundTrips({
      {fldINT8, 0, 0, Le<int8_t>(-128, 2), "-128"},
      {fldINT8, 0, 0, Le<int8_t>(127, 2), "127"},
      {fldUINT8, 0, 0, Le<uint8_t>(255, 2), "255"},
      {fldINT16, 0, 0, Le<int16_t>(-32768), "-32768"},
      {fldUINT16, 0, 0, Le<uint16_t>(65535), "65535"},
      {fldINT32, 0, 0, Le<int32_t>(0), "0"},
      {fldINT32, 0, 0, Le(std::numeric_limits<int32_t>::min()), "-2147483648"},
      {fldUINT32, 0, 0, Le<uint32_t>(4'294'967'295u), "4294967295"},
      {fldINT64, 0, 0, Le(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {fldINT64, 0, 0, Le(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {fldUINT64, 0, 0, Le(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
  });
}

TEST(FieldText, BooleansRoundTrip) {
  ExpectRoundTrips({
      {fldBOOL, 0, 0, Hex("01 00"), "True"},
      {fldBOOL, 0, 0, Hex("00 00"), "False"},
      {fldBOOL8, 0, 0, Hex("01 00"), "True"},
      {fldBOOL8, 0, 0, Hex("00 00"), "False"},
      {fldBOOL32, 0, 0, Hex("01 00 00 00"), "True"},
      {fldBOOL32, 0, 0, Hex("00 00 00 00"), "False"},
  });
}

TEST(FieldText, FloatsRoundTrip) {
  // fldFLOAT is an 8-byte double and turns to exponent form at 1e15, while 15 whole digits stay
  // plain. fldFLOATIEEE is the 10-byte extended format: eight mantissa bytes with the leading 1
  // stored, then sign and exponent with bias 16383. For -2 the mantissa is 80 00.. and the
  // exponent 0x4000, which the sign bit makes 0xC000, stored as 00 C0.
  ExpectRoundTrips({
      {fldFLOAT, 0, 0, Le(0.0), "0"},
      {fldFLOAT, 0, 0, Le(-1.5), "-1.5"},
      {fldFLOAT, 0, 0, Hex("9A 99 99 99 99 99 B9 3F"), "0.1"},
      {fldFLOAT, 0, 0, Le(123'456'789'012'345.0), "123456789012345"},
      {fldFLOAT, 0, 0, Le(1e15), "1e+15"},
      {fldFLOAT, 0, 0, Le(-2.5e-300), "-2.5e-300"},
      {fldFLOATIEEE, 0, 0, Hex("00 00 00 00 00 00 00 00 00 00"), "0"},
      {fldFLOATIEEE, 0, 0, Hex("00 00 00 00 00 00 00 C0 FF 3F"), "1.5"},
      {fldFLOATIEEE, 0, 0, Hex("00 00 00 00 00 00 00 80 00 C0"), "-2"},
      {fldFLOATIEEE, 0, 0, Hex("CD CC CC CC CC CC CC CC FB 3F"), "0.1"},
  });
}

TEST(FieldText, DecimalsRoundTrip) {
  // Two digits to a byte: 64 nines, the longest decimal tested.
  const Bytes nines(32, 0x99);
  // The first byte is the precision; the second holds the places in its low six bits and the sign
  // in 0x80. Digits follow from the left, two to a byte, with an unused last nibble zero. In 05 82
  // 12 34 50 there are 5 digits, 2 places and a minus: -123.45. The size is 2 bytes plus half the
  // precision rounded up, so 64 digits take 34. The places are always shown in full, as in 12.50.
  ExpectRoundTrips({
      {fldBCD, 5, 2, Hex("05 02 12 34 50"), "123.45"},
      {fldBCD, 5, 2, Hex("05 82 12 34 50"), "-123.45"},
      {fldBCD, 4, 2, Hex("04 02 00 05"), "0.05"},
      {fldBCD, 4, 2, Hex("04 02 12 50"), "12.50"},
      {fldBCD, 4, 2, Hex("04 02 00 00"), "0.00"},
      {fldBCD, 3, 0, Hex("03 00 12 30"), "123"},
      {fldBCD, 1, 0, Hex("01 00 90"), "9"},
      {fldBCD, 2, 2, Hex("02 82 01"), "-0.01"},
      {fldBCD, 64, 0, Hex("40 00") + nines, std::string(64, '9')},
      {fldBCD, 64, 63, Hex("40 BF") + nines, "-9." + std::string(63, '9')},
      // A field given precision 0 takes 34 bytes and is laid out with precision 1.
      {fldBCD, 1, 0, Hex("01 00 70") + Bytes(31, 0), "7"},
      {fldFMTBCD, 10, 4, Hex("0A 84 12 34 56 78 90"), "-123456.7890"},
  });
}

TEST(FieldText, DatesAndTimesRoundTrip) {
  // Times are whole seconds here, because the text drops milliseconds and could not give them
  // back. fldSQLTIMESTAMP differs from fldTIMESTAMP in showing the time even at midnight, and in
  // adding a nonzero fraction as three digits: 5 ms is .005, not .5.
  ExpectRoundTrips({
      {fldDATE, 0, 0, Le<int32_t>(1), "01.01.0001"},
      {fldDATE, 0, 0, Le<int32_t>(730'120), "01.01.2000"},
      {fldDATE, 0, 0, Le<int32_t>(730'179), "29.02.2000"},
      {fldDATE, 0, 0, Le<int32_t>(3'652'059), "31.12.9999"},
      {fldTIME, 0, 0, Le<int32_t>(0), "00:00:00"},
      {fldTIME, 0, 0, Le<int32_t>(45'296'000), "12:34:56"},
      {fldTIME, 0, 0, Le<int32_t>(86'399'000), "23:59:59"},
      {fldTIMESTAMP, 0, 0, Le(kMsPerDay), "01.01.0001"},
      {fldTIMESTAMP, 0, 0, Le(730'120 * kMsPerDay), "01.01.2000"},
      {fldTIMESTAMP, 0, 0, Le(730'120 * kMsPerDay + 45'296'000), "01.01.2000 12:34:56"},
      {fldTIMESTAMP, 0, 0, Le(3'652'059 * kMsPerDay + 86'399'000), "31.12.9999 23:59:59"},
      {fldSQLTIMESTAMP, 0, 0, Sql(2024, 2, 29, 13, 45, 7, 250), "29.02.2024 13:45:07.250"},
      {fldSQLTIMESTAMP, 0, 0, Sql(2024, 2, 29, 13, 45, 7, 5), "29.02.2024 13:45:07.005"},
      {fldSQLTIMESTAMP, 0, 0, Sql(1, 1, 1, 0, 0, 0, 0), "01.01.0001 00:00:00"},
      {fldSQLTIMESTAMP, 0, 0, Sql(9999, 12, 31, 23, 59, 59, 999), "31.12.9999 23:59:59.999"},
  });
}

TEST(FieldText, TextsRoundTrip) {
  // The text side is always code page 1251, one byte to a letter, while fldUNICODE stores UTF-16:
  // П is 1F 04 in the record and CF in the text. "hello" fills its field completely and leaves
  // only the terminator's byte.
  ExpectRoundTrips({
      {fldZSTRING, 5, 0, Str("abc", 5), "abc"},
      {fldZSTRING, 5, 0, Str("", 5), ""},
      {fldZSTRING, 5, 0, Str("hello", 5), "hello"},
      {fldZSTRING, 5, 0, Str("\xCF\xF0\xE8", 5), "\xCF\xF0\xE8"},  // Cyrillic in 1251
      {fldUNICODE, 12, 0, Wide(u"Привет", 12), "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {fldUNICODE, 12, 0, Wide(u"Ёё 1", 12), "\xA8\xB8 1"},
      {fldUNICODE, 4, 0, Wide(u"ab", 4), "ab"},
      {fldUNICODE, 4, 0, Wide(u"", 4), ""},
  });
}

TEST(FieldText, BytesRoundTrip) {
  // fldBYTES shows its whole length, zeros included; fldVARBYTES shows only as many bytes as its
  // count says, so a count of 0 gives an empty text.
  ExpectRoundTrips({
      {fldBYTES, 3, 0, Hex("0A FF 10"), "0A FF 10"},
      {fldBYTES, 1, 0, Hex("00"), "00"},
      {fldVARBYTES, 4, 0, Counted(Hex("0A FF"), 4), "0A FF"},
      {fldVARBYTES, 4, 0, Counted(Hex("01 02 03 04"), 4), "01 02 03 04"},
      {fldVARBYTES, 4, 0, Counted({}, 4), ""},
  });
}

// Texts that are not the display form of their value, read all the same.
TEST(FieldText, ParseTakesOtherForms) {
  // The bytes are those of the value, not of the text as typed. 123.456 becomes 123.46, five
  // digits and a spare nibble: 12 34 60. 99.995 carries to 100.00, which still has three digits
  // before the point. A fraction is read by position, so .5 is 500 ms. Hex digits may be run
  // together or spaced out, but each byte keeps its two digits side by side.
  const std::vector<Case> cases = {
      {fldINT32, 0, 0, Le<int32_t>(7), "+7"},
      {fldINT32, 0, 0, Le<int32_t>(12), "  12 "},
      {fldINT16, 0, 0, Le<int16_t>(0), "-0"},
      {fldBOOL, 0, 0, Hex("01 00"), "true"},
      {fldBOOL8, 0, 0, Hex("01 00"), "tRuE"},
      {fldBOOL32, 0, 0, Hex("01 00 00 00"), "1"},
      {fldBOOL, 0, 0, Hex("00 00"), "FALSE"},
      {fldBOOL, 0, 0, Hex("00 00"), "0"},
      {fldFLOAT, 0, 0, Le(1.5), "1,5"},
      {fldFLOAT, 0, 0, Le(1000.0), "1e3"},
      {fldFLOAT, 0, 0, Le(2.5), "+2.5"},
      {fldFLOATIEEE, 0, 0, Hex("00 00 00 00 00 00 00 C0 FF 3F"), "1,5"},
      {fldBCD, 5, 2, Hex("05 02 12 34 60"), "123.456"},  // rounded at the field's places
      {fldBCD, 5, 2, Hex("05 02 00 01 30"), "0.125"},    // halves away from zero
      {fldBCD, 5, 2, Hex("05 82 00 01 30"), "-0.125"},
      {fldBCD, 5, 2, Hex("05 02 00 00 00"), "-0.004"},   // rounds to zero, without a sign
      {fldBCD, 5, 2, Hex("05 02 10 00 00"), "99.995"},   // the carry still fits
      {fldBCD, 5, 2, Hex("05 02 00 15 00"), "1,5"},
      {fldBCD, 5, 2, Hex("05 02 00 05 00"), ".5"},
      {fldBCD, 5, 2, Hex("05 02 00 70 00"), "+007"},
      {fldDATE, 0, 0, Le<int32_t>(738'917), "1.2.2024"},
      {fldTIME, 0, 0, Le<int32_t>(25'500'000), "7:05"},
      {fldTIMESTAMP, 0, 0, Le(730'120 * kMsPerDay + 45'296'000), "01.01.2000   12:34:56"},
      {fldSQLTIMESTAMP, 0, 0, Sql(2024, 2, 29, 13, 45, 7, 500), "29.02.2024 13:45:07.5"},
      {fldSQLTIMESTAMP, 0, 0, Sql(2024, 2, 29, 0, 0, 0, 0), "29.02.2024"},
      {fldSQLTIMESTAMP, 0, 0, Sql(2024, 2, 29, 13, 45, 0, 0), "29.02.2024 13:45"},
      {fldBYTES, 3, 0, Hex("0A FF 10"), "0aff10"},
      {fldBYTES, 3, 0, Hex("0A FF 10"), "0AFF 10"},
      {fldBYTES, 3, 0, Hex("0A 00 00"), "0A"},  // fixed bytes are zero-padded
      {fldVARBYTES, 4, 0, Counted(Hex("0A FF"), 4), " 0a  ff "},
  };
  for (const Case& c : cases) {
    Bytes value;
    std::string error;
    EXPECT_TRUE(FieldText::Parse(Field(c.type, c.units1, c.units2, c.bytes.size()), c.text, value, error))
        << c.text << ": " << error;
    EXPECT_EQ(value, c.bytes) << c.text;
  }
}

// Stored values that Parse never makes: what others write, and damaged or
// out-of-range values.
TEST(FieldText, DisplayOfOtherValues) {
  // Damage gives an empty text or is cut to what the field holds. In a decimal, 0x40 in the second
  // byte marks a value that is not representable, and precision 5 needs three digit bytes where
  // the field has two. The places come from the value's own header, so 03 02 12 30 is 1.23 in a
  // field with one place. A text count of 3 leaves one whole UTF-16 unit, and 900 is held to the
  // field's 4 bytes. Nonzero in any byte makes a boolean true.
  const std::vector<Case> cases = {
      {fldBOOL, 0, 0, Hex("FF FF"), "True"},  // the platform's -1
      {fldBOOL32, 0, 0, Hex("00 00 00 80"), "True"},
      {fldBCD, 5, 2, Hex("05 42 00 00 00"), ""},  // not representable
      {fldBCD, 4, 2, Hex("04 82 00 00"), "0.00"},  // a signed zero
      {fldBCD, 4, 2, Hex("00 00 00 00"), "0.00"},  // zero-filled
      {fldBCD, 3, 0, Hex("03 00 1A 00"), ""},     // a nibble that is no digit
      {fldBCD, 3, 0, Hex("05 00 12 34"), ""},     // a precision its bytes cannot hold
      {fldBCD, 3, 1, Hex("03 02 12 30"), "1.23"},  // more places than the field's are kept
      {fldDATE, 0, 0, Le<int32_t>(0), ""},
      {fldTIME, 0, 0, Le<int32_t>(45'296'789), "12:34:56"},
      {fldTIMESTAMP, 0, 0, Le(-1.0), ""},
      {fldSQLTIMESTAMP, 0, 0, Sql(2023, 2, 29, 0, 0, 0, 0), ""},
      {fldSQLTIMESTAMP, 0, 0, Sql(0, 0, 0, 0, 0, 0, 0), ""},
      {fldSQLTIMESTAMP, 0, 0, Sql(2024, 1, 1, 24, 0, 0, 0), ""},
      {fldSQLTIMESTAMP, 0, 0, Sql(2024, 1, 1, 0, 0, 0, 1000), ""},
      {fldZSTRING, 2, 0, Hex("61 62 63"), "ab"},  // no terminator within the field
      {fldUNICODE, 4, 0, Counted(Hex("61 00 62 00"), 4, 3), "a"},  // an odd count
      {fldUNICODE, 4, 0, Counted(Hex("61 00 62 00"), 4, 900), "ab"},
      {fldUNICODE, 2, 0, Counted(Hex("2D 4E"), 2), "?"},  // no 1251 character
      {fldVARBYTES, 2, 0, Counted(Hex("01 02"), 2, 9), "01 02"},
      {fldADT, 2, 2, {}, ""},
      {fldARRAY, 2, 2, {}, ""},
      {fldTABLE, 3, 0, Le<int32_t>(1), ""},
      {fldBLOB, 0, 0, Le<int32_t>(1), ""},
      {fldREF, 0, 0, Le<int32_t>(1), ""},
      {fldINT32, 0, 0, Le<int16_t>(5), ""},  // a length short of the type
  };
  // Only Display is checked, since parsing these texts would not give the same bytes back.
  for (const Case& c : cases) EXPECT_EQ(DisplayOf(c), c.text) << "type " << c.type << " " << c.text;
}

TEST(FieldText, RefusedTexts) {
  struct Refusal {
    int32_t type;
    int32_t units1;
    int32_t units2;
    // Given outright, because a refused text has no value bytes to take it from; some rows make it
    // too short on purpose.
    size_t length;
    std::string text;
    const char* error;  // a part of the message
  };
  // Limits follow from the layout: 5 digits with 2 places leave 3 before the point, so 1000 is
  // refused, and so is 999.995, which rounds to 1000.00. Precision 8 needs 6 bytes, not 5, and six
  // place bits reach only 63. Hours may have one digit but minutes need two, and a year needs
  // four. Only fldSQLTIMESTAMP takes a fraction, of one to three digits after the seconds. The
  // zero-character row gives its length because a plain literal would end at the zero.
  const Refusal cases[] = {
      {fldINT8, 0, 0, 2, "128", "'128' is out of range: -128 to 127"},
      {fldINT8, 0, 0, 2, "-129", "out of range"},
      {fldUINT8, 0, 0, 2, "256", "out of range: 0 to 255"},
      {fldUINT8, 0, 0, 2, "-1", "not a valid integer"},
      {fldINT16, 0, 0, 2, "32768", "out of range"},
      {fldUINT16, 0, 0, 2, "65536", "out of range"},
      {fldINT32, 0, 0, 4, "2147483648", "out of range"},
      {fldUINT32, 0, 0, 4, "4294967296", "out of range"},
      {fldINT64, 0, 0, 8, "-9223372036854775809", "out of range"},
      {fldUINT64, 0, 0, 8, "18446744073709551616", "out of range"},
      {fldINT32, 0, 0, 4, "abc", "'abc' is not a valid integer value"},
      {fldINT32, 0, 0, 4, "12x", "not a valid integer"},
      {fldINT32, 0, 0, 4, "1.5", "not a valid integer"},
      {fldINT32, 0, 0, 4, "+-5", "not a valid integer"},
      {fldINT32, 0, 0, 4, "+", "not a valid integer"},
      {fldINT32, 0, 0, 4, "1 2", "not a valid integer"},
      {fldINT32, 0, 0, 4, "", "not a valid integer"},
      {fldBOOL, 0, 0, 2, "yes", "'yes' is not a valid boolean value"},
      {fldBOOL8, 0, 0, 2, "2", "not a valid boolean"},
      {fldFLOAT, 0, 0, 8, "abc", "'abc' is not a valid floating-point value"},
      {fldFLOAT, 0, 0, 8, "1e999", "not a valid floating-point"},
      {fldFLOAT, 0, 0, 8, "inf", "not a valid floating-point"},
      {fldFLOAT, 0, 0, 8, "nan", "not a valid floating-point"},
      {fldFLOAT, 0, 0, 8, "1,000.5", "not a valid floating-point"},
      {fldFLOAT, 0, 0, 8, "0x10", "not a valid floating-point"},
      {fldFLOATIEEE, 0, 0, 10, "1e99999", "not a valid floating-point"},
      {fldBCD, 5, 2, 5, "1000", "'1000' is out of range: at most 3 digits before the decimal point"},
      {fldBCD, 5, 2, 5, "999.995", "out of range"},  // the rounding carries over
      {fldFMTBCD, 2, 2, 3, "1", "out of range"},
      {fldBCD, 5, 2, 5, "1.2.3", "'1.2.3' is not a valid decimal value"},
      {fldBCD, 5, 2, 5, "12a", "not a valid decimal"},
      {fldBCD, 5, 2, 5, "1e2", "not a valid decimal"},
      {fldBCD, 5, 2, 5, "-", "not a valid decimal"},
      {fldBCD, 5, 2, 5, "--1", "not a valid decimal"},
      {fldBCD, 5, 2, 5, "", "not a valid decimal"},
      {fldBCD, 0, 0, 34, "1", "precision and scale"},
      {fldBCD, 2, 3, 3, "1", "precision and scale"},
      {fldBCD, 64, 64, 34, "1", "precision and scale"},  // 64 places do not fit the place bits
      {fldBCD, 8, 2, 5, "1", "precision and scale"},  // bytes too few for the precision
      {fldDATE, 0, 0, 4, "31.02.2024", "'31.02.2024' is not a valid date"},
      {fldDATE, 0, 0, 4, "29.02.2023", "not a valid date"},
      {fldDATE, 0, 0, 4, "00.01.2000", "not a valid date"},
      {fldDATE, 0, 0, 4, "01.13.2000", "not a valid date"},
      {fldDATE, 0, 0, 4, "01.01.0000", "not a valid date"},
      {fldDATE, 0, 0, 4, "1.1.24", "not a valid date"},
      {fldDATE, 0, 0, 4, "2024-01-01", "not a valid date"},
      {fldDATE, 0, 0, 4, "01.01.2000 12:00:00", "not a valid date"},
      {fldTIME, 0, 0, 4, "24:00:00", "'24:00:00' is not a valid time"},
      {fldTIME, 0, 0, 4, "12:60", "not a valid time"},
      {fldTIME, 0, 0, 4, "12:30:60", "not a valid time"},
      {fldTIME, 0, 0, 4, "12:3", "not a valid time"},
      {fldTIME, 0, 0, 4, "12", "not a valid time"},
      {fldTIME, 0, 0, 4, "-1:00", "not a valid time"},
      {fldTIMESTAMP, 0, 0, 8, "31.02.2024 10:00:00", "not a valid date and time"},
      {fldTIMESTAMP, 0, 0, 8, "01.01.2000 25:00:00", "not a valid date and time"},
      {fldTIMESTAMP, 0, 0, 8, "01.01.200012:00:00", "not a valid date and time"},
      {fldTIMESTAMP, 0, 0, 8, "01.01.2000 12:00:00.5", "not a valid date and time"},
      {fldSQLTIMESTAMP, 0, 0, 16, "29.02.2024 13:45:07.1234", "not a valid date and time"},
      {fldSQLTIMESTAMP, 0, 0, 16, "29.02.2024 13:45:07.", "not a valid date and time"},
      {fldSQLTIMESTAMP, 0, 0, 16, "29.02.2024 13:45.5", "not a valid date and time"},
      {fldSQLTIMESTAMP, 0, 0, 16, "29.02.2023 13:45:07", "not a valid date and time"},
      {fldZSTRING, 5, 0, 6, "abcdef", "The text is longer than the field's 5 characters"},
      {fldZSTRING, 5, 0, 6, std::string("ab\0c", 4), "zero character"},
      {fldUNICODE, 4, 0, 6, "abc", "longer than the field's 2 characters"},
      {fldBYTES, 2, 0, 2, "0A FF 10", "'0A FF 10' is longer than the field's 2 bytes"},
      {fldBYTES, 2, 0, 2, "0A F", "'0A F' is not a valid hexadecimal value"},
      {fldBYTES, 2, 0, 2, "A FF", "not a valid hexadecimal"},
      {fldBYTES, 2, 0, 2, "0G", "not a valid hexadecimal"},
      {fldVARBYTES, 2, 0, 4, "01 02 03", "longer than the field's 2 bytes"},
      {fldADT, 2, 2, 0, "x", "cannot be edited as text"},
      {fldARRAY, 2, 2, 0, "x", "cannot be edited as text"},
      {fldTABLE, 3, 0, 4, "x", "cannot be edited as text"},
      {fldBLOB, 0, 0, 4, "x", "cannot be edited as text"},
      {fldREF, 0, 0, 4, "x", "cannot be edited as text"},
      {fldINT32, 0, 0, 2, "1", "length does not fit"},
  };
  for (const Refusal& c : cases) {
    // Starts with a marker byte so that a refusal that cleared or partly filled the value would
    // show.
    Bytes value = {0x5A};
    std::string error;
    EXPECT_FALSE(FieldText::Parse(Field(c.type, c.units1, c.units2, c.length), c.text, value, error))
        << "type " << c.type << " '" << c.text << "'";
    // Looks for a part of the message, so some rows pin the full wording, with the quoted text and
    // the limits, and others just the kind of refusal.
    EXPECT_NE(error.find(c.error), std::string::npos) << "'" << c.text << "': " << error;
    EXPECT_EQ(value, Bytes{0x5A}) << "a refusal leaves the value alone: '" << c.text << "'";
  }
}
}  // namespace
