// The re-entrant lock under contention: threads that leave while others
// enter, re-enter at several depths, and hand the lock from one to the next
// in strict turns. No two threads are ever inside at once, no update is
// lost, and no waiter is left asleep once the lock is free (a lost wake-up
// would hang the test).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/critsec.h"

namespace {

// Each thread enters to a depth of its own, leaves one level at a time and
// re-enters before the last leave, so that leaves of one thread meet the
// first entries of others at every point of the leave.
TEST(CriticalSectionHandoff, LeavesMeetingEntriesKeepExclusion) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  constexpr int kThreads = 6;
  constexpr int kRounds = 30000;
  long counter = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, depth = 1 + t % 3] {
      for (int i = 0; i < kRounds; ++i) {
        for (int d = 0; d < depth; ++d) EnterCriticalSection(&cs);
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++counter;
        // Down to one entry and back to two: held throughout.
        for (int d = 1; d < depth; ++d) LeaveCriticalSection(&cs);
        EnterCriticalSection(&cs);
        ++counter;
        if (inside.fetch_sub(1) != 1) overlapped = true;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 2L * kThreads * kRounds);
  EXPECT_FALSE(overlapped.load());
  // Free again: this thread takes it at once.
  EnterCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

// Two threads take strict turns through a shared flag read and written only
// inside the lock: every turn makes the other thread wait and be woken, so a
// wake-up lost between a leave and a wait stalls the turns for good.
TEST(CriticalSectionHandoff, StrictTurnsAreNeverStalled) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  constexpr int kTurns = 20000;
  int turn = 0;  // whose turn: 0 or 1
  int taken[2] = {0, 0};
  const auto player = [&](int me) {
    for (int done = 0; done < kTurns;) {
      CriticalSectionGuard guard(&cs);
      CriticalSectionGuard again(&cs);
      if (turn != me) continue;
      ++taken[me];
      ++done;
      turn = 1 - me;
    }
  };
  std::thread a(player, 0), b(player, 1);
  a.join();
  b.join();
  EXPECT_EQ(taken[0], kTurns);
  EXPECT_EQ(taken[1], kTurns);
  DeleteCriticalSection(&cs);
}

}  // namespace
