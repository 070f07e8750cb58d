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

// Threads that add to a plain counter lose no update, and each finds the
// section held by no one else while inside: entering twice over, and holding
// it for a while now and then so that the others sleep on it and must be
// woken in turn.
TEST(CriticalSection, ThreadsExcludeEachOtherAndAllGetTheirTurn) {
  struct Case {
    int threads;
    int rounds;
    bool nested;     // each round enters again inside its entry
    int sleepEvery;  // rounds between holds of 300 microseconds (0: none)
  };
  const Case cases[] = {{4, 20000, true, 0}, {8, 200, false, 50}};
  for (const Case& c : cases) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long counter = 0;
    int inside = 0;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < c.rounds; ++i) {
          CriticalSectionGuard outer(&cs);
          overlapped |= ++inside != 1;
          if (c.nested) {
            CriticalSectionGuard inner(&cs);
            ++counter;
          }
          if (c.sleepEvery && i % c.sleepEvery == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
          ++counter;  // still held after an inner leave
          --inside;
        }
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, long{c.threads} * c.rounds * (c.nested ? 2 : 1)) << c.threads;
    EXPECT_FALSE(overlapped) << c.threads;
    EXPECT_EQ(cs.word.load(), 0u) << c.threads;
    DeleteCriticalSection(&cs);
  }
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
