#include "engine/core/memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/globalmem.h"

void* AllocLocked(size_t bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!p) GlobalFree(h);
  return p;
}

void* AllocLockedZeroed(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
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
    std::memcpy(grown, address, oldSize < newSize ? oldSize : newSize);
    FreeLocked(address);
  }
  return grown;
}

DSStatus AllocBlock(size_t size, void** out, bool zero) {
  if (size == 0 || !out) return DS_OK;
  void* p = zero ? std::calloc(1, size) : std::malloc(size);
  if (!p) return DSERR_NOMEMORY;
  *out = p;
  return DS_OK;
}

void FreeBlock(void* block) { std::free(block); }
