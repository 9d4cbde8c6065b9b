// Locks and the counting semaphore of the platform layer, thin layers over POSIX threads.
//
//   tRecursiveMutex   recursive, priority-inheriting; created with a tStatus; lock()/unlock()
//                     (usable with std::lock_guard / std::unique_lock).
//   Toolyard::CqmCS   recursive critical section behind the Toolyard::CqmSyncObject interface;
//                     priority inheritance only on a real-time kernel. Take it through
//                     Toolyard::CqmAutoLock. An Unlock from a thread that does not hold it is
//                     ignored.
//   CQMMutex          non-recursive mutex that records its holder; the holder must not lock it
//                     again (it would wait forever); finding its state inconsistent stops the
//                     process.
//   tSemaphore        counting semaphore with untimed, polling and timed waits.
//
// Process-wide services: the reference-count increment/decrement (a leaf lock: nothing else
// is locked while it is held) and the debug-message hook.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "hobl/quarks/status.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {

// Recursive mutex with priority inheritance, embedded by value in its owner. Each lock needs
// one unlock. Until create succeeds the zero-filled mutex acts as a plain, non-recursive one;
// owners check the status of create before relying on recursion.
class tRecursiveMutex {
 public:
  tRecursiveMutex() noexcept = default;
  ~tRecursiveMutex();
  tRecursiveMutex(const tRecursiveMutex&) = delete;
  tRecursiveMutex& operator=(const tRecursiveMutex&) = delete;

  // Creates the mutex (type recursive, protocol priority inheritance). Any failing step,
  // including a kernel without priority-inheritance support, records statusSyncFailure.
  void create(tStatus& status) noexcept;
  bool isCreated() const noexcept { return created; }
  void lock() noexcept;
  void unlock() noexcept;

 private:
  pthread_mutex_t mutex{};
  bool created = false;
};

// Whether the kernel is a real-time one: the first byte of "/sys/kernel/realtime" is '1'; a
// missing, empty or unreadable file means not real-time.
// Computed once per process on first use and cached.
bool isRealtimeKernel() noexcept;
// Test hook: reads the kernel type from path from now on (null restores "/sys/kernel/realtime")
// and forgets the cached answer. Not for use while other threads create critical sections.
void setRealtimeCheckPath(const char* path) noexcept;

// Process-wide reference-count changes under the reference-count lock; each returns the new
// count. Usable from static initialisers of other translation units as well.
int32_t referenceCountIncrement(int32_t& count) noexcept;
int32_t referenceCountDecrement(int32_t& count) noexcept;

// Receives the finished texts of debugMessage. Must not call debugMessage itself.
class iDebugMessageSink {
 public:
  virtual void print(const char* text) = 0;

 protected:
  ~iDebugMessageSink() = default;
};

