#include "platform/globalmem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/hugepages.h"

namespace {
// Each block carries its size in front of its bytes; the handle and the
// locked address are the same pointer, so GlobalHandle is a lookup-free step.
struct BlockHeader {
  size_t size;
  size_t pad;  // keeps the bytes 16-byte aligned
};

BlockHeader* HeaderOf(HGLOBAL h) { return static_cast<BlockHeader*>(h) - 1; }
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  void* raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                      : std::malloc(sizeof(BlockHeader) + bytes);
  if (!raw) return nullptr;
  // Blocks of a dataset's size (its columns, its index entries).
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
