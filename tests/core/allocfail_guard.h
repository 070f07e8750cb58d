// Sets the allocation-failure hook for one scope and turns it off at scope end.
#pragma once
#include <cstdint>

#include "engine/core/memory.h"

class AllocFailGuard {
 public:
  // The n-th allocation from now fails (0: none; allocations are still not counted).
  explicit AllocFailGuard(uint64_t n) { SetAllocationFailure(n); }
  ~AllocFailGuard() { SetAllocationFailure(0); }
  AllocFailGuard(const AllocFailGuard&) = delete;
  AllocFailGuard& operator=(const AllocFailGuard&) = delete;
  // True when the run reached the failing allocation.
  bool Fired(uint64_t n) const { return n != 0 && AllocationCount() >= n; }
};
