/*
 * Tests the synchronization primitives in synchronization.h: recursive mutexes, the critical
 * section and its scope guard, the realtime-kernel check, semaphores, the plain mutex, reference
 * counters and the debug message sink. Many tests pass in a tStatus that already holds an error.
 * They show that the operation then leaves the object untouched and keeps that first error. Tests
 * that depend on priority-inheritance mutexes probe the system first and accept either outcome.
 * The realtime check path and the semaphore clock reader are process-wide hooks, so each test that
 * sets one puts it back afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hobl/quarks/synchronization.h"

using namespace nDAZIRIRIZ_1_0::nQMHOBL000;

namespace {

// Whether this kernel and C library create priority-inheritance mutexes at all.
bool systemSupportsPriorityInheritance() {
  // Builds a real mutex with the inheritance protocol and treats a zero return from
  // pthread_mutex_init as support. The mutex is destroyed at once, and only when it was created.
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  pthread_mutex_t mutex;
  const bool ok = pthread_mutex_init(&mutex, &attributes) == 0;
  if (ok) {
    pthread_mutex_destroy(&mutex);
  }
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

TEST(RecursiveMutexTest, CreateIsCheckedAndNests) {
  tStatus status;
  tRecursiveMutex mutex;
  mutex.create(status);
  // Creation should fail with statusSyncFailure exactly where the probe fails, so the test checks
  // both outcomes instead of assuming support.
  if (systemSupportsPriorityInheritance()) {
    ASSERT_EQ(status.getCode(), 0);
    EXPECT_TRUE(mutex.isCreated());
    // Locking twice from the same thread must not deadlock, and two unlocks balance the two locks.
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    mutex.unlock();
  } else {
    EXPECT_EQ(status.getCode(), statusSyncFailure);
    EXPECT_FALSE(mutex.isCreated());
  }
}

TEST(RecursiveMutexTest, EarlierErrorCreatesNothing) {
  tStatus status;
  // A status that already carries an error makes create do nothing: no mutex is created and the
  // earlier code is kept.
  status.setCode(statusInvalidParameter, "daziririz", "x.cpp", 1);
  tRecursiveMutex mutex;
  mutex.create(status);
  EXPECT_FALSE(mutex.isCreated());
  EXPECT_EQ(status.getCode(), statusInvalidParameter);
}

TEST(CriticalSectionTest, NestedLocksNeedMatchingUnlocks) {
  Toolyard::CqmCS section;
  ASSERT_TRUE(section.isValid());
  for (int i = 0; i < 3; ++i) {
    // Each successful Lock from the owning thread adds one to the depth, so three locks give depth
    // 3.
    EXPECT_TRUE(section.Lock(-1));
  }
  EXPECT_TRUE(section.IsLockedByCurrentThread());
  EXPECT_EQ(section.getDepth(), 3);
  for (int i = 0; i < 3; ++i) {
    section.Unlock();
  }
  EXPECT_FALSE(section.IsLockedByCurrentThread());
  EXPECT_EQ(section.getDepth(), 0);
  section.Unlock();  // a fourth unlock does nothing
  EXPECT_EQ(section.getDepth(), 0);

  // TryLock on a section this thread already holds also nests instead of failing.
  EXPECT_TRUE(section.TryLock());
  EXPECT_TRUE(section.TryLock());
  EXPECT_EQ(section.getDepth(), 2);
  section.Unlock();
  section.Unlock();
  EXPECT_FALSE(section.IsLockedByCurrentThread());
}

TEST(CriticalSectionTest, AutoLockReleasesOnScopeExit) {
  Toolyard::CqmCS section;
  {
    // The guard takes the lock when it is constructed and releases it when it is destroyed at the
    // closing brace.
    Toolyard::CqmAutoLock guard(section);
    EXPECT_TRUE(guard.isLocked());
    EXPECT_TRUE(section.IsLockedByCurrentThread());
  }
  EXPECT_FALSE(section.IsLockedByCurrentThread());
  int anything = 0;
  // attach keeps an arbitrary pointer for getAttached to return.
  section.attach(&anything);
  EXPECT_EQ(section.getAttached(), &anything);
}

class RealtimeCheckTest : public ::testing::Test {
 protected:
  // Resetting the path to null restores the default check for later tests. Every temporary file
  // made by fileWith is then deleted.
  void TearDown() override {
    setRealtimeCheckPath(nullptr);
    for (const auto& file : files) {
      std::remove(file.c_str());
    }
  }

  std::string fileWith(const char* contents) {
    // mkstemp replaces the trailing XXXXXX in place, so the name must be a writable array and not
    // a literal.
    char name[] = "/tmp/hobl_realtime_XXXXXX";
    const int descriptor = mkstemp(name);
    EXPECT_GE(descriptor, 0);
    const ssize_t length = static_cast<ssize_t>(std::string(contents).size());
    EXPECT_EQ(::write(descriptor, contents, static_cast<size_t>(length)), length);
    ::close(descriptor);
    // Remembered so TearDown can delete the file.
    files.emplace_back(name);
    return name;
  }

  std::vector<std::string> files;
};

TEST_F(RealtimeCheckTest, KernelTypeFile) {
  // Only "1" and "1" followed by a line feed count as realtime. A missing file, an empty file, "0"
  // and other text all read as not realtime.
  struct Case {
    const char* contents;  // null: no file
    bool realtime;
  } cases[] = {{"1", true}, {"0", false},  {nullptr, false},
               {"", false}, {"1\n", true}, {"x", false}};
  for (const auto& c : cases) {
    const std::string path =
        c.contents != nullptr ? fileWith(c.contents) : std::string("/nonexistent/realtime");
    // Setting the path also drops any cached answer, so each case is read afresh.
    setRealtimeCheckPath(path.c_str());
    EXPECT_EQ(isRealtimeKernel(), c.realtime) << (c.contents ? c.contents : "(missing)");

    Toolyard::CqmCS section;
    EXPECT_TRUE(section.isValid());
    // A section uses priority inheritance only when the kernel reads as realtime and the system
    // can create such mutexes. In every case it stays valid and lockable.
    EXPECT_EQ(section.usesPriorityInheritance(), c.realtime && systemSupportsPriorityInheritance());
    EXPECT_TRUE(section.Lock(-1));
    section.Unlock();
  }
}

TEST_F(RealtimeCheckTest, AnswerIsCachedUntilThePathChanges) {
  const std::string path = fileWith("1");
  setRealtimeCheckPath(path.c_str());
  EXPECT_TRUE(isRealtimeKernel());
  // Deleting the file does not change the answer, because the answer was read once and cached.
  std::remove(path.c_str());
  EXPECT_TRUE(isRealtimeKernel());
  // Setting the path again, even to the same name, forces a fresh read, and that read now finds no
  // file.
  setRealtimeCheckPath(path.c_str());
  EXPECT_FALSE(isRealtimeKernel());
}

TEST(SemaphoreTest, PollAndTimedWait) {
  tStatus status;
  tSemaphore semaphore(0, status);
  ASSERT_EQ(status.getCode(), 0);

  // A timeout of 0 polls. With a count of 0 it fails at once and records statusTimedOut against
  // the semaphore's source file.
  EXPECT_FALSE(semaphore.wait(0, status));
  EXPECT_EQ(status.getCode(), statusTimedOut);
  EXPECT_STREQ(status.getFile(), "hobl/protons/synchronization/tSemaphore.cpp");

  tStatus timed;
  // A 20 ms wait on an empty semaphore runs out and reports the same code.
  EXPECT_FALSE(semaphore.wait(20, timed));
  EXPECT_EQ(timed.getCode(), statusTimedOut);

  tStatus ok;
  // Two posts raise the count to 2. The poll and the 1000 ms wait below each take one unit.
  EXPECT_EQ(semaphore.post(), 0);
  EXPECT_EQ(semaphore.post(), 0);
  EXPECT_TRUE(semaphore.wait(0, ok));
  EXPECT_TRUE(semaphore.wait(1000, ok));
  EXPECT_EQ(semaphore.post(), 0);
  // kWaitForever and the argument-free wait both take a posted unit. The argument-free form
  // returns 0 instead of a bool.
  EXPECT_TRUE(semaphore.wait(tSemaphore::kWaitForever, ok));
  EXPECT_EQ(semaphore.post(), 0);
  EXPECT_EQ(semaphore.wait(), 0);
  EXPECT_EQ(ok.getCode(), 0);
}

TEST(SemaphoreTest, EarlierErrorTakesNoUnit) {
  tStatus good;
  tSemaphore semaphore(1, good);
  tStatus failed;
  failed.setCode(statusNoResources, "daziririz", "x.cpp", 1);
  // An earlier error makes wait return false without taking the unit, and the status is left as it
  // was.
  EXPECT_FALSE(semaphore.wait(0, failed));
  EXPECT_EQ(failed.getCode(), statusNoResources);
  EXPECT_TRUE(semaphore.wait(0, good));  // the unit is still there
}

TEST(SemaphoreTest, RefusedCountIsMergedAndLaterOperationsFail) {
  {
    tStatus status;
    tSemaphore semaphore(0x80000000u, status);  // above SEM_VALUE_MAX
    // The refused count is reported through the status, and the semaphore stays unusable. Later
    // timed waits report statusInvalidParameter, and post and the plain wait return nonzero.
    EXPECT_EQ(status.getCode(), statusInvalidParameter);
    tStatus waitStatus;
    EXPECT_FALSE(semaphore.wait(0, waitStatus));
    EXPECT_EQ(waitStatus.getCode(), statusInvalidParameter);
    EXPECT_NE(semaphore.post(), 0);
    EXPECT_NE(semaphore.wait(), 0);
  }
  {
    tStatus status;
    // When the status already holds an error, the refused count does not overwrite it, so the
    // earlier code and file survive.
    status.setCode(statusTimedOut, "daziririz", "earlier.cpp", 3);
    tSemaphore semaphore(0x80000000u, status);
    EXPECT_EQ(status.getCode(), statusTimedOut);
    EXPECT_STREQ(status.getFile(), "earlier.cpp");
  }
}

// A clock that cannot be read: the failure is what the caller hears about, not a timeout or
// a wait of made-up length, and the unit stays for the next waiter.
TEST(SemaphoreTest, UnreadableClockFailsTheTimedWait) {
  // Static, so that the captureless lambda below, which must convert to a plain function pointer,
  // can read it.
  static int clockError = 0;
  // Installs a clock reader that always fails with clockError, and restores the default reader
  // when the scope ends.
  struct ClockFailing {
    ClockFailing() {
      tSemaphore::setClockReader([](clockid_t, timespec*) {
        errno = clockError;
        return -1;
      });
    }
    ~ClockFailing() { tSemaphore::setClockReader(nullptr); }
  };
  const struct {
    int error;
    int32_t expected;
  } cases[] = {{EINVAL, statusInvalidParameter}, {EOVERFLOW, statusUnknownError}};
  tStatus created;
  tSemaphore semaphore(1, created);
  ASSERT_EQ(created.getCode(), 0);
  for (const auto& c : cases) {
    clockError = c.error;
    tStatus status;
    {
      ClockFailing failing;
      EXPECT_FALSE(semaphore.wait(1000, status)) << c.error;
      tStatus untimed;
      // A poll with timeout 0 still succeeds while the clock fails. This shows that the failed
      // timed wait left the unit in place, and that polling needs no clock reading.
      EXPECT_TRUE(semaphore.wait(0, untimed)) << "the unit was taken";
      // The unit is posted back so that the next case and the final wait both find a count of 1.
      EXPECT_EQ(semaphore.post(), 0);
    }
    EXPECT_EQ(status.getCode(), c.expected) << c.error;
    EXPECT_STREQ(status.getFile(), "hobl/protons/synchronization/tSemaphore.cpp");
  }
  tStatus restored;
  // With the default clock reader back, a timed wait works again.
  EXPECT_TRUE(semaphore.wait(1000, restored));
  EXPECT_EQ(restored.getCode(), 0);
}

TEST(SemaphoreTest, DeadlineIsNormalised) {
  // Example: 1500 ms adds 1 s and 500000000 ns to 100 s and 900000000 ns. The 1400000000 ns exceed
  // a second, so one second carries, giving 102 s and 400000000 ns.
  struct Case {
    time_t seconds;
    long nanoseconds;
    uint32_t timeoutMs;
    time_t expectedSeconds;
    long expectedNanoseconds;
  } cases[] = {
      {100, 900000000, 1500, 102, 400000000},
      {100, 0, 1, 100, 1000000},
      {100, 999999999, 1, 101, 999999},
      {0, 500000000, 0xFFFFFFFEu, 4294967, 794000000},
  };
  // In the last case, 0xFFFFFFFE ms is 4294967 s plus 294 ms. That gives 794000000 ns with no
  // carry.
  for (const auto& c : cases) {
    const timespec now{c.seconds, c.nanoseconds};
    const timespec deadline = tSemaphore::deadlineAfter(now, c.timeoutMs);
    EXPECT_EQ(deadline.tv_sec, c.expectedSeconds) << c.timeoutMs;
    EXPECT_EQ(deadline.tv_nsec, c.expectedNanoseconds) << c.timeoutMs;
  }
}

TEST(MutexTest, RecordsItsHolder) {
  CQMMutex mutex;
  EXPECT_FALSE(mutex.IsLockedByCurrentThread());
  mutex.Lock();
  EXPECT_TRUE(mutex.IsLockedByCurrentThread());
  mutex.Unlock();
  EXPECT_FALSE(mutex.IsLockedByCurrentThread());
  mutex.Lock();  // a clean Unlock leaves a consistent state
  mutex.Unlock();
}

TEST(ReferenceCountTest, IncrementAndDecrementReturnTheNewCount) {
  int32_t count = 0;
  EXPECT_EQ(referenceCountIncrement(count), 1);
  EXPECT_EQ(referenceCountIncrement(count), 2);
  EXPECT_EQ(referenceCountDecrement(count), 1);
  EXPECT_EQ(referenceCountDecrement(count), 0);
  // Decrement has no floor: from 0 it returns -1 and leaves the counter negative.
  EXPECT_EQ(referenceCountDecrement(count), -1);
  EXPECT_EQ(count, -1);
}

struct RecordingSink : iDebugMessageSink {
  void print(const char* text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

TEST(DebugMessageTest, TextsReachTheSinkOnlyWhileSet) {
  // With no sink set, the message is discarded.
  debugMessage("dropped %d", 1);
  RecordingSink sink;
  setDebugMessageSink(&sink);
  debugMessage("guid %s", "{0}");
  debugMessage("%s", std::string(2000, 'g').c_str());
  // After clearing, the sink is no longer called, so it holds exactly two texts.
  clearDebugMessageSink();
  debugMessage("dropped %d", 2);
  ASSERT_EQ(sink.texts.size(), 2u);
  EXPECT_EQ(sink.texts[0], "guid {0}");
  // The 2000-character text reached the sink cut to 1023 characters.
  EXPECT_EQ(sink.texts[1], std::string(1023, 'g'));
}

}  // namespace
