#include "platform/globalmem.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Each block carries its size in front of its bytes; the handle and the
// locked address are the same pointer, so GlobalHandle is a lookup-free step.
struct BlockHeader {
  size_t size;
  size_t pad;  // keeps the bytes 16-byte aligned
};

BlockHeader* HeaderOf(HGLOBAL h) { return static_cast<BlockHeader*>(h) - 1; }

// Blocks from this size on (a dataset's columns, its index entries) are asked
// to be backed by huge pages where the system has them: their first touch
// then faults once per 2 MiB instead of once per 4 KiB. Only the whole huge
// pages inside the block are marked; a system without them ignores the advice.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeAdviceFrom = size_t{4} << 20;

void AdviseHugePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (bytes < kHugeAdviceFrom) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  void* raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                      : std::malloc(sizeof(BlockHeader) + bytes);
  if (!raw) return nullptr;
  AdviseHugePages(raw, sizeof(BlockHeader) + bytes);
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = bytes;
  return header + 1;
}

void* GlobalLock(HGLOBAL h) { return h; }

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }

HGLOBAL GlobalFree(HGLOBAL h) {
  if (h) std::free(HeaderOf(h));
  return nullptr;
}

HGLOBAL GlobalHandle(const void* p) { return const_cast<void*>(p); }

size_t GlobalSize(HGLOBAL h) { return h ? HeaderOf(h)->size : 0; }
