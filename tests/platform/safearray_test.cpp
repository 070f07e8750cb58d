/*
 * Checks byte vectors from creation to destruction: while SafeArrayAccessData holds one, resizing
 * and destroying are refused, and after SafeArrayUnaccessData both work and the old bytes survive
 * a resize.
 */
#include <gtest/gtest.h>

#include "platform/safearray.h"

TEST(SafeArray, VectorOfBytesGrowsAndReportsBounds) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
  ASSERT_NE(psa, nullptr);
  int32_t ubound = 0;
  ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ubound), S_OK);
  EXPECT_EQ(ubound, 3);
  // Dimensions count from 1, and a vector has only one.
  EXPECT_EQ(SafeArrayGetUBound(psa, 2, &ubound), DISP_E_BADINDEX);

  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  static_cast<uint8_t*>(data)[3] = 0xAB;
  // Eight elements from lower bound 0, so the upper bound becomes 7.
  SAFEARRAYBOUND bound{8, 0};
  EXPECT_EQ(SafeArrayRedim(psa, &bound), DISP_E_ARRAYISLOCKED);  // locked arrays keep their size
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);

  ASSERT_EQ(SafeArrayRedim(psa, &bound), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ubound), S_OK);
  EXPECT_EQ(ubound, 7);
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(data)[3], 0xAB);
  EXPECT_EQ(static_cast<uint8_t*>(data)[7], 0);  // grown bytes are zero
  SafeArrayUnaccessData(psa);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, OnlyByteVectorsAndEmptyOnes) {
  EXPECT_EQ(SafeArrayCreateVector(12, 0, 4), nullptr);
  SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
  ASSERT_NE(empty, nullptr);
  int32_t ubound = 0;
  SafeArrayGetUBound(empty, 1, &ubound);
  // The upper bound is the lower bound plus the count minus one: 0 + 0 - 1.
  EXPECT_EQ(ubound, -1);
  SafeArrayDestroy(empty);
}
