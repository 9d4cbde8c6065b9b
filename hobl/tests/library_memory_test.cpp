/*
 * Tests that tLibrary loads a shared library, finds a symbol, traces itself and unloads, and that
 * it keeps the status convention. Errors carry its own origin, and a status already holding an
 * error makes load do nothing. The memory tests check the status-taking operator new forms: they
 * return null and record statusOutOfMemory instead of throwing, and they allocate nothing once the
 * status holds an error.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "hobl/quarks/library.h"
#include "hobl/quarks/memory.h"
#include "hobl/tests/recordingDestination.h"

using namespace nDAZIRIRIZ_1_0::nQMHOBL000;

// Huge requests must come back as null under AddressSanitizer too, as they do without it.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

TEST(LibraryTest, LoadFindUnload) {
  tStatus status;
  tLibrary library;
  // The C math library, which exports cos.
  library.load("libm.so.6", status);
  ASSERT_FALSE(status.isFatal());
  EXPECT_TRUE(library.isLoaded());
  EXPECT_NE(library.getSymbol("cos", status), nullptr);
  EXPECT_FALSE(status.isFatal());

  hobltest::RecordingDestination destination;
  tTrace trace(&destination);
  // trace writes into the current line without ending it. The line feed hands the buffer to the
  // destination.
  library.trace(trace);
  trace.writeChar('\n');
  EXPECT_NE(destination.all().find(") is loaded.\n"), std::string::npos);

  // A failed lookup records statusInvalidParameter with the library's own source file as origin.
  EXPECT_EQ(library.getSymbol("no_such_symbol_here", status), nullptr);
  EXPECT_EQ(status.getCode(), statusInvalidParameter);
  EXPECT_STREQ(status.getComponent(), "daziririz");
  EXPECT_STREQ(status.getFile(), "hobl/protons/library/tLibrary.cpp");

  tStatus unloadStatus;
  library.unload(unloadStatus);
  EXPECT_FALSE(unloadStatus.isFatal());
  EXPECT_FALSE(library.isLoaded());
}

TEST(LibraryTest, FailuresAndTheStatusConvention) {
  {
    tStatus status;
    tLibrary library;
    library.load("/nonexistent/libnothing.so", status);
    EXPECT_EQ(status.getCode(), statusInvalidParameter);
    EXPECT_FALSE(library.isLoaded());
  }
  {
    tStatus status;
    tLibrary library;
    EXPECT_EQ(library.getSymbol("cos", status), nullptr);
    EXPECT_EQ(status.getCode(), statusInvalidParameter);
  }
  {
    tStatus status;
    tLibrary library;
    // Unloading a library that was never loaded leaves a good status untouched.
    library.unload(status);
    EXPECT_EQ(status.getCode(), 0);
  }
  {
    tStatus status;
    // The earlier error must survive the load unchanged, origin and all.
    status.setCode(statusNoResources, "daziririz", "earlier.cpp", 1);
    tLibrary library;
    library.load("libm.so.6", status);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(status.getCode(), statusNoResources);
    EXPECT_STREQ(status.getFile(), "earlier.cpp");
  }
}

TEST(MemoryTest, AllocatesWithoutTouchingAGoodStatus) {
  tStatus status;
  auto* value = new (status) int(5);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 5);
  delete value;
  auto* values = new (status) uint32_t[16];
  ASSERT_NE(values, nullptr);
  delete[] values;
  EXPECT_EQ(status.getCode(), 0);
}

TEST(MemoryTest, EarlierErrorAllocatesNothing) {
  tStatus status;
  // Any earlier error code blocks both the single and the array form.
  status.setCode(-52008, "daziririz", "x.cpp", 1);
  EXPECT_EQ(new (status) int(1), nullptr);
  EXPECT_EQ(new (status) char[10], nullptr);
  EXPECT_EQ(status.getCode(), -52008);
}

struct Counted {
  Counted() { ++constructed; }
  static inline int constructed = 0;
};

TEST(MemoryTest, ExhaustionIsRecordedNotThrown) {
  // volatile keeps the request from being treated as a constant. No allocator can satisfy this
  // size.
  volatile size_t huge = std::numeric_limits<size_t>::max() - 4096;
  {
    tStatus status;
    EXPECT_EQ(operator new(huge, status), nullptr);
    EXPECT_EQ(status.getCode(), statusOutOfMemory);
    EXPECT_STREQ(status.getFile(), "hobl/protons/cppNewDelete/memoryAllocation.cpp");
  }
  {
    tStatus status;
    EXPECT_EQ(operator new[](huge, status), nullptr);
    EXPECT_EQ(status.getCode(), statusOutOfMemory);
  }
  {
    // A new-expression over a failed allocation constructs nothing.
    tStatus status;
    status.setCode(statusOutOfMemory, "daziririz", "x.cpp", 1);
    Counted::constructed = 0;
    // The test requires that a null allocation result leaves the constructor uncalled.
    EXPECT_EQ(new (status) Counted, nullptr);
    EXPECT_EQ(Counted::constructed, 0);
  }
}

}  // namespace
