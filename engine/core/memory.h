// The engine's allocation helpers. Bulk arrays (value columns, state bytes,
// blank-state rows, index entries, blob data, packet buffers) are movable
// global-memory blocks, locked while in use; small buffers are heap blocks.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/core/dsrecords.h"
#include "engine/core/memory.h"

// A locked block of `bytes`; null when memory fails.
void* AllocLocked(size_t bytes);
// As AllocLocked for count x size bytes, zero-filled; null also when the
// product overflows.
void* AllocLockedZeroed(size_t count, size_t size);
// Unlocks and frees the block of an address; null does nothing.
void FreeLocked(void* address);
// A zero-filled block of `newSize` holding the first `oldSize` bytes of the
// old block (freed); on failure null, and the old block stays.
void* ReallocLocked(void* address, size_t oldSize, size_t newSize);
// A heap block: a size of 0 or no out pointer allocates nothing and answers 0;
// failure answers 9473. The flag zero-fills. Freed with FreeBlock.
DSStatus AllocBlock(size_t size, void** out, bool zero);
void FreeBlock(void* block);

// Heap allocations that may fail: as std::malloc, std::calloc and
// std::realloc (freed with std::free), but failed on purpose by the hook below.
void* TryMalloc(size_t size);
void* TryCalloc(size_t count, size_t size);
// On failure null, and the old block stays.
void* TryRealloc(void* block, size_t size);

// The tag of engine objects allocated with `new (kNoThrow) T(...)`: as
// std::nothrow (null on failure, freed by plain delete), and seen by the hook.
struct NoThrowTag {};
inline constexpr NoThrowTag kNoThrow{};

// Test hook for the paths that answer 9473. Every engine allocation (locked
// blocks, AllocBlock, TryMalloc/TryCalloc/TryRealloc, kNoThrow news, TryGrow,
// packet byte arrays) asks AllocationFails() first.
//   SetAllocationFailure(n): the n-th allocation from now fails, once; the
//     rest succeed. 0 disables the hook and its count.
//   AllocationCount(): allocations asked since the hook was set; a run with
//     AllocationCount() < n never reached the failure.
// Tests loop n = 1, 2, ... until a run no longer reaches it; the guard in
// tests/core/allocfail_guard.h resets the hook at scope end.
void SetAllocationFailure(uint64_t n);
uint64_t AllocationCount();

namespace memory_hook {
extern std::atomic<uint64_t> failAt;  // 0 while the hook is off
bool CountAndFail();
}  // namespace memory_hook

// True when the allocation about to be made must fail; one relaxed load
// while the hook is off.
inline bool AllocationFails() {
  return memory_hook::failAt.load(std::memory_order_relaxed) != 0 && memory_hook::CountAndFail();
}

// Grows a standard container, whose failure throws, as one engine
// allocation: 9473 when the hook fails it or the container throws.
template <typename Grow>
DSStatus TryGrow(Grow&& grow) noexcept {
  if (AllocationFails()) return DSERR_NOMEMORY;
  try {
    grow();
  } catch (const std::bad_alloc&) {
    return DSERR_NOMEMORY;
  }
  return DS_OK;
}

void* operator new(size_t size, const NoThrowTag&) noexcept;
void* operator new[](size_t size, const NoThrowTag&) noexcept;
// Called only when a constructor throws after a tagged new.
void operator delete(void* p, const NoThrowTag&) noexcept;
void operator delete[](void* p, const NoThrowTag&) noexcept;
