#include "hobl/quarks/synchronization.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {
constexpr char kHoblSourceFile[] = "hobl/protons/synchronization/tRecursiveMutex.cpp";
}  // namespace

void tRecursiveMutex::create(tStatus& status) noexcept {
  if (status.isFatal() || created) {
    return;
  }
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    HOBL_SET_CODE(status, statusSyncFailure);
  } else {
    // Kernels without priority-inheritance futexes refuse the protocol here or in
    // pthread_mutex_init; either way the failure is recorded, never assumed away.
    if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) != 0 ||
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) != 0 ||
        pthread_mutex_init(&mutex, &attributes) != 0) {
      HOBL_SET_CODE(status, statusSyncFailure);
    }
    pthread_mutexattr_destroy(&attributes);
  }
  created = !status.isFatal();
}

tRecursiveMutex::~tRecursiveMutex() {
  if (created) {
    pthread_mutex_destroy(&mutex);
  }
}

void tRecursiveMutex::lock() noexcept {
  pthread_mutex_lock(&mutex);
}

void tRecursiveMutex::unlock() noexcept {
  pthread_mutex_unlock(&mutex);
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
