// The objects created when the library is loaded, in this order: the global trace (it only
// records the console destination's address), the console destination, and the process-wide
// reference-count lock. Unload destroys them in reverse order. Keeping them in one translation
// unit fixes that order. The reference-count lock is also built on first use, so an object of
// another translation unit that counts references during its own static initialisation finds
// the lock ready (and the lock then outlives that object).
#include "hobl/quarks/synchronization.h"
#include "hobl/quarks/trace.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {

extern tConsoleTraceDestination consoleDestination;
tTrace globalTrace(&consoleDestination);
tConsoleTraceDestination consoleDestination;
CQMMutex& referenceCountLock() {
  static CQMMutex lock;
  return lock;
}

// Creates the lock at load time, after the trace and its destination.
[[maybe_unused]] CQMMutex& loadTimeReferenceCountLock = referenceCountLock();

}  // namespace

tTrace& getGlobalTrace() noexcept {
  return globalTrace;
}

tConsoleTraceDestination& getConsoleTraceDestination() noexcept {
  return consoleDestination;
}

int32_t referenceCountIncrement(int32_t& count) noexcept {
  referenceCountLock().Lock();
  const int32_t result = ++count;
  referenceCountLock().Unlock();
  return result;
}

int32_t referenceCountDecrement(int32_t& count) noexcept {
  referenceCountLock().Lock();
  const int32_t result = --count;
  referenceCountLock().Unlock();
  return result;
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
