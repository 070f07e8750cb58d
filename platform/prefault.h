// Faulting in the pages of fresh blocks on worker threads, ahead of the
// thread that is about to write them.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

// Populates the whole pages of the blocks it is given on a few threads of its
// own (from Start until Join or its end), front parts of every block first,
// as a load writes them row by row. The blocks' bytes never change, so their
// owner may write them meanwhile, or free them (a freed block's pages are at
// most faulted in once more). Where the system cannot populate, or no thread
// or list can be had, it does nothing.
class PagePrefault {
 public:
  PagePrefault() = default;
  PagePrefault(const PagePrefault&) = delete;
  PagePrefault& operator=(const PagePrefault&) = delete;
  ~PagePrefault() { Join(); }

  void Add(void* block, size_t bytes);
  // Starts the workers when the blocks hold enough pages to be worth them.
  void Start();
  // Stops the workers at the end of the parts they are on and waits for
  // them: the writer is done, and what it wrote it has faulted in itself.
  void Join();

 private:
  struct Range {
    uintptr_t start, end;
  };
  static constexpr int kWorkers = 3;
  void Populate();
  std::vector<Range> ranges_;
  size_t bytes_ = 0;
  std::atomic<size_t> nextPart_{0};  // parts are numbered part-major over the blocks
  std::atomic<bool> refused_{false};
  std::atomic<bool> stopped_{false};  // set by Join: no part more
  std::thread workers_[kWorkers];
};

// Test-only: kNever populates nothing, kNoThread acts as though no thread
// could be started; kSmall populates blocks of any size.
enum class PrefaultMode { kUsual, kNever, kNoThread, kSmall };
void SetPrefaultMode(PrefaultMode mode);
