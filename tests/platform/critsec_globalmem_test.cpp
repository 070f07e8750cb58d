// The re-entrant lock and the movable-memory blocks the engine's store sits on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/critsec.h"
#include "platform/globalmem.h"

namespace {

TEST(CriticalSection, ReentersOnOneThreadAndExcludesOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  std::atomic<bool> otherEntered{false};
  std::thread other;
  {
    CriticalSectionGuard outer(&cs);
    CriticalSectionGuard inner(&cs);  // the same thread enters again
    other = std::thread([&] {
      CriticalSectionGuard guard(&cs);
      otherEntered = true;
    });
    // Still held after an inner enter and leave: the other thread must wait.
    { CriticalSectionGuard again(&cs); }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherEntered.load());
  }
  // Released by both guards: the other thread gets in.
  other.join();
  EXPECT_TRUE(otherEntered.load());
  DeleteCriticalSection(&cs);
}

// Threads that enter twice over and add to a plain counter lose no update,
// and each finds the section held by no one else while inside.
TEST(CriticalSection, NestedEntriesOfManyThreadsExcludeEachOther) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  long counter = 0;
  int inside = 0;
  bool overlapped = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CriticalSectionGuard outer(&cs);
        overlapped |= ++inside != 1;
        {
          CriticalSectionGuard inner(&cs);
          ++counter;
        }
        ++counter;  // still held after the inner leave
        --inside;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 2L * kThreads * kRounds);
  EXPECT_FALSE(overlapped);
  DeleteCriticalSection(&cs);
}

// The last leave frees the word with a plain store, so a thread that marks
// the word just as the holder reads it sleeps without being woken: its sleep
// must end by itself. Here the holder's leave is played with the word left
// free and the waiter not woken, as that race leaves them.
TEST(CriticalSection, WaiterWhoseWakeWasMissedStillEnters) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    CriticalSectionGuard guard(&cs);
    entered = true;
  });
  // The waiter has marked the word and gone to sleep on it.
  while (cs.word.load() != 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  cs.recursion = 0;
  cs.owner.store(0);
  cs.word.store(0);  // freed without a wake
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!entered && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(entered.load());
  if (!entered) WakeCriticalSectionWaiter(&cs);  // so that a failure does not hang the run
  waiter.join();
  DeleteCriticalSection(&cs);
}

// Many threads, each holding the section for a while so that the others
// sleep on it, all get their turns one at a time.
TEST(CriticalSection, SleepingWaitersAllGetTheirTurn) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  int inside = 0;
  bool overlapped = false;
  long turns = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CriticalSectionGuard guard(&cs);
        overlapped |= ++inside != 1;
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        ++turns;
        --inside;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(turns, long{kThreads} * kRounds);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(cs.word.load(), 0u);
  DeleteCriticalSection(&cs);
}

TEST(GlobalMemory, BlocksKeepSizeAndBytesAndAreAligned) {
  struct Case {
    UINT flags;
    size_t bytes;
  };
  const Case cases[] = {{GMEM_MOVEABLE | GMEM_ZEROINIT, 1000}, {GMEM_FIXED, 1}, {GMEM_ZEROINIT, 0},
                        // Large blocks, marked for huge pages: one that holds a few, one
                        // just short of a whole one past them.
                        {GMEM_MOVEABLE | GMEM_ZEROINIT, size_t{9} << 20},
                        {GMEM_ZEROINIT, (size_t{6} << 20) - 1}};
  for (const Case& c : cases) {
    HGLOBAL h = GlobalAlloc(c.flags, c.bytes);
    ASSERT_NE(h, nullptr) << c.bytes;
    EXPECT_EQ(GlobalSize(h), c.bytes);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(GlobalHandle(p), h);
    for (size_t i = 0; c.flags & GMEM_ZEROINIT && i < c.bytes; ++i) ASSERT_EQ(p[i], 0) << i;
    if (c.bytes) std::memset(p, 0xAB, c.bytes);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalFree(h), nullptr);
  }
  EXPECT_EQ(GlobalSize(nullptr), 0u);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, SIZE_MAX), nullptr);  // never wraps to a tiny block
}

}  // namespace
