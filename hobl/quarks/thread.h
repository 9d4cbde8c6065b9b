// Native threads: iThread is the body a thread runs; tThreadController owns one POSIX thread,
// starts it on an iThread, reports and changes its scheduling priority and waits for it.
//
// Usage protocol (the controller has no stop or cancel): join() before a new start; start;
// tell the body to finish through the body's own state; join(); the owner's destructor joins
// and then destroys the controller. start, join, setPriority and destruction are called by the
// owner from one thread at a time; the controller takes no lock.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "hobl/quarks/status.h"
#include "hobl/quarks/trace.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {

// Priorities: above 0 means SCHED_RR at that priority; 0 or less the default policy.
inline constexpr int kPriorityDefault = 0;
inline constexpr int kPriorityHigh = 50;
inline constexpr int kPriorityHighest = 99;

class iThread {
 public:
  virtual ~iThread() = default;
  // The thread body: called once on the new thread; the thread ends when it returns.
  virtual void run() = 0;
};

class tThreadController : public iTraceable {
 public:
  tThreadController() noexcept = default;
  // Forgets the handle. Neither joins nor cancels: the owner has joined the thread before.
  ~tThreadController() override;
  tThreadController(const tThreadController&) = delete;
  tThreadController& operator=(const tThreadController&) = delete;

  // Starts a thread that calls body.run(). Errors: statusThreadAlreadyRunning while a started
  // thread was not joined yet; statusNoResources when the attributes are refused or the thread
  // cannot be created. The component is accepted for reporting; records carry "daziririz".
  void start(iThread& body, int priority, const char* component, tStatus& status) noexcept;
  void start(iThread& body, tStatus& status) noexcept;
  void start(iThread& body, int priority, tStatus& status) noexcept;

  // Waits for a started, not yet joined thread; returns at once otherwise.
  void join() noexcept;

  // Changes the running thread's policy and priority. statusThreadNotStarted when no thread
  // runs (never started, or already joined); statusInvalidParameter when the system refuses.
  void setPriority(int priority, tStatus& status) noexcept;
  // The running thread's scheduling priority; 0 when no thread runs or the query fails.
  int getPriority() const noexcept;

  bool isRunning() const noexcept { return running; }

  // "tThreadController (*0x<address>) is not running." or "... is running at <priority text>
  // with ID 0x<handle>." into the current trace line.
  void trace(tTrace& trace) override;

  // The group handed to the new thread as its single start argument.
  struct tStartGroup {
    pthread_t handle;
    iThread* body;
    void (*entry)(iThread* body);
  };

 private:
  tStartGroup group{};
  bool running = false;
  bool handleValid = false;
};

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
