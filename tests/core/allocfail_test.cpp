// Allocation failures: the hook that fails the n-th allocation, and the
// operations that must answer 9473 and leave every dataset as it was.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/memory.h"
#include "tests/core/allocfail_guard.h"

namespace {

TEST(AllocFail, TheHookFailsTheNthAllocationOnceAndCountsThem) {
  // Each allocator the engine uses, tried three times with the second set to fail.
  struct Case {
    const char* what;
    bool (*allocate)();  // true when the allocation succeeded (and is freed)
  } cases[] = {
      {"locked block", [] { void* p = AllocLocked(8); FreeLocked(p); return p != nullptr; }},
      {"zeroed locked block", [] { void* p = AllocLockedZeroed(2, 4); FreeLocked(p); return p != nullptr; }},
      {"heap block", [] { void* p = nullptr; bool ok = AllocBlock(8, &p, true) == 0 && p; FreeBlock(p); return ok; }},
      {"malloc", [] { void* p = TryMalloc(8); std::free(p); return p != nullptr; }},
      {"realloc", [] { void* p = TryRealloc(nullptr, 8); std::free(p); return p != nullptr; }},
      {"tagged new", [] { int* p = new (kNoThrow) int[4]; delete[] p; return p != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      AllocFailGuard guard(2);
      EXPECT_TRUE(c.allocate());
      EXPECT_FALSE(guard.Fired(2));
      EXPECT_FALSE(c.allocate());
      EXPECT_TRUE(c.allocate());
      EXPECT_EQ(AllocationCount(), 3u);
    }
    // The guard turned the hook off.
    EXPECT_TRUE(c.allocate());
    EXPECT_EQ(AllocationCount(), 0u);
  }
}

}  // namespace
