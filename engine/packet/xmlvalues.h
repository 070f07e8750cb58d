// The texts of XML column and parameter values, both ways.
//
//   XML type              written                    read
//   i1 i2 i4 i8, ui*      "-56" (signed, any width)  atol / _atoi64, low bytes kept
//   boolean               "TRUE" "FALSE"             T t F f, else a number: 0 or not
//   r8                    "1.5" "1e+20" "+INF"       atof ("+INF" reads as blank)
//   fixed, fixedFMT       "-12.50" "123."            precision 32, places 16
//   date                  "20230507"                 digit groups, non-digits passed over
//   time                  "13:45:07250"              HH:MM:SSmmm at fixed places
//   dateTime              "20230507T13:45:07250"     date, then "T" and a time
//   SQLdateTime           "20240229T08:05:03007"     fixed places, no range checks
//   string                the bytes, escaped         entities decoded, zero added
//   string.uni            "&#8364;" or UTF-8         entities and UTF-8 to UTF-16
//   bin.hex               base64 on one line         base64, other characters passed over
//
// Writing: each renderer takes the stored value (unaligned bytes of its
// type), or null, and answers its text, or null for a null value (which
// writes no attribute). Short texts go to a caller's buffer of
// kXmlTextBufferSize bytes (the context's text buffer); long ones to the
// context's scratch buffer, with their length.
//
// Reading: each parser takes an attribute value, which is not
// zero-terminated, and its length, and stops at that length. A blank result
// leaves the value unwritten. Every decoder into a caller's buffer is given
// that buffer's size and never writes past it; without a buffer it measures.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/core/dsrecords.h"
#include "engine/packet/xmlcontext.h"

// Bytes of a decimal value as the XML form stores it: precision 32, places
// 16, sign bit, 16 digit bytes.
constexpr int32_t kXmlBcdBytes = 18;
constexpr uint8_t kXmlBcdPrecision = 32;
constexpr uint8_t kXmlBcdPlaces = 16;

