/*
 * Draws a countdown on standard error from a helper thread; the constructor prints the full count
 * at once and starts run, which redraws under lock_ until stopped_ is set. The destructor sets it,
 * wakes and joins the thread, then clears the line.
 */
#include "host/countdown.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace zulcan::host {

Countdown::Countdown(int seconds) {
  if (::isatty(STDERR_FILENO) != 0 && seconds > 0) {
    show(seconds);  // at once, before the call that waits has started
    thread_ = std::thread([this, seconds] { run(seconds); });
  }
}

void Countdown::show(int left) {
  std::fprintf(stderr, "\r  %d s left ", left);
  std::fflush(stderr);
}

Countdown::~Countdown() {
  if (!thread_.joinable()) {
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
  }
  stop_.notify_all();
  thread_.join();
  std::fprintf(stderr, "\r\x1b[K");
}

void Countdown::run(int seconds) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(lock_);
  for (int left = seconds - 1; left > 0; --left) {
    // The deadlines count from start, so drawing time does not add up. With 3 seconds, it shows 2
    // at one second and 1 at two seconds.
    if (stop_.wait_until(hold, start + std::chrono::seconds(seconds - left),
                         [this] { return stopped_; })) {
      return;
    }
    show(left);
  }
}

}  // namespace zulcan::host
