/*
 * Hands out movable global blocks that stay locked until freed, C heap blocks, and objects made
 * with a tagged new. Every path that reaches an allocation first asks AllocationFails(), so one
 * counter numbers them all. The locked helpers return only an address and recover the handle from
 * it when freeing.
 */
#include "engine/core/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/globalmem.h"

namespace memory_hook {
std::atomic<uint64_t> failAt{0};
std::atomic<uint64_t> counted{0};

bool CountAndFail() {
  uint64_t at = failAt.load(std::memory_order_relaxed);
  // fetch_add returns the old count, so adding 1 gives this request's own number: with failAt at
  // 3, only the third request matches and the fourth succeeds again.
  return at != 0 && counted.fetch_add(1, std::memory_order_relaxed) + 1 == at;
}
}  // namespace memory_hook

void SetAllocationFailure(uint64_t n) {
  memory_hook::failAt.store(0, std::memory_order_relaxed);
  memory_hook::counted.store(0, std::memory_order_relaxed);
  memory_hook::failAt.store(n, std::memory_order_relaxed);
}

uint64_t AllocationCount() { return memory_hook::counted.load(std::memory_order_relaxed); }

void* TryMalloc(size_t size) { return AllocationFails() ? nullptr : std::malloc(size); }

void* TryCalloc(size_t count, size_t size) { return AllocationFails() ? nullptr : std::calloc(count, size); }

void* TryRealloc(void* block, size_t size) { return AllocationFails() ? nullptr : std::realloc(block, size); }

void* operator new(size_t size, const NoThrowTag&) noexcept {
  return AllocationFails() ? nullptr : ::operator new(size, std::nothrow);
}

void* operator new[](size_t size, const NoThrowTag&) noexcept {
  return AllocationFails() ? nullptr : ::operator new[](size, std::nothrow);
}

void operator delete(void* p, const NoThrowTag&) noexcept { ::operator delete(p); }

void operator delete[](void* p, const NoThrowTag&) noexcept { ::operator delete[](p); }

void* AllocLocked(size_t bytes) {
  if (AllocationFails()) return nullptr;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  // The caller would get only the address, so a handle that cannot be locked is freed here or it
  // leaks.
  if (!p) GlobalFree(h);
  return p;
}

void* AllocLockedZeroed(size_t count, size_t size) {
  // Dividing avoids the wrapped product: with a 32-bit size_t and size 4, a count of 1073741824
  // exceeds 1073741823 and is refused, where the product would wrap to 0.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  if (AllocationFails()) return nullptr;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, count * size);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!p) GlobalFree(h);
  return p;
}

void FreeLocked(void* address) {
  if (!address) return;
  HGLOBAL h = GlobalHandle(address);
  GlobalUnlock(h);
  GlobalFree(h);
}

void* ReallocLocked(void* address, size_t oldSize, size_t newSize) {
  void* grown = AllocLockedZeroed(newSize, 1);
  if (!grown) return nullptr;
  if (address) {
    // Growing from 60 to 100 bytes copies 60 and leaves 40 zeros; shrinking from 100 to 60 copies
    // only 60.
    std::memcpy(grown, address, oldSize < newSize ? oldSize : newSize);
    FreeLocked(address);
  }
  return grown;
}

DSStatus AllocBlock(size_t size, void** out, bool zero) {
  // *out is left untouched here and on failure, so a caller that tests the pointer must set it to
  // null beforehand.
  if (size == 0 || !out) return DS_OK;
  void* p = zero ? TryCalloc(1, size) : TryMalloc(size);
  if (!p) return DSERR_NOMEMORY;
  *out = p;
  return DS_OK;
}

void FreeBlock(void* block) { std::free(block); }