// A stored value of type T from its bytes, which need not be aligned.
template <typename T>
T LoadValue(const void* value) {
  T v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

// Decimal of the value read as a signed integer of its width (so a ui2 of
// 40000 is "-25536").
char* Int8ToText(const void* value, char* text);
char* Int16ToText(const void* value, char* text);
char* Int32ToText(const void* value, char* text);
char* Int64ToText(const void* value, char* text);
// "TRUE" for a non-zero value of the width, else "FALSE".
char* Bool8ToText(const void* value, char* text);
char* Bool16ToText(const void* value, char* text);
char* Bool32ToText(const void* value, char* text);
// At most 16 significant digits, no trailing point, an exponent of a sign
// and at least two digits below 1e-4 and from 1e16 up; "+INF", "-INF",
// "+NAN", "-NAN" for the values that are not finite.
char* Float64ToText(const void* value, char* text);
// The digits of a stored decimal (precision byte, sign and places byte,
// digits two per byte) with `separator` before the places; "-" when the
// sign or special bit is set; leading zeros dropped ("0.05", "123." for
// precision 3 and no places, "0" for a zero of even precision and no places).
char* BcdToText(const void* value, char separator, char* text);
// YYYYMMDD of a day number; day numbers of 0 and below give "00000000".
char* DateToText(const void* value, char* text);
// HH:MM:SSmmm (seconds and milliseconds as 5 digits); a time below 0 or from
// 86,400,000 on gives "00:00:00000".
char* TimeToText(const void* value, char* text);
// The date text, then "T" and the time text unless the time is midnight. A
// NaN or a day beyond i32 gives "00000000".
char* DateTimeToText(const void* value, char* text);
// YYYYMMDD, with "THH:MM:SSmmm" unless the time parts add up to 0; every
// field read as an unsigned 16-bit number.
char* SqlTimeStampToText(const void* value, char* text);

// The value's bytes in the scratch buffer (escaped later, as the attribute
// is written); null when the buffer cannot grow.
const char* CopyToScratch(DSXmlContext* context, const void* value, int32_t length);
// The text of `*length` bytes of UTF-16 in the scratch buffer, *length
// becoming its byte count: units below 128 as they are, others as UTF-8 in
// UTF-8 mode, else as "&" 1 digits ";", which the attribute's escaping turns
// into a numeric reference. Null (length 0) when the buffer cannot grow.
const char* WideToXmlText(DSXmlContext* context, const void* units, int32_t* length);
// The base64 text of `*length` bytes in the scratch buffer, *length becoming
// its length. Null (length 0) when the buffer cannot grow.
const char* EncodeBase64Value(DSXmlContext* context, const void* bytes, int32_t* length);

// Blank when TextHasNumber is false, else the run-time's atol (the codec
// keeps the low bytes of its width: "300" in an i1 is 44).
void ParseIntegerText(const char* text, int32_t length, int32_t* value, bool* blank);
// As ParseIntegerText with _atoi64.
void ParseInt64Text(const char* text, int32_t length, int64_t* value, bool* blank);
// T or t: 1; F or f: 0; otherwise a number is 1 unless it is 0 ("1" is
// true); an empty text, or one without a number, is blank.
void ParseBooleanText(const char* text, int32_t length, int32_t* value, bool* blank);
// Blank when TextHasNumber is false, else atof.
void ParseFloatText(const char* text, int32_t length, double* value, bool* blank);
// The decimal of the text (digits, a "-" before the first, `separator` at
// the point, blanks passed over; anything else ends it) as 18 bytes with
// precision 32 and places 16 into out; places beyond 16 are cut. Blank
// without a digit. 9985 with nothing written for more than 16 integer
// digits (leading zeros do not count).
DSStatus ParseBcdText(const char* text, int32_t length, char separator, uint8_t* out, bool* blank);
// Year, month and day digit groups (non-digits passed over) as a day number.
// Blank when a group is missing, the month is above 12 or the day above 31.
void ParseDateText(const char* text, int32_t length, int32_t* value, bool* blank);
// HH:MM:SSmmm at fixed places as milliseconds. Blank without a number or
// when the parts are out of range.
void ParseTimeText(const char* text, int32_t length, int32_t* value, bool* blank);
// A date, then after a "T" a time (a time out of range counts as midnight),
// as a date-time. Blank as the date.
void ParseDateTimeText(const char* text, int32_t length, double* value, bool* blank);
// YYYYMMDD[THH:MM:SSmmm] at fixed places into the 16 bytes of out (cleared
// first); no range checks. Blank without a number.
void ParseSqlTimeStampText(const char* text, int32_t length, uint8_t* out, bool* blank);
// The UTF-16 units of the text into out (`outSize` bytes; no out measures),
// entities decoded to one unit each and, in a UTF-8 context, the UTF-8
// sequences the writer left in the text; *decoded receives twice the unit
// count. 9986 when out is too small: nothing is written past outSize; 9985
// for a size beyond i32. Never blank.
DSStatus XmlTextToWide(const DSXmlContext* context, const char* text, int32_t length, void* out,
                       int32_t outSize, int32_t* decoded, bool* blank);
// The bytes of a base64 text into out (`outSize` bytes; no out measures);
// *decoded receives their count. 9986 when out is too small. Never blank.
DSStatus DecodeBase64Value(const char* text, int32_t length, void* out, int32_t outSize,
                           int32_t* decoded, bool* blank);

// The date parsers' scanner: from *pos, passes over non-digits and takes up
// to `maxDigits` digits (non-digits between them passed over too), leaving
// *pos behind the last digit taken. Answers the digits taken; their value
// goes to *value.
int32_t ParseDateDigits(const char* text, int32_t length, int32_t* pos, int32_t maxDigits,
                        int32_t* value);
// The fixed-place date part of a SQL timestamp text into year, month, day.
void ParseSqlDatePart(const char* text, int32_t length, uint16_t* year, uint16_t* month,
                      uint16_t* day);
// The fixed-place time part (behind the "T") into hour, minute, second and
// fraction (milliseconds).
void ParseSqlTimePart(const char* text, int32_t length, uint16_t* hour, uint16_t* minute,
                      uint16_t* second, uint32_t* fraction);
