// The platform's critical sections: a re-entrant lock.
//
// The engine enters its dataset's lock on every call and again in the calls
// it makes to itself, so the re-entry is the common case: the owning thread
// only counts it. The first entry is one compare-and-swap when nobody else
// holds the lock; the last leave is a plain store unless a waiter marked the
// word, and a waiting thread sleeps on the lock word for a bounded time.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/wintypes.h"

struct CRITICAL_SECTION {
  // 0 free, 1 held, 2 held with threads waiting.
  std::atomic<uint32_t> word{0};
  // The holder (see CriticalSectionThreadId), 0 when free.
  std::atomic<uintptr_t> owner{0};
  uint32_t recursion = 0;  // entries of the holder; touched by the holder only
};

// A non-zero number that tells the calling thread from every other living one:
// the address of its thread control block. Read straight from the thread
// register: the address of a thread_local variable would be, in the shared
// library, a call that the compiler must assume clobbers registers.
inline uintptr_t CriticalSectionThreadId() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

void InitializeCriticalSection(CRITICAL_SECTION* cs);
// Waits for the lock word when another thread holds it (out of line).
void WaitForCriticalSection(CRITICAL_SECTION* cs);
// Wakes one thread waiting for the lock word (out of line).
void WakeCriticalSectionWaiter(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);

// Enters the section: at once when the caller holds it already, else after
// any other holder has left.
inline void EnterCriticalSection(CRITICAL_SECTION* cs) {
  const uintptr_t self = CriticalSectionThreadId();
  // Only this thread ever stores its own id, so a relaxed read that sees it
  // is exact; any other value means the lock must be taken.
  if (cs->owner.load(std::memory_order_relaxed) == self) {
    ++cs->recursion;
    return;
  }
  uint32_t expected = 0;
  if (!cs->word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
    WaitForCriticalSection(cs);
  cs->owner.store(self, std::memory_order_relaxed);
  cs->recursion = 1;
}

// Enters the section when that needs no wait: the caller holds it already,
// or nobody does. Non-zero when entered (leave it then), else 0 with nothing
// changed. Inline, for the engine's short ways, which take a held lock the
// long way instead.
inline BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  const uintptr_t self = CriticalSectionThreadId();
  if (cs->owner.load(std::memory_order_relaxed) == self) {
    ++cs->recursion;
    return 1;
  }
  uint32_t expected = 0;
  if (!cs->word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return 0;
  cs->owner.store(self, std::memory_order_relaxed);
  cs->recursion = 1;
  return 1;
}

// Leaves one entry; the last entry of the holder frees the section.
inline void LeaveCriticalSection(CRITICAL_SECTION* cs) {
  if (--cs->recursion != 0) return;
  cs->owner.store(0, std::memory_order_relaxed);
  // A plain release store frees the word: an exchange here would cost as much
  // as the enter again. A thread that marks the word between the read and the
  // store may go to sleep unwoken; its sleep is bounded, so it only comes late
  // (see WaitForCriticalSection).
  const uint32_t was = cs->word.load(std::memory_order_relaxed);
  cs->word.store(0, std::memory_order_release);
  if (was == 2) WakeCriticalSectionWaiter(cs);
}

// Holds a critical section for the scope of a block.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~CriticalSectionGuard() { LeaveCriticalSection(cs_); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};
