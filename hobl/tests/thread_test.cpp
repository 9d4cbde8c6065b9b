/*
 * Tests tThreadController's start, join, priority and trace operations using GatedBody, a thread
 * body that the test can hold inside run until it calls release. Holding the body lets a test
 * inspect the controller while its thread is certainly running. Releasing the body in advance lets
 * the tests where no thread should start still call join without blocking. The status checks cover
 * a refused second start, an earlier error, a refused priority, and calls on a controller with no
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "hobl/quarks/thread.h"
#include "hobl/tests/recordingDestination.h"

using namespace nDAZIRIRIZ_1_0::nQMHOBL000;

namespace {

// A body that records its runs and, when asked, waits for a release before returning.
class GatedBody : public iThread {
 public:
  // Counts the run, records the running thread's handle, wakes waitUntilStarted, and then blocks
  // until release is called. All of this happens under one mutex, so the flags and the counter are
  // seen consistently.
  void run() override {
    std::unique_lock<std::mutex> lock(mutex);
    ++runs;
    thread = pthread_self();
    started = true;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }

  void waitUntilStarted() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return started; });
  }

  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }

  // Clears both flags for another start. The run count is kept, so runs add up across starts.
  void rearm() {
    std::lock_guard<std::mutex> lock(mutex);
    started = false;
    released = false;
  }

  int runCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return runs;
  }

  // Written by run on the body's thread. The test reads it after waitUntilStarted, whose locking
  // orders the write before the read.
  pthread_t thread{};

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool released = false;
  int runs = 0;
};

TEST(ThreadControllerTest, JoinWithoutAThreadReturnsAtOnce) {
  tThreadController controller;
  // Join on a controller that never started returns at once, and so does a repeated join.
  controller.join();
  controller.join();
  EXPECT_FALSE(controller.isRunning());
}

TEST(ThreadControllerTest, StartJoinRestart) {
  GatedBody body;
  tThreadController controller;
  tStatus status;
  controller.start(body, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_TRUE(controller.isRunning());
  // Waiting here ensures the body is inside run when the second start is tried.
  body.waitUntilStarted();

  tStatus second;
  // A second start while running is refused with statusThreadAlreadyRunning, and the status names
  // the component and the controller's source file. The running thread is unaffected.
  controller.start(body, second);
  EXPECT_EQ(second.getCode(), statusThreadAlreadyRunning);
  EXPECT_STREQ(second.getComponent(), "daziririz");
  EXPECT_STREQ(second.getFile(), "hobl/protons/thread/tThreadController.cpp");
  EXPECT_TRUE(controller.isRunning());

  body.release();
  controller.join();
  EXPECT_FALSE(controller.isRunning());
  // A second join after the thread has ended is harmless.
  controller.join();
  EXPECT_EQ(body.runCount(), 1);

  // Without rearm, the flags from the first run would still be set, so the test could not tell
  // that the second run had begun.
  body.rearm();
  tStatus third;
  controller.start(body, kPriorityDefault, "expert", third);
  ASSERT_EQ(third.getCode(), 0);
  body.waitUntilStarted();
  body.release();
  controller.join();
  EXPECT_EQ(body.runCount(), 2);
}

TEST(ThreadControllerTest, EarlierErrorStartsNothing) {
  GatedBody body;
  // Released beforehand so that, if a thread were started, run would return and join would not
  // hang.
  body.release();
  tThreadController controller;
  tStatus status;
  status.setCode(statusInvalidParameter, "daziririz", "x.cpp", 1);
  controller.start(body, status);
  EXPECT_FALSE(controller.isRunning());
  EXPECT_EQ(status.getCode(), statusInvalidParameter);
  controller.join();
  EXPECT_EQ(body.runCount(), 0);
}

TEST(ThreadControllerTest, RefusedPriorityStartsNothing) {
  GatedBody body;
  body.release();
  tThreadController controller;
  tStatus status;
  controller.start(body, -5, status);  // the default policy allows only priority 0
  // The refused priority is reported as statusNoResources and no thread is created, so join has
  // nothing to wait for.
  EXPECT_EQ(status.getCode(), statusNoResources);
  EXPECT_FALSE(controller.isRunning());
  controller.join();
  EXPECT_EQ(body.runCount(), 0);
}

TEST(ThreadControllerTest, PriorityOfARunningThread) {
  GatedBody body;
  tThreadController controller;
  tStatus notStarted;
  // Before a start there is no thread to change: the call reports statusThreadNotStarted, and
  // getPriority reports 0.
  controller.setPriority(kPriorityDefault, notStarted);
  EXPECT_EQ(notStarted.getCode(), statusThreadNotStarted);
  EXPECT_EQ(controller.getPriority(), 0);

  tStatus status;
  controller.start(body, status);
  ASSERT_EQ(status.getCode(), 0);
  body.waitUntilStarted();
  EXPECT_EQ(controller.getPriority(), kPriorityDefault);
  controller.setPriority(kPriorityDefault, status);
  EXPECT_EQ(status.getCode(), 0);
  controller.setPriority(1000, status);  // beyond every policy's range
  EXPECT_EQ(status.getCode(), statusInvalidParameter);

  body.release();
  controller.join();
  // A joined thread's handle no longer names a thread.
  tStatus afterJoin;
  controller.setPriority(kPriorityDefault, afterJoin);
  EXPECT_EQ(afterJoin.getCode(), statusThreadNotStarted);
  EXPECT_EQ(controller.getPriority(), 0);
}

TEST(ThreadControllerTest, TraceOfARunningController) {
  GatedBody body;
  tThreadController controller;
  tStatus status;
  controller.start(body, status);
  ASSERT_EQ(status.getCode(), 0);
  body.waitUntilStarted();

  hobltest::RecordingDestination destination;
  tTrace trace(&destination);
  controller.trace(trace);
  trace.writeChar('\n');
  char expected[128];
  // The report gives the controller's address formatted with %8p, says it runs at default
  // priority, and gives the thread ID recorded by the body as at least 8 hex digits.
  std::snprintf(expected, sizeof expected,
                "tThreadController (*0x%8p) is running at default priority with ID 0x%08jx.\n",
                static_cast<void*>(&controller), static_cast<uintmax_t>(body.thread));
  EXPECT_EQ(destination.all(), expected);

  body.release();
  controller.join();
  destination.pieces.clear();
  controller.trace(trace);
  trace.writeChar('\n');
  // After join, the same call reports that the controller is not running.
  EXPECT_NE(destination.all().find(") is not running.\n"), std::string::npos);
}

}  // namespace
