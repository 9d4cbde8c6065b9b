// Test-only allocation control for the object model's tests.
//
// Linking com_failing_allocator replaces the global operator new/delete of the test
// executable and installs the object model's allocation gate, so that operator new and the
// malloc'd counted string blocks share one count of allocations. An executable linked with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc counts its own malloc, calloc and realloc calls
// (those of the code linked into it, such as a static library) in the same count.
#pragma once

#include <cstdint>

namespace comtest {

// While alive, the allocation with index `n` (0 = the next one) made by the constructing
// thread fails once; all others succeed, and other threads' allocations are not counted.
// Construct and destroy on the same thread.
class FailAllocation {
 public:
  explicit FailAllocation(int n);
  ~FailAllocation();
  FailAllocation(const FailAllocation&) = delete;
  FailAllocation& operator=(const FailAllocation&) = delete;
  // Whether the chosen allocation came (and failed).
  bool triggered() const;
};

// operator new blocks not yet deleted, for leak checks around a piece of code and for counting
// the blocks an object holds.
int64_t liveObjectAllocations();
// Counted-string blocks (AllocString) the calling thread has made so far.
int64_t stringBlocksMade();

}  // namespace comtest
