// Field values and their texts. The value bytes are the engine's record
// layout, little-endian and unaligned:
//
//   type                       bytes            value                        text
//   INT8, UINT8                2                1-byte integer, 1 zero byte  decimal
//   INT16, UINT16              2                integer                      decimal
//   INT32, UINT32              4                integer                      decimal
//   INT64, UINT64              8                integer                      decimal
//   BOOL / BOOL8 / BOOL32      2 / 2 / 4        2 / 1 / 4 bytes, 0 false     "True", "False"
//   FLOAT                      8                IEEE double                  %.15g
//   FLOATIEEE                  10               x87 extended float           %.15g
//   BCD, FMTBCD                (p + 1) / 2 + 2  precision p, sign and        exact, with the
//                                               places s, digit nibbles      field's s places
//   DATE                       4                day number, 0001-01-01 = 1   dd.mm.yyyy
//   TIME                       4                ms since midnight            hh:nn:ss
//   TIMESTAMP                  8                double day * 86400000 + ms   dd.mm.yyyy[ hh:nn:ss]
//   SQLTIMESTAMP               16               y m d h n s (16 bits each),  dd.mm.yyyy hh:nn:ss[.fff]
//                                               32-bit ms fraction
//   ZSTRING                    units1 + 1       text, zero-terminated        the text
//   UNICODE                    units1 + 2       u16 byte count, UTF-16LE     the text in ANSI
//   BYTES                      units1           the bytes                    "0A FF 10"
//   VARBYTES                   units1 + 2       u16 byte count, the bytes    "0A FF 10"
//
// A BCD value's first byte is its precision p (1 to 64), the second its sign
// (bit 7), a not-representable mark (bit 6) and its places s (bits 0-5); the
// p digits follow two to a byte, high nibble first, the last s of them the
// fraction. Containers, blobs and references have no text.
#include "platform/fieldtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/ansi.h"

namespace FieldText {
namespace {
constexpr int32_t kMsPerDay = 86'400'000;
constexpr int32_t kLastDay = 3'652'059;         // 9999-12-31
constexpr int64_t kDaysTo1970 = 719'163;         // the day number of 1970-01-01
constexpr int64_t kDaysPerEra = 146'097;         // 400 Gregorian years
constexpr int kLastYear = 9999;

constexpr int kFloatDigits = 15;         // significant digits of a float's text
constexpr int kExtendedBytes = 10;       // the stored part of an x87 extended float
constexpr int kBcdHeadBytes = 2;         // precision, then sign and places
constexpr int kBcdMaxDigits = 64;
constexpr int kBcdMaxPlaces = 63;        // what bits 0-5 of the second byte hold
constexpr uint8_t kBcdSignBit = 0x80;
constexpr uint8_t kBcdSpecialBit = 0x40;
constexpr uint8_t kBcdPlacesMask = 0x3F;
constexpr int kCountBytes = 2;           // the u16 byte count of wide strings and varying bytes
constexpr int kSqlTimeStampBytes = 16;
constexpr int kSqlFractionOffset = 12;
constexpr uint32_t kMaxFraction = 999;   // the fraction counts milliseconds

static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the x87 extended float");

// The descriptor words a conversion needs, copied out of the packed record.
struct Shape {
  int32_t type;
  int32_t units1;
  int32_t units2;
  int32_t length;
};

Shape ShapeOf(const FieldDescriptor& field) {
  return {field.fieldType, field.units1, field.units2, field.length};
}

template <typename T>
T Load(const uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

template <typename T>
void Store(uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);
}

// The fewest value bytes a field of the type needs; 0 for a type without text.
int32_t ValueWidth(int32_t type) {
  switch (type) {
    case fldINT8: case fldUINT8: case fldBOOL8: case fldZSTRING: case fldBYTES:
      return 1;
    case fldINT16: case fldUINT16: case fldBOOL: case fldUNICODE: case fldVARBYTES:
      return 2;
    case fldBCD: case fldFMTBCD:
      return kBcdHeadBytes;
    case fldINT32: case fldUINT32: case fldBOOL32: case fldDATE: case fldTIME:
      return 4;
    case fldINT64: case fldUINT64: case fldFLOAT: case fldTIMESTAMP:
      return 8;
    case fldFLOATIEEE:
      return kExtendedBytes;
    case fldSQLTIMESTAMP:
      return kSqlTimeStampBytes;
    default:
      return 0;
  }
}

bool Refuse(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

std::string Quoted(std::string_view text) {
  std::string out(1, '\'');
  out.append(text);
  out += '\'';
  return out;
}

// A number's text without a leading plus, which the readers do not take.
std::string_view WithoutPlus(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// ---- Integers and booleans ----

template <typename T>
std::string IntegerText(const uint8_t* value) {
  return std::to_string(+Load<T>(value));
}

template <typename T>
bool ParseInteger(std::string_view text, uint8_t* out, std::string& error) {
  const std::string_view digits = WithoutPlus(text);
  T v{};
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range && end == digits.data() + digits.size())
    return Refuse(error, Quoted(text) + " is out of range: " + std::to_string(+std::numeric_limits<T>::min()) +
                             " to " + std::to_string(+std::numeric_limits<T>::max()));
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return Refuse(error, Quoted(text) + " is not a valid integer value");
  Store(out, v);
  return true;
}

std::string BoolText(bool v) { return v ? "True" : "False"; }

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AnsiLower(x) == AnsiLower(y); });
}