void setDebugMessageSink(iDebugMessageSink* sink) noexcept;
void clearDebugMessageSink() noexcept;
// Formats into a 1024-byte buffer (longer text is cut) and hands the text to the sink, if one
// is set, under the debug-message lock. Re-entry from the sink stops the process.
void debugMessage(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// Counting semaphore (process-private). Operations follow the status convention.
class tSemaphore {
 public:
  static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

  // sem_init with initialCount, always; a failure is merged into status (EPERM -52003, EINVAL
  // -52005, ENOSPC -52008, ENOSYS -52002, others -52008). A semaphore that could not be
  // initialised refuses every later operation.
  tSemaphore(uint32_t initialCount, tStatus& status) noexcept;
  ~tSemaphore();
  tSemaphore(const tSemaphore&) = delete;
  tSemaphore& operator=(const tSemaphore&) = delete;

  // Takes one unit. timeoutMs 0 polls, kWaitForever waits without limit, any other value waits
  // until that many milliseconds from now (CLOCK_REALTIME). Returns true if a unit was taken;
  // otherwise records ETIMEDOUT/EAGAIN -52007, EINVAL -52005, ENOSYS -52002, EDEADLK -52003,
  // others -52015. A clock that cannot be read fails a timed wait at once, without taking a
  // unit, and its errno is recorded the same way.
  bool wait(uint32_t timeoutMs, tStatus& status) noexcept;
  // Waits without limit; 0 on success, nonzero otherwise.
  int wait() noexcept;
  // Releases one unit; 0 on success, nonzero otherwise.
  int post() noexcept;

  // Absolute deadline timeoutMs after now, nanoseconds normalised below one second.
  static timespec deadlineAfter(const timespec& now, uint32_t timeoutMs) noexcept;

  // Test hook: timed waits read the current time through reader (null restores clock_gettime).
  // Not for use while other threads wait.
  using ClockReader = int (*)(clockid_t clock, timespec* now);
  static void setClockReader(ClockReader reader) noexcept;

 private:
  sem_t semaphore{};
  bool initialised = false;
};

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000

namespace Toolyard {

// Abstract lock.
class CqmSyncObject {
 public:
  CqmSyncObject() noexcept = default;
  virtual ~CqmSyncObject() = default;
  CqmSyncObject(const CqmSyncObject&) = delete;
  CqmSyncObject& operator=(const CqmSyncObject&) = delete;

  // Stores an associated pointer for the owner's use.
  virtual void attach(void* p) { associated = p; }
  // True if the lock is now held. timeout -1 waits without limit.
  virtual bool Lock(int timeout) = 0;
  // Releases one level of the lock.
  virtual void Unlock() = 0;

  void* getAttached() const noexcept { return associated; }

 private:
  void* associated = nullptr;
};

// Takes a CqmSyncObject for one scope; unlocks on exit only if Lock succeeded.
class CqmAutoLock {
 public:
  explicit CqmAutoLock(CqmSyncObject& object, int timeout = -1) noexcept
      : lockObject(object), held(object.Lock(timeout)) {}
  ~CqmAutoLock() {
    if (held) {
      lockObject.Unlock();
    }
  }
  CqmAutoLock(const CqmAutoLock&) = delete;
  CqmAutoLock& operator=(const CqmAutoLock&) = delete;
  bool isLocked() const noexcept { return held; }

 private:
  CqmSyncObject& lockObject;
  bool held;
};

// Recursive critical section. Priority inheritance is requested on a real-time kernel; where
// the system refuses it the section falls back to a plain recursive mutex.
class CqmCS : public CqmSyncObject {
 public:
  CqmCS() noexcept;
  ~CqmCS() override;

  // Ignores the timeout and waits. False only if the section could not be created.
  bool Lock(int timeout) override;
  // Releases one level when the calling thread holds the section; ignored otherwise.
  void Unlock() override;
  // Takes the section if free or held by the calling thread; false if busy or on any error.
  bool TryLock() noexcept;
  // Whether the calling thread holds the section.
  bool IsLockedByCurrentThread() const noexcept;
  // Nesting depth of the holder (0 when free).
  int32_t getDepth() const noexcept;
  // Whether the section's mutex uses priority inheritance.
  bool usesPriorityInheritance() const noexcept;
  // Whether the section's mutex exists.
  bool isValid() const noexcept;

 private:
  struct tRecord;
  tRecord* record;
};

}  // namespace Toolyard

// Non-recursive mutex that records its holder. Lock stops the process when it finds the state
// inconsistent (the holder released the native mutex without Unlock).
class CQMMutex {
 public:
  CQMMutex() noexcept;
  virtual ~CQMMutex();
  CQMMutex(const CQMMutex&) = delete;
  CQMMutex& operator=(const CQMMutex&) = delete;

  void Lock() noexcept;
  void Unlock() noexcept;
  bool IsLockedByCurrentThread() const noexcept;
  // The native mutex, for diagnostics and tests.
  pthread_mutex_t* getNativeMutex() noexcept;

 private:
  struct tState;
  tState* state;
};
