#include "platform/critsec.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace {
// The longest a waiter sleeps before it looks at the word again. The leave
// wakes a waiter it sees; one that marked the word just as the holder read it
// is woken by this instead, so it bounds how late such a waiter comes in.
constexpr long kLongestSleepNs = 200'000;

int* FutexWord(CRITICAL_SECTION* cs) { return reinterpret_cast<int*>(&cs->word); }
}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  cs->word.store(0, std::memory_order_relaxed);
  cs->owner.store(0, std::memory_order_relaxed);
  cs->recursion = 0;
}

void WaitForCriticalSection(CRITICAL_SECTION* cs) {
  // Marks the word as waited for, then sleeps while it stays marked: a
  // thread that takes it this way leaves it marked, so that its own leave
  // wakes the next waiter (the futex mutex of "Futexes Are Tricky").
  static_assert(sizeof cs->word == sizeof(int) && std::atomic<uint32_t>::is_always_lock_free);
  const timespec longest{0, kLongestSleepNs};
  while (cs->word.exchange(2, std::memory_order_acquire) != 0)
    syscall(SYS_futex, FutexWord(cs), FUTEX_WAIT_PRIVATE, 2, &longest, nullptr, 0);
}

void WakeCriticalSectionWaiter(CRITICAL_SECTION* cs) {
  syscall(SYS_futex, FutexWord(cs), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) { InitializeCriticalSection(cs); }
