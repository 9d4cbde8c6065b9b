// What the web console's open pages hear about (GET /api/events, server-sent events): the item
// table, the firmware update and a device's button wait; and the watcher that looks at the
// plug-in and publishes what changed.
//
// Each topic is kept as its latest JSON text with a version. A listener is sent whatever is
// newer than what it has seen, so a slow page may skip states but never misses the last one.
// The hub's lock is a leaf: nothing is called while it is held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/interfaces.h"
#include "host/web_firmware.h"

namespace zulcan::host {

class EventHub {
 public:
  enum Topic { kItems, kFirmware, kPrompt, kTopics };
  struct Seen {
    uint64_t version[kTopics] = {};
  };
  struct Event {
    const char* name;  // "items", "firmware", "prompt"
    std::string data;
  };

  explicit EventHub(int maxListeners) : maxListeners_(maxListeners) {}

  // Replaces the topic's text; wakes the listeners when it differs from the last one.
  void publish(Topic topic, std::string json);
  // Waits until a topic is newer than `seen`, the hub closes or `timeout` passes; returns the
  // newer topics' events and marks them seen. Empty after a timeout and once closed.
  std::vector<Event> next(Seen& seen, std::chrono::milliseconds timeout);
  // Ends every wait for good: the console is stopping.
  void close();
  bool closed() const;
  // A listener joins (false: the console has as many as it takes) and leaves.
  bool join();
  void leave();

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::string text_[kTopics];
  uint64_t version_[kTopics] = {};
  bool closed_ = false;
  int listeners_ = 0;
  const int maxListeners_;
};

// Looks at the item table every `interval` and at once when poked (after a change made through
// the console), and at a running firmware update every 100 ms; publishes what changed.
class ConsoleWatcher {
 public:
  ConsoleWatcher(IvzSysExpert2* expert, FirmwareJob& job, EventHub& hub,
                 std::chrono::milliseconds interval);
  ~ConsoleWatcher();  // stops and joins
  ConsoleWatcher(const ConsoleWatcher&) = delete;
  ConsoleWatcher& operator=(const ConsoleWatcher&) = delete;

  void poke();
  // Waits (at most `timeout`) until a running firmware update has ended; true when none runs.
  bool waitForUpdate(std::chrono::milliseconds timeout);

 private:
  void run();
  void look();

  IvzSysExpert2* expert_;
  FirmwareJob& job_;
  EventHub& hub_;
  const std::chrono::milliseconds interval_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool poked_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zulcan::host
