/*
 * Wraps a process-private POSIX semaphore (sem_init with pshared 0) in a counting wait/post object
 * and turns errno values into tStatus codes. The initialised flag records whether sem_init
 * succeeded; every operation checks it, and only then does the destructor destroy the semaphore.
 * Timed waits turn a millisecond timeout into an absolute deadline read from a replaceable clock.
 * Every blocking wait retries when a signal interrupts it. There are two wait forms: one that
 * reports through a tStatus and one that returns the raw result.
 */
#include <errno.h>

#include <atomic>

#include "hobl/quarks/synchronization.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {

constexpr char kHoblSourceFile[] = "hobl/protons/synchronization/tSemaphore.cpp";

std::atomic<tSemaphore::ClockReader> clockReader{::clock_gettime};

int32_t creationCode(int error) {
  switch (error) {
    case EPERM:
      return statusSyncFailure;
    case EINVAL:
      return statusInvalidParameter;
    case ENOSYS:
      return statusNotSupported;
    case ENOSPC:
    default:
      return statusNoResources;
  }
}

int32_t waitCode(int error) {
  switch (error) {
    case ETIMEDOUT:
    case EAGAIN:
      return statusTimedOut;
    case EINVAL:
      return statusInvalidParameter;
    case ENOSYS:
      return statusNotSupported;
    case EDEADLK:
      return statusSyncFailure;
    default:
      return statusUnknownError;
  }
}

}  // namespace

tSemaphore::tSemaphore(uint32_t initialCount, tStatus& status) noexcept {
  // Initialised whatever the caller's status holds; the error goes through a local record so
  // that it never replaces an earlier error of the caller.
  if (sem_init(&semaphore, 0, initialCount) == 0) {
    // Only a successful sem_init sets this, so a failed construction leaves every later call
    // refusing to touch the semaphore.
    initialised = true;
    return;
  }
  // errno is copied at once, before any other call can change it.
  const int error = errno;
  tStatus local;
  HOBL_SET_CODE(local, creationCode(error));
  status.mergeFrom(local);
}

tSemaphore::~tSemaphore() {
  if (initialised) {
    sem_destroy(&semaphore);
  }
}

// Carries whole seconds out of the nanosecond sum. Example: tv_nsec 900000000 plus 250 ms gives
// 1150000000 ns, so tv_sec grows by 1 and tv_nsec becomes 150000000.
timespec tSemaphore::deadlineAfter(const timespec& now, uint32_t timeoutMs) noexcept {
  const int64_t nanoseconds =
      static_cast<int64_t>(now.tv_nsec) + static_cast<int64_t>(timeoutMs) * 1000000;
  timespec deadline = now;
  deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
  deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return deadline;
}

void tSemaphore::setClockReader(ClockReader reader) noexcept {
  // Passing null restores the default reader, so the stored reader is never null when the timed
  // wait calls it.
  clockReader.store(reader != nullptr ? reader : ::clock_gettime, std::memory_order_relaxed);
}

bool tSemaphore::wait(uint32_t timeoutMs, tStatus& status) noexcept {
  // A caller's earlier fatal error makes this a no-op that leaves the status untouched.
  if (status.isFatal()) {
    return false;
  }
  if (!initialised) {
    HOBL_SET_CODE(status, statusInvalidParameter);
    return false;
  }
  int result;
  // A zero timeout is a poll: when the count is zero, sem_trywait fails with EAGAIN, which
  // waitCode reports as statusTimedOut.
  if (timeoutMs == 0) {
    result = sem_trywait(&semaphore);
  } else if (timeoutMs == kWaitForever) {
    do {
      result = sem_wait(&semaphore);
    } while (result != 0 && errno == EINTR);
  } else {
    // Without the time there is no deadline: waiting from a made-up time would time out at
    // once or wait far too long, and report neither.
    timespec now{};
    // CLOCK_REALTIME is used because sem_timedwait measures its absolute deadline against that
    // clock.
    if (clockReader.load(std::memory_order_relaxed)(CLOCK_REALTIME, &now) != 0) {
      HOBL_SET_CODE(status, waitCode(errno));
      return false;
    }
    const timespec deadline = deadlineAfter(now, timeoutMs);
    // After an interruption the same deadline is reused, so retries never stretch the total wait.
    do {
      result = sem_timedwait(&semaphore, &deadline);
    } while (result != 0 && errno == EINTR);
  }
  if (result == 0) {
    return true;
  }
  HOBL_SET_CODE(status, waitCode(errno));
  return false;
}

// Waits without a timeout and returns sem_wait's 0 or -1, with errno set by the last attempt; an
// uninitialised semaphore gives -1 without setting errno.
int tSemaphore::wait() noexcept {
  if (!initialised) {
    return -1;
  }
  int result;
  do {
    result = sem_wait(&semaphore);
  } while (result != 0 && errno == EINTR);
  return result;
}

int tSemaphore::post() noexcept {
  return initialised ? sem_post(&semaphore) : -1;
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
