// A stop request that a sleeping thread notices at once.
//
// tStopSignal is raised once (by whoever stops a worker) and never lowered. The worker sleeps
// between rounds with waitFor, which returns as soon as the signal is raised, or after the
// given time has passed on CLOCK_MONOTONIC, so setting the wall clock neither stretches nor
// cuts the sleep. Any number of threads may raise the signal or wait for it.
//
// Errors: the constructor merges a failure to make the condition into the caller's status
// (statusSyncFailure) and the object still works: its waits then sleep in short slices and
// look at the signal between them, so a stop is noticed within one slice.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "hobl/quarks/status.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {

class tStopSignal {
 public:
  // Longest sleep between two looks at the signal when the condition could not be made.
  static constexpr int32_t kFallbackSliceMs = 20;

  explicit tStopSignal(tStatus& status) noexcept;
  ~tStopSignal();
  tStopSignal(const tStopSignal&) = delete;
  tStopSignal& operator=(const tStopSignal&) = delete;

  // Raises the signal and wakes every waiter.
  void raise() noexcept;
  bool raised() const noexcept { return flag.load(std::memory_order_acquire); }
  // Sleeps until the signal is raised or seconds have passed (0 or less: does not sleep).
  // True when the signal is raised.
  bool waitFor(int64_t seconds) noexcept;

 private:
  bool waitInSlices(int64_t seconds) noexcept;

  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition;
  bool conditionMade = false;
  std::atomic<bool> flag{false};
};

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
