/*
 * Runs an iThread's run method on one POSIX thread per controller. pthread_create receives the
 * address of the controller's own tStartGroup, which holds the body, an entry function and the
 * handle; a C-linkage trampoline unpacks it on the new thread. The running flag is true from a
 * successful start until join. handleValid stays true from that start until the next start or
 * destruction, so priority calls check both flags. Because the group lives inside the controller,
 * the controller must stay alive while its thread runs. The shorter start overloads fill in the
 * default priority and component name.
 */
#include <sched.h>

#include <cstdint>

#include "hobl/quarks/thread.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {

constexpr char kHoblSourceFile[] = "hobl/protons/thread/tThreadController.cpp";

void callRun(iThread* body) {
  body->run();
}

// C linkage matches the start-routine type that pthread_create takes.
extern "C" void* threadTrampoline(void* argument) {
  const auto* group = static_cast<const tThreadController::tStartGroup*>(argument);
  group->entry(group->body);
  return nullptr;
}

}  // namespace

tThreadController::~tThreadController() {
  if (handleValid) {
    handleValid = false;
    group.handle = pthread_t{};
  }
}

void tThreadController::start(iThread& body, tStatus& status) noexcept {
  start(body, kPriorityDefault, kComponentName, status);
}

void tThreadController::start(iThread& body, int priority, tStatus& status) noexcept {
  start(body, priority, kComponentName, status);
}

void tThreadController::start(iThread& body, int priority, const char* /*component*/,
                              tStatus& status) noexcept {
  // Once join has cleared running, the same controller can be started again.
  if (running) {
    HOBL_SET_CODE(status, statusThreadAlreadyRunning);
    return;
  }
  running = false;
  if (handleValid) {
    // A finished, joined thread is forgotten here.
    handleValid = false;
    group.handle = pthread_t{};
  }
  // This check comes after the old handle is dropped, so a caller whose status is already fatal
  // leaves the controller neither running nor holding a handle.
  if (status.isFatal()) {
    return;
  }
  group.body = &body;
  group.entry = &callRun;

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    HOBL_SET_CODE(status, statusNoResources);
    return;
  }
  // Example: priority 10 requests SCHED_RR at 10, while zero or less keeps the default policy and
  // only sets the parameter.
  sched_param parameter{};
  parameter.sched_priority = priority;
  // The inherit-scheduler setting stays at the platform default.
  if ((priority > 0 && pthread_attr_setschedpolicy(&attributes, SCHED_RR) != 0) ||
      pthread_attr_setschedparam(&attributes, &parameter) != 0) {
    pthread_attr_destroy(&attributes);
    HOBL_SET_CODE(status, statusNoResources);
  } else {
    // The new thread reads group through this pointer, and start refuses while running, so no
    // second start can overwrite it under a live thread.
    const int created = pthread_create(&group.handle, &attributes, &threadTrampoline, &group);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
      HOBL_SET_CODE(status, statusNoResources);
    }
  }
  // Any fatal status reaching here, whichever step set it, leaves both flags false.
  const bool started = !status.isFatal();
  running = started;
  handleValid = started;
}

void tThreadController::join() noexcept {
  if (!running) {
    return;
  }
  // This blocks until run returns. Afterwards handleValid stays set, but a false running keeps the
  // priority calls away from the handle.
  pthread_join(group.handle, nullptr);
  running = false;
}

void tThreadController::setPriority(int priority, tStatus& status) noexcept {
  if (status.isFatal()) {
    return;
  }
  // The handle of a joined thread no longer names a thread, so only a running (not yet
  // joined) thread is changed.
  if (!handleValid || !running) {
    HOBL_SET_CODE(status, statusThreadNotStarted);
    return;
  }
  sched_param parameter{};
  parameter.sched_priority = priority;
  // A positive priority selects SCHED_RR; zero or less selects SCHED_OTHER. Any refusal is
  // reported as statusInvalidParameter.
  if (pthread_setschedparam(group.handle, priority > 0 ? SCHED_RR : SCHED_OTHER, &parameter) != 0) {
    HOBL_SET_CODE(status, statusInvalidParameter);
  }
}

int tThreadController::getPriority() const noexcept {
  if (!handleValid || !running) {
    // A failed query and a thread that is not running both give 0, the same as a real priority of
    // 0.
    return 0;
  }
  int policy = 0;
  sched_param parameter{};
  if (pthread_getschedparam(group.handle, &policy, &parameter) != 0) {
    return 0;
  }
  return parameter.sched_priority;
}

void tThreadController::trace(tTrace& target) {
  target.printf("tThreadController (*0x%8p) ", static_cast<const void*>(this));
  if (!running) {
    target.write("is not running.");
    return;
  }
  const int priority = getPriority();
  target.write("is running at ");
  switch (priority) {
    case kPriorityDefault:
      target.write("default priority");
      break;
    case kPriorityHigh:
      target.write("high priority");
      break;
    case kPriorityHighest:
      target.write("highest priority");
      break;
    default:
      // Priorities other than the three named ones are shown in hex.
      target.printf("unknown priority 0x%08X", static_cast<unsigned>(priority));
      break;
  }
  // The handle is as wide as the platform's pthread_t (32 bits on the ARM controllers).
  target.printf(" with ID 0x%08jx.", static_cast<uintmax_t>(group.handle));
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
