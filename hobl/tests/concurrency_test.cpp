// Locks, the semaphore and the trace used from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hobl/quarks/stop_signal.h"
#include "hobl/quarks/synchronization.h"
#include "hobl/quarks/trace.h"
#include "hobl/tests/recordingDestination.h"

using namespace nDAZIRIRIZ_1_0::nQMHOBL000;

namespace {

// Each counter checked below must end at exactly kThreads * kRounds, 4 * 2000 = 8000, which is
// only reached when no increment is lost to a race.
constexpr int kThreads = 4;
constexpr int kRounds = 2000;

// Starts kThreads std::threads, each running its own copy of body with its index 0 to kThreads -
// 1, then joins them all. Bodies that capture by reference therefore all share the same test
// state.
template <typename Body>
void runOnThreads(Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(body, t);
  }
  for (auto& thread : threads) {
    thread.join();
  }
}

// A raise reaches waiters of any length at once, whether it comes before or during the wait;
// a wait of an hour that did not end here would hang the test.
TEST(ConcurrencyTest, StopSignalEndsWaitsAtOnce) {
  tStatus status;
  tStopSignal signal(status);
  ASSERT_FALSE(status.isFatal());
  // Before any raise, a zero or negative wait returns false at once instead of blocking.
  EXPECT_FALSE(signal.waitFor(0));
  EXPECT_FALSE(signal.waitFor(-5));

  std::atomic<int> waiting{0};
  std::vector<std::thread> waiters;
  // The lengths reach INT64_MAX, so turning them into a deadline must neither overflow into a
  // short wait nor fail.
  for (int64_t seconds : {int64_t{3600}, int64_t{1} << 62, INT64_MAX}) {
    waiters.emplace_back([&, seconds] {
      ++waiting;
      EXPECT_TRUE(signal.waitFor(seconds)) << seconds;
    });
  }
  // Each waiter counts itself just before waiting. The raise may still land before a waiter's wait
  // begins, and the test accepts both orders.
  while (waiting.load() < 3) {
    std::this_thread::yield();
  }
  signal.raise();
  for (auto& waiter : waiters) {
    waiter.join();
  }
  EXPECT_TRUE(signal.raised());
  EXPECT_TRUE(signal.waitFor(3600)) << "raised before the wait";
}

TEST(ConcurrencyTest, CriticalSectionUnlockByAnotherThreadIsIgnored) {
  Toolyard::CqmCS section;
  ASSERT_TRUE(section.Lock(-1));
  std::thread([&] {
    section.Unlock();  // not the holder: ignored
    // The foreign Unlock left the holder's lock in place, so this thread neither holds the section
    // nor can take it.
    EXPECT_FALSE(section.IsLockedByCurrentThread());
    EXPECT_FALSE(section.TryLock());
  }).join();
  EXPECT_TRUE(section.IsLockedByCurrentThread());
  // Depth 1 shows the foreign Unlock did not lower the holder's count either.
  EXPECT_EQ(section.getDepth(), 1);
  section.Unlock();
  std::thread([&] {
    EXPECT_TRUE(section.TryLock());
    section.Unlock();
  }).join();
}

TEST(ConcurrencyTest, LocksExcludeEachOther) {
  Toolyard::CqmCS section;
  CQMMutex plainMutex;
  tRecursiveMutex recursive;
  tStatus status;
  recursive.create(status);
  const bool haveRecursive = !status.isFatal();  // kernels without priority inheritance
  int underSection = 0;
  int underMutex = 0;
  int underRecursive = 0;
  runOnThreads([&](int) {
    for (int i = 0; i < kRounds; ++i) {
      {
        // The section is taken twice by the same thread, so it must be recursive or this round
        // deadlocks.
        Toolyard::CqmAutoLock outer(section);
        Toolyard::CqmAutoLock inner(section);
        ++underSection;
      }
      plainMutex.Lock();
      ++underMutex;
      plainMutex.Unlock();
      if (haveRecursive) {
        // std::lock_guard needs only lock() and unlock(), which tRecursiveMutex therefore offers.
        std::lock_guard<tRecursiveMutex> outer(recursive);
        std::lock_guard<tRecursiveMutex> inner(recursive);
        ++underRecursive;
      }
    }
  });
  EXPECT_EQ(underSection, kThreads * kRounds);
  EXPECT_EQ(underMutex, kThreads * kRounds);
  EXPECT_EQ(underRecursive, haveRecursive ? kThreads * kRounds : 0);
}

TEST(ConcurrencyTest, ReferenceCountsStayExact) {
  int32_t count = 0;
  runOnThreads([&](int) {
    for (int i = 0; i < kRounds; ++i) {
      // Each round nets +1 per thread, giving 8000 in total. The final increment returns the new
      // value, 8001.
      referenceCountIncrement(count);
      referenceCountIncrement(count);
      referenceCountDecrement(count);
    }
  });
  EXPECT_EQ(referenceCountIncrement(count), kThreads * kRounds + 1);
}

TEST(ConcurrencyTest, SemaphoreWakesWaiters) {
  tStatus status;
  // Starts with no tokens, so both waiters block until the two posts. done collects one post per
  // finished waiter.
  tSemaphore semaphore(0, status);
  ASSERT_EQ(status.getCode(), 0);
  tSemaphore done(0, status);
  std::thread untimed([&] {
    tStatus local;
    EXPECT_TRUE(semaphore.wait(tSemaphore::kWaitForever, local));
    done.post();
  });
  std::thread timed([&] {
    tStatus local;
    EXPECT_TRUE(semaphore.wait(60000, local));
    EXPECT_EQ(local.getCode(), 0);
    done.post();
  });
  semaphore.post();
  semaphore.post();
  EXPECT_EQ(done.wait(), 0);
  EXPECT_EQ(done.wait(), 0);
  untimed.join();
  timed.join();
  // Both tokens were consumed by the waiters, so a zero-length wait finds none and fails.
  EXPECT_FALSE(semaphore.wait(0, status));
}

TEST(ConcurrencyTest, ThreadSafeTraceLinesDoNotInterleave) {
  hobltest::RecordingDestination destination;
  tTrace trace(&destination);
  if (trace.makeThreadSafe() != 1) {
    GTEST_SKIP() << "no priority-inheritance mutexes on this system";
  }
  trace.disableLine();
  trace.disableFile();
  // No line, file or padding, so each line is just its one-letter component and "X-X".
  trace.setPrefixWidth(0);
  runOnThreads([&](int t) {
    // Threads 0 to 3 write "A" to "D".
    const std::string word(1, static_cast<char>('A' + t));
    for (int i = 0; i < 200; ++i) {
      trace.beginLine(word.c_str(), 0, 0, "", 0, tTrace::kPlainLine);
      trace.write(word.c_str()).write("-").write(word.c_str());
      trace.endLine();
    }
  });
  std::set<std::string> lines;
  for (const auto& piece : destination.pieces) {
    lines.insert(piece);
  }
  // Each line is handed over once, at its line feed, as one piece. Exactly four distinct pieces
  // means no line mixed text from two threads.
  EXPECT_EQ(destination.pieces.size(), static_cast<size_t>(kThreads * 200));
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads)) << destination.all();
}

}  // namespace
