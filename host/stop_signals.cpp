/*
 * Receives SIGINT and SIGTERM on a dedicated taker thread through sigwait. It counts them and
 * records the latest number under one mutex, waking waiters on one condition variable. The public
 * methods read or change that state under the same lock. The destructor sets quit_ and sends
 * SIGUSR1 so the taker's sigwait returns and the thread ends. While the deadline is armed and the
 * run not finished, the taker waits kStopDeadline after each signal and ends the process if
 * nothing disarms or finishes it by then.
 */
#include "host/stop_signals.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "host/cli.h"

namespace zulcan::host {

namespace {

// SIGUSR1 only wakes the taker for the destructor; it is blocked like the stop signals, so it
// never reaches anyone else either.
sigset_t takenSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = takenSignals();
  // The mask is set before the taker is created so the taker and every later thread inherit it;
  // sigwait only receives signals that are blocked.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  taker_ = std::thread([this] { take(); });
}

StopSignals::~StopSignals() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock before SIGUSR1 is sent, so a taker woken from sigwait or from its
    // deadline wait sees it and returns.
    quit_ = true;
  }
  changed_.notify_all();
  // notify_all wakes a taker in its deadline wait; SIGUSR1 wakes one blocked in sigwait. One of
  // them is needed for join to return.
  pthread_kill(taker_.native_handle(), SIGUSR1);
  taker_.join();
}

int StopSignals::count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

int StopSignals::lastSignal() const {
  std::lock_guard<std::mutex> hold(lock_);
  return last_;
}

int StopSignals::exitStatus() const {
  return kExitSignalBase + lastSignal();
}

int StopSignals::waitBeyond(int seen, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate makes spurious wakeups harmless; on timeout the current count is still returned,
  // for example 0 when no signal came.
  changed_.wait_for(hold, timeout, [&] { return count_ > seen; });
  return count_;
}

void StopSignals::armDeadline(bool armed) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    armed_ = armed;
  }
  changed_.notify_all();
}

void StopSignals::finished() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
  }
  changed_.notify_all();
}

void StopSignals::take() {
  const sigset_t set = takenSignals();
  for (;;) {
    int signal = 0;
    // A failed sigwait is simply retried; nothing is counted.
    if (sigwait(&set, &signal) != 0) {
      continue;
    }
    std::unique_lock<std::mutex> hold(lock_);
    if (quit_) {
      return;
    }
    if (signal == SIGUSR1) {
      continue;
    }
    ++count_;
    last_ = signal;
    changed_.notify_all();
    // Unarmed or finished runs only count the signal, and the taker goes straight back to sigwait.
    if (!armed_ || finished_) {
      continue;
    }
    // During this wait the taker is not in sigwait, so a second signal stays pending until the
    // wait ends. wait_for returns false only when the whole deadline passes with quit_, finished_
    // and !armed_ all false.
    const bool onTime =
        changed_.wait_for(hold, kStopDeadline, [&] { return quit_ || finished_ || !armed_; });
    if (!onTime) {
      std::fprintf(stderr,
                   "zulcan-host: stopped while the plug-in was still busy; no clean shutdown\n");
      std::_Exit(kExitSignalBase + signal);
    }
    if (quit_) {
      return;
    }
  }
}

}  // namespace zulcan::host
