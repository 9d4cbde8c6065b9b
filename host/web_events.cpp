/*
 * Keeps the latest JSON text of each topic with a version for the console's event streams, and
 * runs a watcher thread that feeds it. publish bumps a topic's version only when its text changes;
 * next blocks a listener until its Seen lags some version. The watcher calls collectItems and
 * FirmwareJob::poll with its own lock released and then publishes, so the hub's lock is never held
 * across those calls.
 */
#include "host/web_events.h"

#include "host/items.h"

namespace zulcan::host {

namespace {

constexpr const char* kTopicNames[EventHub::kTopics] = {"items", "firmware", "prompt"};
constexpr std::chrono::milliseconds kUpdatePoll{100};

}  // namespace

void EventHub::publish(Topic topic, std::string json) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Unchanged text bumps no version and wakes nobody, so re-reading an unchanged table every
    // interval sends nothing.
    if (text_[topic] == json) {
      return;
    }
    text_[topic] = std::move(json);
    ++version_[topic];
  }
  changed_.notify_all();
}

std::vector<EventHub::Event> EventHub::next(Seen& seen, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  const auto newer = [&] {
    for (int t = 0; t < kTopics; ++t) {
      if (version_[t] != seen.version[t]) {
        return true;
      }
    }
    return false;
  };
  // Returns on close, on a newer version or after the timeout; after a bare timeout the loop below
  // finds nothing, so the result is empty.
  changed_.wait_for(hold, timeout, [&] { return closed_ || newer(); });
  std::vector<Event> events;
  if (closed_) {
    return events;
  }
  // A lagging topic yields one event carrying its current text, so states published between two
  // calls are skipped: seen 3 and version 6 send only version 6's text.
  for (int t = 0; t < kTopics; ++t) {
    if (version_[t] != seen.version[t]) {
      seen.version[t] = version_[t];
      events.push_back({kTopicNames[t], text_[t]});
    }
  }
  return events;
}

void EventHub::close() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool EventHub::closed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

bool EventHub::join() {
  std::lock_guard<std::mutex> hold(lock_);
  // Every true from join must be matched by one leave, or the slot stays taken.
  if (listeners_ >= maxListeners_) {
    return false;
  }
  ++listeners_;
  return true;
}

void EventHub::leave() {
  std::lock_guard<std::mutex> hold(lock_);
  --listeners_;
}

ConsoleWatcher::ConsoleWatcher(IvzSysExpert2* expert, FirmwareJob& job, EventHub& hub,
                               std::chrono::milliseconds interval)
    : expert_(expert), job_(job), hub_(hub), interval_(interval) {
  look();  // the first page to connect finds the table there
  thread_ = std::thread([this] { run(); });
}

ConsoleWatcher::~ConsoleWatcher() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ConsoleWatcher::poke() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    poked_ = true;
  }
  wake_.notify_all();
}

bool ConsoleWatcher::waitForUpdate(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each poke makes the watcher poll the job at once; the 100 ms wait ends early only when the
  // watcher stops.
  while (job_.running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    poke();
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_for(hold, kUpdatePoll, [this] { return stopping_; });
  }
  return true;
}

void ConsoleWatcher::look() {
  std::vector<ItemRow> rows;
  if (SUCCEEDED(collectItems(expert_, rows))) {
    hub_.publish(EventHub::kItems, itemsJson(rows, true));
  }
  job_.poll();
  hub_.publish(EventHub::kFirmware, job_.json());
}

void ConsoleWatcher::run() {
  auto lastTable = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // While an update runs, the loop wakes every 100 ms so progress reaches the pages promptly.
    const auto wait = job_.running() ? kUpdatePoll : interval_;
    wake_.wait_for(hold, wait, [this] { return stopping_ || poked_; });
    if (stopping_) {
      return;
    }
    const bool poked = poked_;
    poked_ = false;
    // Unlocked during the plug-in calls so poke and the destructor are not held up by them.
    hold.unlock();
    const auto now = std::chrono::steady_clock::now();
    // With a 250 ms interval and an update running, wakes at 100 and 200 ms only poll the job, and
    // the one at 300 ms reads the whole table.
    if (poked || now - lastTable >= interval_) {
      look();
      lastTable = now;
    } else if (job_.poll()) {
      hub_.publish(EventHub::kFirmware, job_.json());
    }
    hold.lock();
  }
}

}  // namespace zulcan::host
