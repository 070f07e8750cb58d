// Builders for tests of the column store: decimal values from their text and
// back, and datasets with record slots.
#pragma once
#include <array>
#include <cstring>
#include <string>

#include "engine/core/fieldvalues.h"
#include "tests/core/dataset_fixture.h"

using BcdBytes = std::array<uint8_t, kMaxBcdValueLength>;

// "-12.50" as a decimal of 4 digits and 2 places (every digit written counts).
inline BcdBytes Bcd(const char* text) {
  BcdBytes value{};
  bool negative = *text == '-';
  if (negative) ++text;
  int digits = 0, places = -1;
  for (const char* c = text; *c; ++c) {
    if (*c == '.') {
      places = 0;
      continue;
    }
    int d = *c - '0';
    value[2 + digits / 2] |= static_cast<uint8_t>(digits % 2 == 0 ? d << 4 : d);
    ++digits;
    if (places >= 0) ++places;
  }
  value[0] = static_cast<uint8_t>(digits);
  value[1] = static_cast<uint8_t>((places < 0 ? 0 : places) | (negative ? 0x80 : 0));
  return value;
}

// The text of a decimal with all its digits, as Bcd writes it.
inline std::string BcdText(const uint8_t* value) {
  std::string text = (value[1] & 0x80) ? "-" : "";
  const int digits = value[0], places = value[1] & 0x3F;
  for (int i = 0; i < digits; ++i) {
    if (i == digits - places) text += '.';
    uint8_t pair = value[2 + i / 2];
    text += static_cast<char>('0' + (i % 2 == 0 ? pair >> 4 : pair & 0x0F));
  }
  return text;
}

// Makes `count` records with RecordState 0 and every field blank, as the row
// loader leaves them before it writes values.
inline void AddSlots(DSBASE* base, uint32_t count) {
  ASSERT_EQ(base->EnsureSpareSlot(), 0);
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t f = 1; f <= base->fieldCount; ++f)
      ASSERT_EQ(base->SetBlankState(nullptr, base->nextRecordNo, f, BLANKSTATE_BLANK), 0);
    ASSERT_EQ(base->NextRecordSlot(), 0);
  }
}
