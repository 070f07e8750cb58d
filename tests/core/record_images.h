// Record images of the four-field datasets that the record-operation and
// cursor tests share: 1 Id (int32), 2 Name (string of 9), 3 a decimal,
// 4 a blob.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/core/dsbase.h"

// A Name value: the write rule copies the field's whole length.
inline std::array<char, 10> NameValue(const char* name) {
  std::array<char, 10> value{};
  std::strncpy(value.data(), name, value.size() - 1);
  return value;
}

// A record buffer in the dataset's layout: Id and Name given, fields 3 and 4 blank.
inline std::vector<uint8_t> IdNameRecord(DSBASE* base, int32_t id, const char* name) {
  std::vector<uint8_t> b(base->recordSize, 0);
  EXPECT_EQ(base->WriteBufferField(b.data(), 1, &id), 0);
  EXPECT_EQ(base->WriteBufferField(b.data(), 2, NameValue(name).data()), 0);
  EXPECT_EQ(base->WriteBufferField(b.data(), 3, nullptr), 0);
  EXPECT_EQ(base->WriteBufferField(b.data(), 4, nullptr), 0);
  return b;
}
