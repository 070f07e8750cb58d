/*
 * Checks a growable array of fixed-size elements numbered from one, and the field descriptor list
 * built on it. Setup fixes the capacity, element size and growth step before items are appended,
 * and lookups outside the filled range give null.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/dsarray.h"

TEST(DSArray, StartsEmpty) {
  DSArray a;
  EXPECT_EQ(a.reserved, 1u);
  EXPECT_EQ(a.capacity, 0u);
  EXPECT_EQ(a.growthStep, 1u);
  EXPECT_EQ(a.elementSize, 0u);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.ItemAt(1), nullptr);
}

TEST(DSArray, AppendNumbersFromOneAndGrows) {
  DSArray a;
  ASSERT_EQ(a.Setup(16, sizeof(uint32_t) * 3, 16), 0);
  EXPECT_EQ(a.capacity, 16u);
  // One hundred appends against room for 16 force repeated growth, and the second loop proves that
  // earlier elements survived it.
  for (uint32_t i = 1; i <= 100; ++i) {
    const uint32_t entry[3] = {i, i * 2, i * 3};
    uint32_t index = 0;
    ASSERT_EQ(a.AppendItem(entry, &index), 0);
    EXPECT_EQ(index, i);
  }
  EXPECT_GE(a.capacity, 100u);
  for (uint32_t i = 1; i <= 100; ++i) {
    auto* entry = static_cast<uint32_t*>(a.ItemAt(i));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry[0], i);
    EXPECT_EQ(entry[2], i * 3);
  }
  EXPECT_EQ(a.ItemAt(0), nullptr);
  EXPECT_EQ(a.ItemAt(101), nullptr);
  ASSERT_EQ(a.AppendItem(nullptr, nullptr), 0);  // a zeroed element
  EXPECT_EQ(static_cast<uint32_t*>(a.ItemAt(101))[1], 0u);
}

TEST(DSArray, GrowByKeepsItemsAndZeroFills) {
  DSArray a;
  ASSERT_EQ(a.Setup(0, 4, 1), 0);
  EXPECT_EQ(a.items, nullptr);
  const int32_t v = -1;
  ASSERT_EQ(a.AppendItem(&v, nullptr), 0);
  EXPECT_EQ(a.capacity, 1u);
  ASSERT_EQ(a.GrowBy(3), 0);
  EXPECT_EQ(a.capacity, 4u);
  EXPECT_EQ(*static_cast<int32_t*>(a.ItemAt(1)), -1);
  int32_t tail[3];
  // One 4-byte element is filled, so the three spare ones start at byte 4.
  std::memcpy(tail, a.items + 4, sizeof tail);
  EXPECT_EQ(tail[0] | tail[1] | tail[2], 0);
  // In 32 bits, 4 plus 0xFFFFFFFF wraps to 3. The request must fail before the capacity changes,
  // or the array would shrink under its items.
  EXPECT_EQ(a.GrowBy(0xFFFFFFFFu), DSERR_NOMEMORY);
  EXPECT_EQ(a.capacity, 4u);
}

TEST(DSDescList, HoldsFieldDescriptors) {
  DSDescList list(2);
  EXPECT_EQ(list.elementSize, sizeof(FieldDescriptor));
  EXPECT_EQ(list.growthStep, 10u);
  EXPECT_EQ(list.capacity, 2u);
  for (int i = 0; i < 3; ++i) {
    FieldDescriptor f{};
    f.fieldType = fldINT32 + i;
    ASSERT_EQ(list.AppendItem(&f, nullptr), 0);
  }
  ASSERT_NE(list.DescriptorAt(3), nullptr);
  EXPECT_EQ(list.DescriptorAt(3)->fieldType, fldINT32 + 2);
  EXPECT_EQ(list.DescriptorAt(4), nullptr);
}
