// Ctrl-C (SIGINT) and SIGTERM for the runs that end on them in order: watch, firmware and every
// --clean-exit run. Without a StopSignals, the two signals end the process the usual way.
//
// The constructor blocks both signals in the calling thread before the plug-in is loaded, so
// every thread started afterwards (the plug-in's and the CAN library's included) inherits the
// mask and only the taker thread started here receives them. The taker counts each signal and
// wakes whoever waits in waitBeyond. Signals ignored when the program started (a background
// job of a script, nohup) stay ignored.
//
// While the deadline is armed, the process must be on its way out within kStopDeadline of the
// first signal: a run still busy then (inside a long plug-in call, say a button wait) is ended
// by the taker with status 128 + the signal and a line on standard error. The firmware command
// disarms it while an update runs in the device, where quitting takes a second signal.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zulcan::host {

inline constexpr std::chrono::milliseconds kStopDeadline{1000};

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();  // ends and joins the taker thread
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Stop signals taken so far, and the number of the latest (0 before the first).
  int count() const;
  int lastSignal() const;
  // Exit status for a run ended by the latest stop signal: 128 + its number.
  int exitStatus() const;

  // Waits until more than `seen` stop signals have been taken or `timeout` has passed;
  // returns count().
  int waitBeyond(int seen, std::chrono::milliseconds timeout);

  // See the header comment. Armed from the start.
  void armDeadline(bool armed);
  // The run is over (called before the clean shutdown's last step): the deadline no longer
  // applies.
  void finished();

 private:
  void take();

  mutable std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
  int last_ = 0;
  bool armed_ = true;
  bool finished_ = false;
  bool quit_ = false;
  std::thread taker_;
};

}  // namespace zulcan::host
