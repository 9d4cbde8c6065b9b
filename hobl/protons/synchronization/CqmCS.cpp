#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "hobl/quarks/synchronization.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {

constexpr char kDefaultRealtimePath[] = "/sys/kernel/realtime";
constexpr size_t kMaxPathChars = 4095;

// The cached answer and the spin lock that serialises its first computation.
std::atomic<int> realtimeSpin{0};
std::atomic<bool> realtimeComputed{false};
bool realtimeAnswer = false;  // written under the spin lock before realtimeComputed is set
char realtimePath[kMaxPathChars + 1] = "/sys/kernel/realtime";

void takeSpin() {
  int expected = 0;
  while (!realtimeSpin.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
    expected = 0;
  }
}

void releaseSpin() {
  realtimeSpin.store(0, std::memory_order_release);
}

bool readRealtimeFile(const char* path) {
  const int file = ::open(path, O_RDONLY);
  if (file < 0) {
    return false;
  }
  char value = 0;
  const ssize_t got = ::read(file, &value, 1);
  ::close(file);
  return got == 1 && value == '1';
}

}  // namespace

bool isRealtimeKernel() noexcept {
  if (!realtimeComputed.load(std::memory_order_acquire)) {
    takeSpin();
    if (!realtimeComputed.load(std::memory_order_relaxed)) {
      realtimeAnswer = readRealtimeFile(realtimePath);
      realtimeComputed.store(true, std::memory_order_release);
    }
    releaseSpin();
  }
  return realtimeAnswer;
}

void setRealtimeCheckPath(const char* path) noexcept {
  takeSpin();
  const char* source = path != nullptr ? path : kDefaultRealtimePath;
  const size_t length = ::strnlen(source, kMaxPathChars);
  std::memcpy(realtimePath, source, length);
  realtimePath[length] = '\0';
  realtimeComputed.store(false, std::memory_order_release);
  releaseSpin();
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000

namespace Toolyard {

// The owner field is read by threads that do not hold the mutex (Unlock and the held query
// from a non-owner), so it is atomic; depth is touched only by the holder.
struct CqmCS::tRecord {
  std::atomic<pthread_t> owner{0};
  pthread_mutex_t mutex{};
  int32_t depth = 0;
  bool valid = false;
  bool priorityInheritance = false;
};

namespace {

bool initRecursiveMutex(pthread_mutex_t* mutex, bool priorityInheritance) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    return false;
  }
  bool ok = true;
  if (priorityInheritance) {
    ok = pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0;
  }
  ok = ok && pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
       pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

}  // namespace

CqmCS::CqmCS() noexcept : record(new (std::nothrow) tRecord) {
  if (record == nullptr) {
    return;
  }
  const bool wantInheritance = nDAZIRIRIZ_1_0::nQMHOBL000::isRealtimeKernel();
  if (wantInheritance && initRecursiveMutex(&record->mutex, true)) {
    record->valid = true;
    record->priorityInheritance = true;
    return;
  }
  // Not a real-time kernel, or one that refuses priority inheritance: a section without it
  // still protects its data.
  record->valid = initRecursiveMutex(&record->mutex, false);
}

CqmCS::~CqmCS() {
  if (record != nullptr && record->valid) {
    pthread_mutex_destroy(&record->mutex);
  }
  delete record;
}

bool CqmCS::Lock(int /*timeout*/) {
  if (!isValid()) {
    return false;
  }
  if (pthread_mutex_lock(&record->mutex) != 0) {
    return false;
  }
  record->owner.store(pthread_self(), std::memory_order_relaxed);
  ++record->depth;
  return true;
}

void CqmCS::Unlock() {
  if (!IsLockedByCurrentThread()) {
    return;
  }
  if (record->depth > 0) {
    --record->depth;
  }
  if (record->depth == 0) {
    record->owner.store(0, std::memory_order_relaxed);
  }
  pthread_mutex_unlock(&record->mutex);
}

bool CqmCS::TryLock() noexcept {
  if (!isValid()) {
    return false;
  }
  // Any failure (busy, invalid, too many recursions) means the section is not held.
  if (pthread_mutex_trylock(&record->mutex) != 0) {
    return false;
  }
  record->owner.store(pthread_self(), std::memory_order_relaxed);
  ++record->depth;
  return true;
}

bool CqmCS::IsLockedByCurrentThread() const noexcept {
  return isValid() && pthread_equal(record->owner.load(std::memory_order_relaxed), pthread_self());
}

int32_t CqmCS::getDepth() const noexcept {
  return isValid() ? record->depth : 0;
}

bool CqmCS::usesPriorityInheritance() const noexcept {
  return isValid() && record->priorityInheritance;
}

bool CqmCS::isValid() const noexcept {
  return record != nullptr && record->valid;
}

}  // namespace Toolyard