template <typename T>
bool ParseBool(std::string_view text, uint8_t* out, std::string& error) {
  if (SameLetters(text, "true") || text == "1") {
    Store(out, T{1});
  } else if (SameLetters(text, "false") || text == "0") {
    Store(out, T{0});
  } else {
    return Refuse(error, Quoted(text) + " is not a valid boolean value");
  }
  return true;
}

// ---- Floats ----

template <typename T>
std::string FloatText(T v) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::general, kFloatDigits);
  return std::string(text, result.ptr);
}

long double LoadExtended(const uint8_t* value) {
  long double v = 0;
  std::memcpy(&v, value, kExtendedBytes);
  return v;
}

// Either decimal separator; a number too large or too small for the type and
// the infinities are refused rather than stored as something else.
template <typename T>
bool ParseFloat(std::string_view text, T& v, std::string& error) {
  std::string number(WithoutPlus(text));
  std::replace(number.begin(), number.end(), ',', '.');
  const char* end = number.data() + number.size();
  const auto result = std::from_chars(number.data(), end, v, std::chars_format::general);
  if (number.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(v))
    return Refuse(error, Quoted(text) + " is not a valid floating-point value");
  return true;
}

// ---- Decimals ----

// The digit characters of a decimal value, or false when the value has no
// exact text (marked not representable, or a head its bytes cannot hold).
bool DecimalDigits(const uint8_t* value, int32_t length, std::string& digits, int& places) {
  const int precision = value[0];
  places = value[1] & kBcdPlacesMask;
  if ((value[1] & kBcdSpecialBit) || precision > kBcdMaxDigits || places > precision ||
      kBcdHeadBytes + (precision + 1) / 2 > length)
    return false;
  digits.clear();
  for (int i = 0; i < precision; ++i) {
    const uint8_t pair = value[kBcdHeadBytes + i / 2];
    const int digit = i % 2 == 0 ? pair >> 4 : pair & 0x0F;
    if (digit > 9) return false;
    digits.push_back(static_cast<char>('0' + digit));
  }
  return true;
}

// Exact: the value's fraction is shown with the field's places, and a digit
// beyond them (which a written value never has) is kept rather than lost.
std::string DecimalText(const Shape& f, const uint8_t* value) {
  std::string digits;
  int places = 0;
  if (!DecimalDigits(value, f.length, digits, places)) return "";
  std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(places));
  std::string fraction = digits.substr(whole.size());
  const size_t firstDigit = whole.find_first_not_of('0');
  whole = firstDigit == std::string::npos ? std::string(1, '0') : whole.substr(firstDigit);
  const size_t scale = static_cast<size_t>(std::clamp(f.units2, 0, kBcdMaxPlaces));
  while (fraction.size() > scale && fraction.back() == '0') fraction.pop_back();
  fraction.resize(std::max(fraction.size(), scale), '0');
  const bool negative = (value[1] & kBcdSignBit) && digits.find_first_not_of('0') != std::string::npos;
  std::string text = negative ? "-" : "";
  text += whole;
  if (!fraction.empty()) text.append(".").append(fraction);
  return text;
}

