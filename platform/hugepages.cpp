/*
 * Shrinks a large block to its 2 MiB-aligned part and passes that to madvise, whose failure is
 * ignored.
 */
#include "platform/hugepages.h"

#include <sys/mman.h>

#include <cstdint>

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeAdviceFrom = size_t{4} << 20;
}  // namespace

void AdviseHugePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (bytes < kHugeAdviceFrom) return;
  // A 4 MiB block at address 1 MiB gives start 2 MiB and end 4 MiB.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}
