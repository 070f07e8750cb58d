#include "platform/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>

namespace {
// Below this a thread costs about what it would save.
constexpr size_t kPrefaultFrom = size_t{4} << 20;
// Each block is populated in this many parts, part k of every block before
// part k + 1 of any, so the worker keeps ahead of a writer that fills all the
// blocks from their fronts at once.
constexpr size_t kParts = 32;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels answer EINVAL
#endif

std::atomic<PrefaultMode> mode{PrefaultMode::kUsual};

uintptr_t PageSize() {
  static const uintptr_t size = [] {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uintptr_t>(page) : uintptr_t{4096};
  }();
  return size;
}
}  // namespace

void SetPrefaultMode(PrefaultMode m) { mode.store(m); }

void PagePrefault::Add(void* block, size_t bytes) {
  if (workers_[0].joinable() || !block) return;
  const uintptr_t page = PageSize();
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
  if (end <= start) return;
  try {
    ranges_.push_back({start, end});
    bytes_ += end - start;
  } catch (const std::bad_alloc&) {
    // Without the list the pages are simply faulted by their writer.
  }
}

void PagePrefault::Start() {
  const PrefaultMode m = mode.load();
  if (workers_[0].joinable() || ranges_.empty() || m == PrefaultMode::kNever) return;
  if (m != PrefaultMode::kSmall && m != PrefaultMode::kNoThread && bytes_ < kPrefaultFrom) return;
  for (std::thread& worker : workers_) {
    try {
      if (m == PrefaultMode::kNoThread) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      worker = std::thread([this] { Populate(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: the writer faults the rest itself, as it
      // would anyway.
      return;
    }
  }
}

void PagePrefault::Join() {
  stopped_.store(true);
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
}

void PagePrefault::Populate() {
  const uintptr_t page = PageSize();
  const size_t parts = kParts * ranges_.size();
  for (size_t i = nextPart_.fetch_add(1); i < parts && !refused_.load() && !stopped_.load();
       i = nextPart_.fetch_add(1)) {
    const Range& r = ranges_[i % ranges_.size()];
    const size_t k = i / ranges_.size();
    const uintptr_t pages = (r.end - r.start) / page;
    const uintptr_t from = r.start + pages * k / kParts * page;
    const uintptr_t to = r.start + pages * (k + 1) / kParts * page;
    if (to <= from) continue;
    // A kernel without the advice refuses it at once: nothing more to try.
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) refused_.store(true);
  }
}