// Adds one to a string of decimal digits; a carry out of the first digit
// puts a 1 in front.
void IncrementDigits(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// Digits beyond the field's places are rounded half away from zero; integer
// digits beyond what the precision leaves are refused.
bool ParseDecimal(const Shape& f, std::string_view text, uint8_t* out, std::string& error) {
  const int32_t precision = f.units1, places = f.units2;
  if (precision < 1 || precision > kBcdMaxDigits || places < 0 || places > precision || places > kBcdMaxPlaces ||
      kBcdHeadBytes + (precision + 1) / 2 > f.length)
    return Refuse(error, "The field's precision and scale do not fit a decimal value");
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
  std::string whole, fraction;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      (point ? fraction : whole).push_back(c);
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      return Refuse(error, Quoted(text) + " is not a valid decimal value");
    }
  }
  if (whole.empty() && fraction.empty()) return Refuse(error, Quoted(text) + " is not a valid decimal value");
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  const size_t scale = static_cast<size_t>(places);
  const bool roundUp = fraction.size() > scale && fraction[scale] >= '5';
  fraction.resize(scale, '0');
  std::string digits = whole + fraction;
  if (roundUp) IncrementDigits(digits);
  if (digits.size() > static_cast<size_t>(precision))
    return Refuse(error, Quoted(text) + " is out of range: at most " + std::to_string(precision - places) +
                             " digits before the decimal point");
  digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
  const bool nonZero = digits.find_first_not_of('0') != std::string::npos;
  out[0] = static_cast<uint8_t>(precision);
  out[1] = static_cast<uint8_t>(places | (negative && nonZero ? kBcdSignBit : 0));
  for (size_t d = 0; d < digits.size(); ++d)
    out[kBcdHeadBytes + d / 2] |= static_cast<uint8_t>((digits[d] - '0') << (d % 2 == 0 ? 4 : 0));
  return true;
}

// ---- Calendar ----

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

