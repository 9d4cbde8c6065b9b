/*
 * Simulates the CAN bus behind the nine device functions and the control interface that tests use
 * to steer it. Every public method takes mutex_. Device functions go through enter, which counts
 * and logs the call, holds it at a closed entry gate and reloads a changed bus file, and through
 * leave, which holds it at a closed exit gate. Changes a waiting thread may care about notify
 * changed_, the one condition variable on which gates, button waits, firmware updates and the
 * control waits all sleep. reset raises generation_, which ends waits in progress with a cancelled
 * result.
 */
#include "canbus/simulator.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "canbus/zulcan_sim_control.h"

namespace zulcan::sim {

namespace {

// Indexed by Call. The order must match the enum, because callFromName and the log turn indices
// into names.
constexpr const char* kCallNames[kCallKinds] = {
    "getNumberOfDevices", "getListOfDevices", "saveDeviceName",          "saveLightLed",
    "selfTest",           "assignDeviceID",   "assignBroadcastDeviceID", "updateFirmware",
    "checkUpdateProgress"};
// The log keeps the newest 4096 lines; a 4097th line drops the oldest, so log indices shift once
// the log is full.
constexpr std::size_t kLogLimit = 4096;
// While the bus comes from a file, a long wait looks at the file this often, so a user can
// press a button by editing the file.
constexpr int64_t kFileWatchMs = 100;

// Quotes text for the log. A quote or backslash gets a backslash in front, and control bytes and
// 0x7f become \xNN, so a tab gives \x09. Bytes above 0x7f pass unchanged.
std::string quoted(const char* text, std::size_t length) {
  std::string out = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += format("\\x%02x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A null pointer is written without quotes, so it cannot be mistaken for the string "null".
std::string quoted(const char* text) {
  return text == nullptr ? "null" : quoted(text, std::strlen(text));
}

std::string deviceArg(const CANDeviceInterface1::DeviceDescriptor* device) {
  if (device == nullptr) {
    return "device=null";
  }
  // The name is read within its field, so a name with no zero byte still logs.
  std::string name = descriptorName(*device);
  return "device=" + quoted(name.data(), name.size());
}

// FNV-1a over the image: the log shows which bytes arrived, and reading them all lets the
// sanitizers catch a caller whose buffer is shorter than the size it passes.
uint32_t imageHash(const unsigned char* image, unsigned int size) {
  uint32_t h = 2166136261u;
  for (unsigned int i = 0; i < size; ++i) {
    h = (h ^ image[i]) * 16777619u;
  }
  return h;
}

// steady_clock is used, so changes to the system time never move the real clock back.
int64_t realNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Returns the full length, not the copied one, so a caller can see the text was cut and retry with
// a bigger buffer. For example, a 10-byte entry with size 4 copies 3 bytes and returns 10.
int copyOut(const std::string& text, char* buffer, int size) {
  copyText(text, buffer, size);
  return static_cast<int>(text.size());
}

}  // namespace

// Matches exactly, with case. A null or unknown name gives nullopt, which the control functions
// turn into ZULCAN_SIM_E_INVALID.
std::optional<Call> callFromName(const char* name) {
  if (name != nullptr) {
    for (int i = 0; i < kCallKinds; ++i) {
      if (std::strcmp(name, kCallNames[i]) == 0) {
        return static_cast<Call>(i);
      }
    }
  }
  return std::nullopt;
}

Simulator& Simulator::instance() {
  // Never destroyed: a host thread may still be inside a call while the process exits.
  static Simulator* simulator = new Simulator;
  return *simulator;
}

// All calls start logged; the bus then comes from ZULCAN_SIM_BUS or the built-in set.
Simulator::Simulator() {
  logged_.fill(true);
  loadFromEnvironment();
}

// A non-empty ZULCAN_SIM_BUS names a bus file, which is then watched for edits; otherwise any file
// is dropped and the built-in bus is used. reset calls this too, so a reset returns to the
// environment's choice.
void Simulator::loadFromEnvironment() {
  const char* path = std::getenv("ZULCAN_SIM_BUS");
  if (path != nullptr && *path != '\0') {
    file_ = std::make_unique<BusFile>(path);
    setBus(file_->load(diagnostics_));
  } else {
    file_.reset();
    setBus(builtInBus());
  }
}

// Every bus replacement wakes the waiters, so a button pressed in a reloaded file is seen at once.
void Simulator::setBus(BusState bus) {
  bus_ = std::move(bus);
  changed_.notify_all();
}

// ---- call frames -------------------------------------------------------------------------

Simulator::Lock Simulator::enter(Call call, std::string logLine) {
  // The lock taken here is returned to the call. The whole call, from log line to leave, runs
  // under mutex_, except while it waits on changed_.
  Lock lock(mutex_);
  int index = static_cast<int>(call);
  // Counted before the gate, so waitForCalls sees a call that is still held at entry.
  ++calls_[index];
  if (logged_[index]) {
    log_.push_back(std::string(kCallNames[index]) + "(" + logLine + ")");
    if (log_.size() > kLogLimit) {
      log_.pop_front();
    }
  }
  changed_.notify_all();
  passGate(lock, call, ZULCAN_SIM_GATE_ENTRY);
  // The bus file is checked after the entry gate, so edits made while a call was held apply to
  // that call.
  refresh();
  return lock;
}

void Simulator::leave(Lock& lock, Call call) {
  passGate(lock, call, ZULCAN_SIM_GATE_EXIT);
}

// Holds the call while its gate is closed. held lets waitAtGate see the call, and the notify
// before the wait wakes such a waiter.
void Simulator::passGate(Lock& lock, Call call, int where) {
  Gate& gate = gates_[static_cast<int>(call)][where];
  if (!gate.closed) {
    return;
  }
  // Opening releases every call held at that moment, even if the test closes the gate again
  // before the call wakes up.
  const uint64_t openings = gate.openings;
  ++gate.held;
  changed_.notify_all();
  // For example, with the gate closed at openings 2, a test opens it (openings 3) and closes it
  // again before this thread runs; the predicate still sees 3 != 2, and the call passes.
  changed_.wait(lock, [&] { return !gate.closed || gate.openings != openings; });
  --gate.held;
}

void Simulator::refresh() {
  // Reloads only while the bus comes from a file and changed() is true. An unreadable file gives
  // an empty bus until it can be read again.
  if (file_ && file_->changed()) {
    setBus(file_->load(diagnostics_));
  }
}

// ---- helpers -----------------------------------------------------------------------------

SimDevice* Simulator::findPresent(const std::string& name) {
  // Returns the first present device with that exact name. Devices that are not present cannot be
  // found, so calls to them get ZULCAN_SIM_E_NO_DEVICE.
  for (SimDevice& d : bus_.devices) {
    if (d.present && d.name == name) {
      return &d;
    }
  }
  return nullptr;
}

SimDevice* Simulator::firstPressed() {
  // A device counts as pressed through its ButtonPressed flag or a queued press for its name; when
  // several are pressed, bus order decides.
  for (SimDevice& d : bus_.devices) {
    if (d.present && (d.buttonPressed ||
                      std::find(presses_.begin(), presses_.end(), d.name) != presses_.end())) {
      return &d;
    }
  }
  return nullptr;
}

// An injection for this device wins over one for any device; with neither, the result is nullopt.
std::optional<int> Simulator::injected(Call call, const std::string& device) const {
  auto it = deviceInjections_.find({static_cast<int>(call), device});
  if (it != deviceInjections_.end()) {
    return it->second;
  }
  auto any = anyInjections_.find(static_cast<int>(call));
  if (any != anyInjections_.end()) {
    return any->second;
  }
  return std::nullopt;
}

int Simulator::resultFor(Call call, const std::string& device, int busValue) const {
  return injected(call, device).value_or(busValue);
}

// Exactly one of name, id and led is given, tried in that order. With a bus file the value is
// written first, and memory changes only if the save worked, so the bus never shows a change the
// file lacks.
int Simulator::change(SimDevice& device, const std::string* name, const uint32_t* id,
                      const bool* led) {
  if (file_) {
    int rc = name ? file_->writeName(device.section, *name, diagnostics_)
             : id ? file_->writeId(device.section, *id, diagnostics_)
                  : file_->writeLed(device.section, *led, diagnostics_);
    if (rc != 0) {
      return rc;
    }
  }
  if (name) {
    device.name = *name;
  } else if (id) {
    device.id = *id;
  } else {
    device.led = *led;
  }
  changed_.notify_all();
  return 0;
}

int64_t Simulator::now() const {
  // Manual time starts at 0 and moves only through advanceClock.
  return manualClock_ ? manualNow_ : realNowMs();
}

// Waits under the lock until ready() holds, the deadline passes or a reset happens. Each round
// reloads a changed bus file before ready() is checked. Cancellation is checked first, so a reset
// always wins.
template <class Ready>
Simulator::WaitEnd Simulator::waitUntil(Lock& lock, int64_t deadline, Ready ready) {
  const uint64_t generation = generation_;
  for (;;) {
    if (generation_ != generation) {
      return WaitEnd::kCancelled;
    }
    refresh();
    if (ready()) {
      return WaitEnd::kReady;
    }
    int64_t t = now();
    if (t >= deadline) {
      return WaitEnd::kDeadline;
    }
    // With the manual clock, only a notify (from advanceClock, pressButton or a bus change) wakes
    // the loop. With real time the wait is at most kFileWatchMs while a file is in use, so file
    // edits are seen within 100 ms.
    if (manualClock_) {
      changed_.wait(lock);
    } else {
      int64_t step = file_ ? std::min(deadline - t, kFileWatchMs) : deadline - t;
      changed_.wait_for(lock, std::chrono::milliseconds(step));
    }
  }
}

template <class Done>
int Simulator::waitReal(Lock& lock, int timeoutMs, Done done) {
  // A negative timeout counts as 0, so the predicate is checked once.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  return changed_.wait_until(lock, deadline, done) ? 1 : 0;
}

int Simulator::progressOf(const Update& update, int64_t at) const {
  // A duration of 0 or less reports 100 at once.
  if (update.duration <= 0) {
    return 100;
  }
  // Progress is linear: start 1000, duration 4000 and at 3000 give 50. Values before the start or
  // after the end are clamped to 0..100.
  int64_t p = (at - update.start) * 100 / update.duration;
  return static_cast<int>(std::clamp<int64_t>(p, 0, 100));
}

// ---- the nine device functions -----------------------------------------------------------

int Simulator::getNumberOfDevices() {
  Lock lock = enter(Call::kGetNumberOfDevices, "");
  int count = static_cast<int>(
      std::count_if(bus_.devices.begin(), bus_.devices.end(), [](auto& d) { return d.present; }));
  // The device name is empty here, so only an injection for any device, or one registered under
  // the name "", replaces the count.
  int rc = resultFor(Call::kGetNumberOfDevices, "", count);
  leave(lock, Call::kGetNumberOfDevices);
  return rc;
}

int Simulator::getListOfDevices(Descriptor* devices, int capacity) {
  Lock lock = enter(Call::kGetListOfDevices,
                    format("%scapacity=%d", devices ? "" : "devices=null, ", capacity));
  int rc = 0;
  std::optional<int> forced = injected(Call::kGetListOfDevices, "");
  // A positive capacity needs a buffer. A capacity of 0 or less with a null buffer fills nothing
  // and returns 0, or an injected value.
  if (capacity > 0 && devices == nullptr) {
    rc = ZULCAN_SIM_E_INVALID;
  } else if (forced ? *forced < 0 : bus_.listResult < 0) {
    rc = forced ? *forced : bus_.listResult;
  } else {
    // Fills present devices in bus order, at most capacity of them: four present with capacity 2
    // fill two and return 2. A non-negative injection replaces that count, but the descriptors are
    // still filled.
    int filled = 0;
    for (const SimDevice& d : bus_.devices) {
      if (filled >= capacity) {
        break;
      }
      if (d.present) {
        fillDescriptor(d, &devices[filled++]);
      }
    }
    rc = forced ? *forced : filled;
  }
  leave(lock, Call::kGetListOfDevices);
  // Counted after leave, so a call held at the exit gate is not yet a poll.
  ++polls_;
  changed_.notify_all();
  return rc;
}

int Simulator::saveDeviceName(const Descriptor* device, const char* name) {
  Lock lock = enter(Call::kSaveDeviceName, deviceArg(device) + ", name=" + quoted(name));
  int rc = 0;
  if (device == nullptr || name == nullptr) {
    rc = ZULCAN_SIM_E_INVALID;
  } else if (SimDevice* d = findPresent(descriptorName(*device)); d == nullptr) {
    rc = ZULCAN_SIM_E_NO_DEVICE;
  } else {
    // Cut exactly as the caller cuts its own copy (63 bytes, never inside a character), so
    // the next poll reports the name it expects. Blanks at either end would not survive the
    // bus file, so they are refused.
    std::string stored = cutToWholeCharacters(name, kMaxNameBytes);
    // An empty name, or one like " Pump" or "Pump ", is refused before any injected result is
    // consulted.
    if (stored.empty() || stored.front() == ' ' || stored.back() == ' ') {
      rc = ZULCAN_SIM_E_INVALID;
    } else if ((rc = resultFor(Call::kSaveDeviceName, d->name, d->renameResult)) == 0) {
      rc = change(*d, &stored, nullptr, nullptr);
    }
  }
  leave(lock, Call::kSaveDeviceName);
  return rc;
}

int Simulator::saveLightLed(const Descriptor* device, bool on) {
  Lock lock = enter(Call::kSaveLightLed, deviceArg(device) + format(", on=%d", on ? 1 : 0));
  int rc = 0;
  if (device == nullptr) {
    rc = ZULCAN_SIM_E_INVALID;
  } else if (SimDevice* d = findPresent(descriptorName(*device)); d == nullptr) {
    rc = ZULCAN_SIM_E_NO_DEVICE;
  } else if ((rc = resultFor(Call::kSaveLightLed, d->name, d->ledResult)) == 0) {
    rc = change(*d, nullptr, nullptr, &on);
  }
  leave(lock, Call::kSaveLightLed);
  return rc;
}

int Simulator::selfTest(const Descriptor* device, char* report, int size) {
  Lock lock = enter(Call::kSelfTest, deviceArg(device) + format(", size=%d", size));
  int rc = 0;
  // A null report is accepted with a size of 0 or less, and then nothing is copied.
  if (device == nullptr || (report == nullptr && size > 0)) {
    rc = ZULCAN_SIM_E_INVALID;
  } else if (SimDevice* d = findPresent(descriptorName(*device)); d == nullptr) {
    // The "does not answer" text is written even though the device is missing.
    copyText("Device " + descriptorName(*device) + " does not answer", report, size);
    rc = ZULCAN_SIM_E_NO_DEVICE;
  } else {
    copyText(d->selfTestReport, report, size);
    rc = resultFor(Call::kSelfTest, d->name, d->selfTestResult);
  }
  leave(lock, Call::kSelfTest);
  return rc;
}

int Simulator::assignDeviceID(const Descriptor* device, unsigned int id) {
  Lock lock = enter(Call::kAssignDeviceID, deviceArg(device) + format(", id=%u", id));
  int rc = 0;
  // IDs above kMaxDeviceId are refused before the device lookup.
  if (device == nullptr || id > kMaxDeviceId) {
    rc = ZULCAN_SIM_E_INVALID;
  } else if (SimDevice* d = findPresent(descriptorName(*device)); d == nullptr) {
    rc = ZULCAN_SIM_E_NO_DEVICE;
  } else if ((rc = resultFor(Call::kAssignDeviceID, d->name, d->assignResult)) == 0) {
    uint32_t newId = id;
    rc = change(*d, nullptr, &newId, nullptr);
  }
  leave(lock, Call::kAssignDeviceID);
  return rc;
}

int Simulator::assignBroadcastDeviceID(unsigned int id) {
  Lock lock = enter(Call::kAssignBroadcastDeviceID, format("id=%u", id));
  int rc = 0;
  if (id > kMaxDeviceId) {
    rc = ZULCAN_SIM_E_INVALID;
  } else {
    // The test override comes first, then the bus's ButtonWaitMs. The wait is measured on the
    // current clock, manual or real.
    int64_t wait = buttonWaitOverride_ >= 0 ? buttonWaitOverride_ : bus_.buttonWaitMs;
    switch (waitUntil(lock, now() + wait, [this] { return firstPressed() != nullptr; })) {
      case WaitEnd::kCancelled:
        rc = ZULCAN_SIM_E_CANCELLED;
        break;
      case WaitEnd::kDeadline:
        rc = ZULCAN_SIM_E_TIMEOUT;
        break;
      case WaitEnd::kReady: {
        // Called again under the same lock that ready() just checked, so it returns the same
        // non-null device.
        SimDevice* d = firstPressed();
        // A queued press is used up. A ButtonPressed flag from the bus stays, so that device takes
        // every later broadcast too.
        auto press = std::find(presses_.begin(), presses_.end(), d->name);
        if (press != presses_.end()) {
          presses_.erase(press);
        }
        if ((rc = resultFor(Call::kAssignBroadcastDeviceID, d->name, d->assignResult)) == 0) {
          uint32_t newId = id;
          rc = change(*d, nullptr, &newId, nullptr);
        }
        break;
      }
    }
  }
  leave(lock, Call::kAssignBroadcastDeviceID);
  return rc;
}

int Simulator::updateFirmware(const Descriptor* device, const unsigned char* image,
                              unsigned int imageSize, char* text, int size) {
  std::string args = deviceArg(device) + format(", size=%u", imageSize);
  // Hashing reads all imageSize bytes of the image.
  args += image ? format(", image=%08x", imageHash(image, imageSize)) : ", image=null";
  Lock lock = enter(Call::kUpdateFirmware, args + format(", textSize=%d", size));
  int rc = 0;
  // The lookup runs before validation, so name is ready for messages; a null device skips it.
  std::string name = device ? descriptorName(*device) : std::string();
  SimDevice* d = device ? findPresent(name) : nullptr;
  if (device == nullptr || (image == nullptr && imageSize > 0) || (text == nullptr && size > 0)) {
    rc = ZULCAN_SIM_E_INVALID;
  } else if (d == nullptr) {
    copyText("Device " + name + " does not answer", text, size);
    rc = ZULCAN_SIM_E_NO_DEVICE;
  } else if (updates_[name].running) {
    copyText("A firmware update of " + name + " is already running", text, size);
    rc = ZULCAN_SIM_E_BUSY;
  } else {
    int result = resultFor(Call::kUpdateFirmware, name, d->firmwareResult);
    std::string failure = d->firmwareText.empty()
                              ? format("Firmware update failed (error %d)", result)
                              : d->firmwareText;
    Update& update = updates_[name];
    // The token ties this run to its updates_ entry. If a reset clears the map and a new run
    // starts during the wait, this call does not overwrite the new entry.
    uint64_t token = nextUpdateToken_++;
    update =
        Update{token, now(), firmwareOverride_ >= 0 ? firmwareOverride_ : d->firmwareMs, true, 0};
    // A failing transfer breaks off half-way, as a device that rejects an image would.
    int64_t end = update.start + (result == 0 ? update.duration : update.duration / 2);
    // Only a reset ends this wait early. The call blocks for the whole transfer time, while
    // checkUpdateProgress from other threads reports progress.
    WaitEnd how = waitUntil(lock, end, [] { return false; });
    rc = how == WaitEnd::kCancelled ? ZULCAN_SIM_E_CANCELLED : result;
    auto it = updates_.find(name);
    if (it != updates_.end() && it->second.token == token) {
      it->second.running = false;
      // For example, a failing 4000 ms update ends at start + 2000 with final progress 50; a
      // cancel at 1000 ms gives 25.
      it->second.finalProgress = rc == 0 ? 100 : progressOf(it->second, std::min(now(), end));
    }
    // Text is written only on failure; a successful update leaves the caller's buffer untouched.
    if (rc != 0) {
      copyText(how == WaitEnd::kCancelled ? std::string("Firmware update cancelled") : failure,
               text, size);
    }
  }
  leave(lock, Call::kUpdateFirmware);
  return rc;
}

int Simulator::checkUpdateProgress(const Descriptor* device, int* progress) {
  Lock lock = enter(Call::kCheckUpdateProgress, deviceArg(device));
  int rc = 0;
  if (device == nullptr || progress == nullptr) {
    rc = ZULCAN_SIM_E_INVALID;
  } else {
    std::string name = descriptorName(*device);
    auto it = updates_.find(name);
    // A device that was never updated, or was not updated since a reset, reports 0. A missing
    // device is not an error here.
    if (it == updates_.end()) {
      *progress = 0;
    } else {
      *progress = it->second.running ? progressOf(it->second, now()) : it->second.finalProgress;
    }
    rc = resultFor(Call::kCheckUpdateProgress, name, 0);
  }
  leave(lock, Call::kCheckUpdateProgress);
  return rc;
}

// ---- control -----------------------------------------------------------------------------

int Simulator::reset() {
  Lock lock(mutex_);
  // Raising generation_ cancels every waitUntil in progress.
  ++generation_;
  for (auto& call : gates_) {
    for (Gate& gate : call) {
      if (gate.closed) {
        gate.closed = false;  // held calls count themselves out as they leave
        ++gate.openings;
      }
    }
  }
  log_.clear();
  logged_.fill(true);
  calls_.fill(0);
  polls_ = 0;
  deviceInjections_.clear();
  anyInjections_.clear();
  presses_.clear();
  buttonWaitOverride_ = -1;
  firmwareOverride_ = -1;
  manualClock_ = false;
  manualNow_ = 0;
  updates_.clear();
  diagnostics_.clear();
  // Rereads ZULCAN_SIM_BUS and replaces the bus, so in-memory changes to a text or built-in bus
  // are dropped.
  loadFromEnvironment();
  changed_.notify_all();
  return 0;
}

int Simulator::useBuiltInBus() {
  Lock lock(mutex_);
  file_.reset();
  setBus(builtInBus());
  return 0;
}

int Simulator::loadBusText(const std::string& text) {
  Lock lock(mutex_);
  // A text bus has no file behind it, so later changes stay in memory.
  file_.reset();
  BusState bus;
  // On a parse failure the empty bus from readBusText is still installed, and the negative code is
  // returned.
  int rc = readBusText(text, "bus text", diagnostics_, &bus, nullptr);
  setBus(std::move(bus));
  return rc;
}

int Simulator::loadBusFile(const std::string& path) {
  Lock lock(mutex_);
  // Returns 0 even when the file cannot be read; the problem appears in diagnostics and as an
  // empty bus.
  file_ = std::make_unique<BusFile>(path);
  setBus(file_->load(diagnostics_));
  return 0;
}

void Simulator::injectResult(Call call, const char* device, int result) {
  Lock lock(mutex_);
  if (device == nullptr) {
    anyInjections_[static_cast<int>(call)] = result;
  } else {
    deviceInjections_[{static_cast<int>(call), device}] = result;
  }
}

void Simulator::clearInjections() {
  Lock lock(mutex_);
  deviceInjections_.clear();
  anyInjections_.clear();
}

void Simulator::pressButton(const std::string& device) {
  Lock lock(mutex_);
  presses_.push_back(device);
  changed_.notify_all();
}

int Simulator::logCount() {
  Lock lock(mutex_);
  return static_cast<int>(log_.size());
}

int Simulator::logEntry(int index, char* buffer, int size) {
  Lock lock(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= log_.size()) {
    return -1;
  }
  return copyOut(log_[static_cast<std::size_t>(index)], buffer, size);
}

void Simulator::setLogged(Call call, bool on) {
  Lock lock(mutex_);
  logged_[static_cast<int>(call)] = on;
}

void Simulator::clearLog() {
  Lock lock(mutex_);
  log_.clear();
}

int Simulator::callCount(Call call) {
  Lock lock(mutex_);
  return calls_[static_cast<int>(call)];
}

int Simulator::waitForCalls(Call call, int count, int timeoutMs) {
  Lock lock(mutex_);
  return waitReal(lock, timeoutMs, [&] { return calls_[static_cast<int>(call)] >= count; });
}

int Simulator::pollCount() {
  Lock lock(mutex_);
  return polls_;
}

int Simulator::waitForPolls(int count, int timeoutMs) {
  Lock lock(mutex_);
  return waitReal(lock, timeoutMs, [&] { return polls_ >= count; });
}

void Simulator::setGate(Call call, int where, bool closed) {
  Lock lock(mutex_);
  Gate& gate = gates_[static_cast<int>(call)][where];
  if (gate.closed && !closed) {
    ++gate.openings;
  }
  gate.closed = closed;
  changed_.notify_all();
}

int Simulator::waitAtGate(Call call, int where, int count, int timeoutMs) {
  Lock lock(mutex_);
  const Gate& gate = gates_[static_cast<int>(call)][where];
  return waitReal(lock, timeoutMs, [&] { return gate.held >= count; });
}

void Simulator::setButtonWaitMs(int ms) {
  Lock lock(mutex_);
  // Any negative ms removes the override.
  buttonWaitOverride_ = ms < 0 ? -1 : ms;
  changed_.notify_all();
}

void Simulator::setFirmwareMs(int ms) {
  Lock lock(mutex_);
  // No notify is needed: a running update keeps the duration it started with, and the override
  // applies from the next update on.
  firmwareOverride_ = ms < 0 ? -1 : ms;
}

void Simulator::useManualClock(bool on) {
  Lock lock(mutex_);
  manualClock_ = on;
  changed_.notify_all();
}

void Simulator::advanceClock(int ms) {
  Lock lock(mutex_);
  // The notify lets waits on the manual clock recheck their deadlines.
  manualNow_ += std::max(0, ms);
  changed_.notify_all();
}

int Simulator::diagnosticCount() {
  Lock lock(mutex_);
  return static_cast<int>(diagnostics_.reported().size());
}

int Simulator::diagnostic(int index, char* buffer, int size) {
  Lock lock(mutex_);
  const auto& all = diagnostics_.reported();
  if (index < 0 || static_cast<std::size_t>(index) >= all.size()) {
    return -1;
  }
  return copyOut(all[static_cast<std::size_t>(index)], buffer, size);
}

}  // namespace zulcan::sim
