// Movable global memory, as plain heap blocks: a handle is the block itself,
// and locking it hands out the address of its bytes.
#pragma once
#include <cstddef>
#include "platform/wintypes.h"

using HGLOBAL = void*;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// A block of `bytes` (zero-filled with GMEM_ZEROINIT); null when memory fails.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The address of a block's bytes; null for a null handle.
void* GlobalLock(HGLOBAL h);
// Answers FALSE once the block is no longer locked (locks are not counted).
BOOL GlobalUnlock(HGLOBAL h);
// Frees a block; answers null on success.
HGLOBAL GlobalFree(HGLOBAL h);
// The handle of the block whose bytes start at `p`.
HGLOBAL GlobalHandle(const void* p);
// Size of a block in bytes.
size_t GlobalSize(HGLOBAL h);
