// Field values are copied and cleared inline for every width a field has:
// each width must touch exactly its bytes, none before or after.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/fieldvalues.h"

namespace {

TEST(CopyValueBytes, EveryWidthMovesExactlyItsBytes) {
  for (size_t n = 0; n <= 70; ++n) {
    std::vector<uint8_t> from(n + 2), to(n + 2, 0xEE);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i + 1);
    // Unaligned on both sides, as column slots and caller buffers are.
    CopyValueBytes(to.data() + 1, from.data() + 1, n);
    EXPECT_EQ(to[0], 0xEE) << n;
    for (size_t i = 1; i <= n; ++i) ASSERT_EQ(to[i], from[i]) << n << " at " << i;
    EXPECT_EQ(to[n + 1], 0xEE) << n;
  }
}

TEST(ZeroValueBytes, EveryWidthClearsExactlyItsBytes) {
  for (size_t n = 0; n <= 70; ++n) {
    std::vector<uint8_t> to(n + 2, 0xEE);
    ZeroValueBytes(to.data() + 1, n);
    EXPECT_EQ(to[0], 0xEE) << n;
    for (size_t i = 1; i <= n; ++i) ASSERT_EQ(to[i], 0) << n << " at " << i;
    EXPECT_EQ(to[n + 1], 0xEE) << n;
  }
}

}  // namespace
