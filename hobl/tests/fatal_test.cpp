// The fatal paths: each must stop the process, after saying why where there is a text.
#include <gtest/gtest.h>

#include <string>

#include "hobl/quarks/synchronization.h"
#include "hobl/quarks/trace.h"

using namespace nDAZIRIRIZ_1_0::nQMHOBL000;

namespace {

TEST(FatalDeathTest, HaltPrintsAndAborts) {
  // The "^" anchors the match at the very start of what the dying process wrote to standard error.
  EXPECT_DEATH(halt(), "^daziririz halt");
}

// Every kind here halts after its report. A null kind is reported like "default". The prefix shows
// only the file's base name, padded with dashes up to "]".
TEST(FatalDeathTest, AssertionKindsThatHalt) {
  struct Case {
    const char* kind;
    const char* pattern;
  } cases[] = {
      {"default", "daziririz--17--where\\.cpp-+\\] ASSERTION FAILED: it broke\ndaziririz halt"},
      {"fatal", "\\] ASSERTION FAILED \\(fatal\\): it broke\ndaziririz halt"},
      {nullptr, "\\] ASSERTION FAILED: it broke\ndaziririz halt"},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(reportAssertion(c.kind, "daziririz", 0, 17, "src/where.cpp", "it broke"),
                 c.pattern)
        << (c.kind ? c.kind : "(null)");
  }
  EXPECT_DEATH(assertionHalt("anything"), "daziririz halt");
}

// A warning is printed like any assertion, but neither reportAssertion nor assertionHalt ends the
// process.
TEST(FatalDeathTest, WarningContinues) {
  ::testing::internal::CaptureStderr();
  reportAssertion("warning", "daziririz", 0, 17, "src/where.cpp", "careful");
  assertionHalt("warning");
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("--where.cpp"), std::string::npos) << text;
  EXPECT_NE(text.find("] ASSERTION WARNING: careful\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("halt"), std::string::npos) << text;
}

// After the native mutex is released directly, the wrapper's second Lock must end the process. The
// empty pattern accepts any output.
TEST(FatalDeathTest, MutexReleasedBehindItsBackStopsTheProcess) {
  EXPECT_DEATH(
      {
        CQMMutex mutex;
        mutex.Lock();
        pthread_mutex_unlock(mutex.getNativeMutex());  // released without Unlock
        mutex.Lock();
      },
      "");
}

// Its print calls debugMessage again from inside the sink, which the test requires to stop the
// process.
struct ReenteringSink : iDebugMessageSink {
  void print(const char*) override { debugMessage("again"); }
};

TEST(FatalDeathTest, DebugSinkThatPrintsAgainStopsTheProcess) {
  EXPECT_DEATH(
      {
        ReenteringSink sink;
        setDebugMessageSink(&sink);
        debugMessage("first");
      },
      "");
}

}  // namespace
