/*
 * Provides a recursive pthread critical section, a process-wide reference-count mutex, conversion
 * of narrow locale text to wide text, and conversion of a timestamp to local broken-down time.
 */
#include "com/detail/pending_layers.h"

#include <cstdlib>
#include <cwchar>
#include <stdexcept>

namespace qm::com::detail {

CriticalSection::CriticalSection() noexcept {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(&mutex_); }

// The timeout is ignored: the call blocks until the mutex is held and always returns true.
bool CriticalSection::Lock(int) noexcept {
  pthread_mutex_lock(&mutex_);
  owner_ = pthread_self();
  ++depth_;
  return true;
}

void CriticalSection::Unlock() noexcept {
  // An unlock with nothing held, or from a thread that does not hold the section, returns without
  // touching the mutex.
  if (depth_ == 0 || !pthread_equal(owner_, pthread_self())) {
    return;
  }
  if (--depth_ == 0) {
    owner_ = pthread_t{};
  }
  pthread_mutex_unlock(&mutex_);
}

namespace {
pthread_mutex_t gReferenceCountLock = PTHREAD_MUTEX_INITIALIZER;
}

void lockReferenceCounts() noexcept { pthread_mutex_lock(&gReferenceCountLock); }
void unlockReferenceCounts() noexcept { pthread_mutex_unlock(&gReferenceCountLock); }

WideString wideFromNarrow(const char* text) {
  if (text == nullptr) {
    return {};
  }
  std::mbstate_t state{};
  const char* src = text;
  // The first pass only counts the wide characters; the second pass needs src and state reset
  // because the first pass moved them.
  const std::size_t n = std::mbsrtowcs(nullptr, &src, 0, &state);
  if (n == static_cast<std::size_t>(-1)) {
    throw std::runtime_error("unconvertible text");
  }
  WideString out(n, L'\0');
  src = text;
  state = std::mbstate_t{};
  std::mbsrtowcs(out.data(), &src, n, &state);
  return out;
}

void toLocalCalendar(const vzSysAttrTimestampUTC& t, std::tm& out) {
  // This is checked first so that subtracting the offset cannot overflow.
  if (t.seconds < INT64_MIN + 2082844800LL) {
    throw std::out_of_range("timestamp outside the calendar range");
  }
  int64_t seconds = t.seconds - 2082844800LL;
  constexpr uint64_t kHalf = uint64_t{1} << 63;
  // Rounds half to even: with a fraction of exactly 2^63, 5 s becomes 6 s and 4 s stays 4 s.
  if (t.fraction > kHalf || (t.fraction == kHalf && (seconds & 1) != 0)) {
    ++seconds;
  }
  if (seconds < INT32_MIN || seconds > INT32_MAX) {
    throw std::out_of_range("timestamp outside the calendar range");
  }
  const std::time_t tt = static_cast<std::time_t>(seconds);
  if (localtime_r(&tt, &out) == nullptr) {
    throw std::out_of_range("no local time");
  }
}

}  // namespace qm::com::detail
