// Seconds left, redrawn in place on the terminal while the main thread waits inside a plug-in
// call (the button wait of a broadcast ID assignment). Shows nothing when standard error is no
// terminal: a log gets the plug-in's message only.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zulcan::host {

class Countdown {
 public:
  explicit Countdown(int seconds);
  ~Countdown();  // stops and clears the line
  Countdown(const Countdown&) = delete;
  Countdown& operator=(const Countdown&) = delete;

 private:
  void run(int seconds);
  static void show(int left);

  std::mutex lock_;
  std::condition_variable stop_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace zulcan::host
