#include <errno.h>
#include <time.h>

#include <limits>

#include "hobl/quarks/stop_signal.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {

constexpr char kHoblSourceFile[] = "hobl/protons/synchronization/tStopSignal.cpp";

// now + seconds, saturated where time_t ends (an interval of centuries means "until stopped").
timespec deadlineAfter(const timespec& now, int64_t seconds) noexcept {
  timespec deadline = now;
  constexpr time_t kLast = std::numeric_limits<time_t>::max();
  deadline.tv_sec = seconds > static_cast<int64_t>(kLast - now.tv_sec)
                        ? kLast
                        : static_cast<time_t>(now.tv_sec + seconds);
  return deadline;
}

}  // namespace

tStopSignal::tStopSignal(tStatus& status) noexcept {
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0) {
    tStatus local;
    HOBL_SET_CODE(local, statusSyncFailure);
    status.mergeFrom(local);
    return;
  }
  conditionMade = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                  pthread_cond_init(&condition, &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  if (!conditionMade) {
    tStatus local;
    HOBL_SET_CODE(local, statusSyncFailure);
    status.mergeFrom(local);
  }
}

tStopSignal::~tStopSignal() {
  if (conditionMade) {
    pthread_cond_destroy(&condition);
  }
  pthread_mutex_destroy(&mutex);
}

void tStopSignal::raise() noexcept {
  pthread_mutex_lock(&mutex);
  flag.store(true, std::memory_order_release);
  if (conditionMade) {
    pthread_cond_broadcast(&condition);
  }
  pthread_mutex_unlock(&mutex);
}

bool tStopSignal::waitFor(int64_t seconds) noexcept {
  if (seconds <= 0 || raised()) {
    return raised();
  }
  timespec now{};
  if (!conditionMade || clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    return waitInSlices(seconds);
  }
  const timespec deadline = deadlineAfter(now, seconds);
  pthread_mutex_lock(&mutex);
  // The flag is read under the mutex that raise() holds while it broadcasts: a raise between
  // the look and the wait cannot be missed. Spurious wake-ups go back to the same deadline.
  int result = 0;
  while (!flag.load(std::memory_order_relaxed) && result != ETIMEDOUT) {
    result = pthread_cond_timedwait(&condition, &mutex, &deadline);
    if (result != 0 && result != ETIMEDOUT && result != EINTR) {
      break;  // a broken condition: fall back below rather than spin
    }
  }
  const bool stop = flag.load(std::memory_order_relaxed);
  pthread_mutex_unlock(&mutex);
  if (!stop && result != 0 && result != ETIMEDOUT) {
    return waitInSlices(seconds);
  }
  return stop;
}

bool tStopSignal::waitInSlices(int64_t seconds) noexcept {
  int64_t leftMs = seconds > std::numeric_limits<int64_t>::max() / 1000
                       ? std::numeric_limits<int64_t>::max()
                       : seconds * 1000;
  while (leftMs > 0 && !raised()) {
    const int64_t sliceMs = leftMs < kFallbackSliceMs ? leftMs : kFallbackSliceMs;
    timespec slice{0, static_cast<long>(sliceMs * 1000000)};
    while (nanosleep(&slice, &slice) != 0 && errno == EINTR) {
    }
    leftMs -= sliceMs;
  }
  return raised();
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
