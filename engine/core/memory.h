// The engine's allocation helpers. Bulk arrays (value columns, state bytes,
// blank-state rows, index entries, blob data, packet buffers) are movable
// global-memory blocks, locked while in use; small buffers are heap blocks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/dsrecords.h"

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
