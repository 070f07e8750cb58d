#include "platform/critsec.h"

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  cs->word.store(0, std::memory_order_relaxed);
  cs->owner.store(0, std::memory_order_relaxed);
  cs->recursion = 0;
}

void WaitForCriticalSection(CRITICAL_SECTION* cs) {
  // Marks the word as waited for, then sleeps until it is seen free: a
  // thread that takes it this way leaves it marked, so that its own leave
  // wakes the next waiter (the futex mutex of "Futexes Are Tricky").
  while (cs->word.exchange(2, std::memory_order_acquire) != 0) cs->word.wait(2, std::memory_order_relaxed);
}

void WakeCriticalSectionWaiter(CRITICAL_SECTION* cs) { cs->word.notify_one(); }

void DeleteCriticalSection(CRITICAL_SECTION* cs) { InitializeCriticalSection(cs); }