// Days since 1970-01-01 of a civil date (the inverse of CivilFromDays).
int64_t DaysFromCivil(int year, int month, int day) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPerEra + doe - 719'468;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsDate(int year, int month, int day) {
  return year >= 1 && year <= kLastYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsTimeOfDay(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Reads a date or time text left to right.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  // min to max decimal digits into `value` (and their count into `digits`).
  bool Number(size_t min, size_t max, int& value, size_t* digits = nullptr) {
    size_t n = 0;
    value = 0;
    for (; n < max && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++n)
      value = value * 10 + (text_[at_++] - '0');
    if (digits) *digits = n;
    return n >= min;
  }
  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // At least one blank.
  bool Blanks() {
    const size_t from = at_;
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    return at_ > from;
  }
  bool AtEnd() const { return at_ == text_.size(); }

  // "d.m.yyyy" (day and month of one or two digits), a real date.
  bool Date(int& year, int& month, int& day) {
    return Number(1, 2, day) && Take('.') && Number(1, 2, month) && Take('.') && Number(4, 4, year) &&
           IsDate(year, month, day);
  }
  // "h:nn" or "h:nn:ss", a time of day; `seconds` tells which.
  bool TimeOfDay(int& hour, int& minute, int& second, bool* seconds = nullptr) {
    second = 0;
    if (!(Number(1, 2, hour) && Take(':') && Number(2, 2, minute))) return false;
    const bool withSeconds = Take(':');
    if (withSeconds && !Number(2, 2, second)) return false;
    if (seconds) *seconds = withSeconds;
    return IsTimeOfDay(hour, minute, second);
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

int32_t DayNumber(int year, int month, int day) {
  return static_cast<int32_t>(DaysFromCivil(year, month, day) + kDaysTo1970);
}

int32_t MsOfDay(int hour, int minute, int second) { return ((hour * 60 + minute) * 60 + second) * 1000; }

bool ParseDate(std::string_view text, uint8_t* out, std::string& error) {
  Scanner s(text);
  int year = 0, month = 0, day = 0;
  if (!(s.Date(year, month, day) && s.AtEnd())) return Refuse(error, Quoted(text) + " is not a valid date");
  Store(out, DayNumber(year, month, day));
  return true;
}

bool ParseTime(std::string_view text, uint8_t* out, std::string& error) {
  Scanner s(text);
  int hour = 0, minute = 0, second = 0;
  if (!(s.TimeOfDay(hour, minute, second) && s.AtEnd())) return Refuse(error, Quoted(text) + " is not a valid time");
  Store(out, MsOfDay(hour, minute, second));
  return true;
}

// The parts of a date with an optional time of day and, where the value
// holds one, milliseconds after the seconds (".5" is 500 ms).
struct Moment {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int fraction = 0;
};

bool ScanMoment(std::string_view text, bool withFraction, Moment& m) {
  Scanner s(text);
  if (!s.Date(m.year, m.month, m.day)) return false;
  if (s.AtEnd()) return true;
  bool seconds = false;
  if (!(s.Blanks() && s.TimeOfDay(m.hour, m.minute, m.second, &seconds))) return false;
  if (withFraction && seconds && s.Take('.')) {
    size_t digits = 0;
    if (!s.Number(1, 3, m.fraction, &digits)) return false;
    for (; digits < 3; ++digits) m.fraction *= 10;
  }
  return s.AtEnd();
}

bool ParseDateTime(std::string_view text, uint8_t* out, std::string& error) {
  Moment m;
  if (!ScanMoment(text, false, m)) return Refuse(error, Quoted(text) + " is not a valid date and time");
  Store(out, static_cast<double>(DayNumber(m.year, m.month, m.day)) * kMsPerDay + MsOfDay(m.hour, m.minute, m.second));
  return true;
}

std::string SqlTimeStampText(const uint8_t* value) {
  Moment m;
  int* parts[] = {&m.year, &m.month, &m.day, &m.hour, &m.minute, &m.second};
  for (size_t i = 0; i < std::size(parts); ++i) *parts[i] = Load<int16_t>(value + 2 * i);
  const uint32_t fraction = Load<uint32_t>(value + kSqlFractionOffset);
  if (!IsDate(m.year, m.month, m.day) || !IsTimeOfDay(m.hour, m.minute, m.second) || fraction > kMaxFraction)
    return "";
  char text[48];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", m.day, m.month, m.year, m.hour, m.minute,
                m.second);
  if (fraction == 0) return text;
  return std::string(text) + "." + std::to_string(fraction + 1000).substr(1);  // three digits
}

bool ParseSqlTimeStamp(std::string_view text, uint8_t* out, std::string& error) {
  Moment m;
  if (!ScanMoment(text, true, m)) return Refuse(error, Quoted(text) + " is not a valid date and time");
  const int parts[] = {m.year, m.month, m.day, m.hour, m.minute, m.second};
  for (size_t i = 0; i < std::size(parts); ++i) Store(out + 2 * i, static_cast<uint16_t>(parts[i]));
  Store(out + kSqlFractionOffset, static_cast<uint32_t>(m.fraction));
  return true;
}

// ---- Texts ----

// The bytes or characters a counted or zero-terminated field holds at most:
// its declared size, within its length.
int32_t Capacity(const Shape& f, int32_t overhead) {
  const int32_t room = f.length - overhead;
  return f.units1 > 0 ? std::min(f.units1, room) : room;
}

bool ParseString(const Shape& f, const std::string& text, uint8_t* out, std::string& error) {
  const auto most = static_cast<size_t>(Capacity(f, 1));
  if (text.find('\0') != std::string::npos) return Refuse(error, "The text contains a zero character");
  if (text.size() > most)
    return Refuse(error, "The text is longer than the field's " + std::to_string(most) + " characters");
  std::memcpy(out, text.data(), text.size());
  return true;
}

// A counted value's byte count, cut to what the field holds.
size_t CountedBytes(const Shape& f, const uint8_t* value) {
  return std::min<size_t>(Load<uint16_t>(value), static_cast<size_t>(Capacity(f, kCountBytes)));
}

// Wide characters without an ANSI form show as '?'.
std::string WideText(const Shape& f, const uint8_t* value) {
  const int units = static_cast<int>(CountedBytes(f, value) / sizeof(WCHAR));
  if (units == 0) return "";
  std::u16string wide(static_cast<size_t>(units), u'\0');
  std::memcpy(wide.data(), value + kCountBytes, wide.size() * sizeof(WCHAR));
  std::string text(static_cast<size_t>(units), '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, text.data(), units, nullptr, nullptr);
  text.resize(static_cast<size_t>(n));
  return text;
}

bool ParseWide(const Shape& f, const std::string& text, uint8_t* out, std::string& error) {
  const auto most = static_cast<size_t>(Capacity(f, kCountBytes)) / sizeof(WCHAR);
  if (text.size() > most)
    return Refuse(error, "The text is longer than the field's " + std::to_string(most) + " characters");
  std::u16string wide(text.size(), u'\0');
  const int units = static_cast<int>(text.size());
  if (units && MultiByteToWideChar(CP_ACP, 0, text.data(), units, wide.data(), units) != units)
    return Refuse(error, "The text cannot be converted to a wide string");
  Store(out, static_cast<uint16_t>(wide.size() * sizeof(WCHAR)));
  std::memcpy(out + kCountBytes, wide.data(), wide.size() * sizeof(WCHAR));
  return true;
}

// ---- Bytes ----

std::string HexText(const uint8_t* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (i) text.push_back(' ');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pairs of hex digits, blanks allowed between whole bytes only: "0A FF" and
// "0AFF" are two bytes, "A FF" is refused.
bool ParseHex(std::string_view text, size_t most, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    const int high = HexDigit(text[i]);
    const int low = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    if (high < 0 || low < 0) return Refuse(error, Quoted(text) + " is not a valid hexadecimal value");
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    i += 2;
  }
  if (bytes.size() > most)
    return Refuse(error, Quoted(text) + " is longer than the field's " + std::to_string(most) + " bytes");
  return true;
}

bool ParseBytes(const Shape& f, std::string_view text, uint8_t* out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (f.type == fldBYTES) {
    if (!ParseHex(text, static_cast<size_t>(f.length), bytes, error)) return false;
    std::copy(bytes.begin(), bytes.end(), out);
    return true;
  }
  if (!ParseHex(text, static_cast<size_t>(Capacity(f, kCountBytes)), bytes, error)) return false;
  Store(out, static_cast<uint16_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), out + kCountBytes);
  return true;
}

// The value of a field whose shape fits its type.
bool ParseValue(const Shape& f, const std::string& text, uint8_t* out, std::string& error) {
  const std::string_view t = TrimBlanks(text);
  switch (f.type) {
    case fldINT8: return ParseInteger<int8_t>(t, out, error);
    case fldUINT8: return ParseInteger<uint8_t>(t, out, error);
    case fldINT16: return ParseInteger<int16_t>(t, out, error);
    case fldUINT16: return ParseInteger<uint16_t>(t, out, error);
    case fldINT32: return ParseInteger<int32_t>(t, out, error);
    case fldUINT32: return ParseInteger<uint32_t>(t, out, error);
    case fldINT64: return ParseInteger<int64_t>(t, out, error);
    case fldUINT64: return ParseInteger<uint64_t>(t, out, error);
    case fldBOOL: return ParseBool<uint16_t>(t, out, error);
    case fldBOOL8: return ParseBool<uint8_t>(t, out, error);
    case fldBOOL32: return ParseBool<uint32_t>(t, out, error);
    case fldFLOAT: {
      double v = 0;
      if (!ParseFloat(t, v, error)) return false;
      Store(out, v);
      return true;
    }
    case fldFLOATIEEE: {
      long double v = 0;
      if (!ParseFloat(t, v, error)) return false;
      std::memcpy(out, &v, kExtendedBytes);
      return true;
    }
    case fldBCD: case fldFMTBCD: return ParseDecimal(f, t, out, error);
    case fldDATE: return ParseDate(t, out, error);
    case fldTIME: return ParseTime(t, out, error);
    case fldTIMESTAMP: return ParseDateTime(t, out, error);
    case fldSQLTIMESTAMP: return ParseSqlTimeStamp(t, out, error);
    case fldZSTRING: return ParseString(f, text, out, error);
    case fldUNICODE: return ParseWide(f, text, out, error);
    default: return ParseBytes(f, t, out, error);  // fldBYTES, fldVARBYTES
  }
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

std::string Display(const FieldDescriptor& field, const uint8_t* value) {
  const Shape f = ShapeOf(field);
  const int32_t width = ValueWidth(f.type);
  if (!value || width == 0 || f.length < width) return "";
  switch (f.type) {
    case fldINT8: return IntegerText<int8_t>(value);
    case fldUINT8: return IntegerText<uint8_t>(value);
    case fldINT16: return IntegerText<int16_t>(value);
    case fldUINT16: return IntegerText<uint16_t>(value);
    case fldINT32: return IntegerText<int32_t>(value);
    case fldUINT32: return IntegerText<uint32_t>(value);
    case fldINT64: return IntegerText<int64_t>(value);
    case fldUINT64: return IntegerText<uint64_t>(value);
    case fldBOOL: return BoolText(Load<uint16_t>(value) != 0);
    case fldBOOL8: return BoolText(Load<uint8_t>(value) != 0);
    case fldBOOL32: return BoolText(Load<uint32_t>(value) != 0);
    case fldFLOAT: return FloatText(Load<double>(value));
    case fldFLOATIEEE: return FloatText(LoadExtended(value));
    case fldBCD: case fldFMTBCD: return DecimalText(f, value);
    case fldDATE: return Date(Load<int32_t>(value));
    case fldTIME: return Time(Load<int32_t>(value));
    case fldTIMESTAMP: return DateTime(Load<double>(value));
    case fldSQLTIMESTAMP: return SqlTimeStampText(value);
    case fldZSTRING: {
      const char* text = reinterpret_cast<const char*>(value);
      return std::string(text, strnlen(text, static_cast<size_t>(Capacity(f, 1))));
    }
    case fldUNICODE: return WideText(f, value);
    case fldBYTES: return HexText(value, static_cast<size_t>(f.length));
    default: return HexText(value + kCountBytes, CountedBytes(f, value));  // fldVARBYTES
  }
}

int32_t DisplayWidth(const FieldDescriptor& field) {
  // Widths of the longest texts Display gives: "-2147483648", "dd.mm.yyyy hh:nn:ss".
  constexpr int32_t kDateTimeChars = 19, kFloatChars = 16, kKindChars = 9;
  const Shape f = ShapeOf(field);
  switch (f.type) {
    case fldINT8: case fldUINT8: return 4;
    case fldINT16: case fldUINT16: return 6;
    case fldINT32: case fldUINT32: return 11;
    case fldINT64: case fldUINT64: return 20;
    case fldBOOL: case fldBOOL8: case fldBOOL32: return 5;
    case fldFLOAT: case fldFLOATIEEE: return kFloatChars;
    case fldBCD: case fldFMTBCD: return f.units1 + 2;  // the digits, a sign and a point
    case fldDATE: return 10;
    case fldTIME: return 8;
    case fldTIMESTAMP: case fldSQLTIMESTAMP: return kDateTimeChars;
    case fldZSTRING: case fldUNICODE: return f.units1 > 0 ? f.units1 : 1;
    case fldBYTES: case fldVARBYTES: return 2 * std::max<int32_t>(f.units1, 1);
    default: return kKindChars;  // "(DATASET)", "(MEMO)" and the like
  }
}

bool Parse(const FieldDescriptor& field, const std::string& text, std::vector<uint8_t>& value,
           std::string& error) {
  const Shape f = ShapeOf(field);
  const int32_t width = ValueWidth(f.type);
  if (width == 0) return Refuse(error, "Fields of this type cannot be edited as text");
  if (f.length < width) return Refuse(error, "The field's length does not fit its type");
  std::vector<uint8_t> out(static_cast<size_t>(f.length), 0);
  if (!ParseValue(f, text, out.data(), error)) return false;
  value.swap(out);
  return true;
}
}  // namespace FieldText
