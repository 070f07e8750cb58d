// The texts of field values as the client-dataset component shows them and
// takes them back: one display text and one parser per field type, working on
// the value bytes the engine's cursor reads and writes. Texts are ANSI
// (Windows-1251) bytes; dates are day.month.year, times hour:minute:second.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/dsrecords.h"

namespace FieldText {
// A day number (0001-01-01 is day 1) as "dd.mm.yyyy"; "" for days before day 1
// or past 9999-12-31.
std::string Date(int32_t days);
// Milliseconds since midnight as "hh:nn:ss"; "" outside one day.
std::string Time(int32_t ms);
// A datetime (day number * 86,400,000 + ms) as "dd.mm.yyyy", with
// " hh:nn:ss" when the time of day is not midnight; "" when out of range.
std::string DateTime(double value);

// The display text of a value of `field` as the cursor's ReadField gives it
// (field.length bytes; the field not blank). "" for a value that has no text:
// containers, blobs, references, and values out of their type's range.
std::string Display(const FieldDescriptor& field, const uint8_t* value);

// The width in characters a grid gives the field's column: the longest text
// the type shows (a string field's own length; container and blob kinds by
// the name they show).
int32_t DisplayWidth(const FieldDescriptor& field);

// The value of `field` that `text` stands for, as the cursor's WriteField
// takes it: exactly field.length bytes, zero-padded. False, with `error` set
// to a short message and `value` untouched, when the text does not parse,
// does not fit the field (never cut to fit), or the field's type has no text
// form (containers, blobs and references: the component writes blobs itself).
// Blanks around a number, date or byte text are ignored; a string is taken as
// it is.
bool Parse(const FieldDescriptor& field, const std::string& text, std::vector<uint8_t>& value,
           std::string& error);
}  // namespace FieldText
