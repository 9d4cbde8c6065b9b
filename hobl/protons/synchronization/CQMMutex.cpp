#include <cstdlib>
#include <new>

#include "hobl/quarks/synchronization.h"
#include "hobl/quarks/trace.h"

// locked and owner are read by the held query without the mutex, so they are atomic.
struct CQMMutex::tState {
  std::atomic<bool> locked{false};
  std::atomic<pthread_t> owner{0};
  pthread_mutex_t mutex{};
};

CQMMutex::CQMMutex() noexcept : state(new (std::nothrow) tState) {
  // A lock that cannot exist cannot protect anything; the platform layer does not throw.
  if (state == nullptr || pthread_mutex_init(&state->mutex, nullptr) != 0) {
    nDAZIRIRIZ_1_0::nQMHOBL000::halt();
  }
}

CQMMutex::~CQMMutex() {
  pthread_mutex_destroy(&state->mutex);
  delete state;
}

void CQMMutex::Lock() noexcept {
  pthread_mutex_lock(&state->mutex);
  if (state->locked.load(std::memory_order_relaxed)) {
    // The previous holder released the native mutex without Unlock.
    std::abort();
  }
  state->owner.store(pthread_self(), std::memory_order_relaxed);
  state->locked.store(true, std::memory_order_relaxed);
}

void CQMMutex::Unlock() noexcept {
  state->locked.store(false, std::memory_order_relaxed);
  state->owner.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&state->mutex);
}

bool CQMMutex::IsLockedByCurrentThread() const noexcept {
  return state->locked.load(std::memory_order_relaxed) &&
         pthread_equal(state->owner.load(std::memory_order_relaxed), pthread_self());
}

pthread_mutex_t* CQMMutex::getNativeMutex() noexcept {
  return &state->mutex;
}
