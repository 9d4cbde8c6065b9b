// The simulator behind the CAN device functions and the control API.
//
// One process-wide instance holds the bus, the call log, injections, gates and counters under
// one mutex. Every waiting point (gates, the button wait, a firmware transfer, the control
// API's waits) waits on one condition variable that releases the mutex, so other calls go on
// meanwhile; every state change wakes all waiters, which then check what they wait for.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "canbus/bus_file.h"
#include "canbus/bus_model.h"
#include "canbus/diagnostics.h"
#include "expert/CANDeviceInterface1.h"

namespace zulcan::sim {

enum class Call : int {
  kGetNumberOfDevices,
  kGetListOfDevices,
  kSaveDeviceName,
  kSaveLightLed,
  kSelfTest,
  kAssignDeviceID,
  kAssignBroadcastDeviceID,
  kUpdateFirmware,
  kCheckUpdateProgress,
};
constexpr int kCallKinds = 9;

// Looks a call up by its CANDeviceInterface1 name.
std::optional<Call> callFromName(const char* name);

class Simulator {
 public:
  using Descriptor = CANDeviceInterface1::DeviceDescriptor;

  static Simulator& instance();

  int getNumberOfDevices();
  int getListOfDevices(Descriptor* devices, int capacity);
  int saveDeviceName(const Descriptor* device, const char* name);
  int saveLightLed(const Descriptor* device, bool on);
  int selfTest(const Descriptor* device, char* report, int size);
  int assignDeviceID(const Descriptor* device, unsigned int id);
  int assignBroadcastDeviceID(unsigned int id);
  int updateFirmware(const Descriptor* device, const unsigned char* image, unsigned int imageSize,
                     char* text, int size);
  int checkUpdateProgress(const Descriptor* device, int* progress);

  int reset();
  int useBuiltInBus();
  int loadBusText(const std::string& text);
  int loadBusFile(const std::string& path);
  void injectResult(Call call, const char* device, int result);
  void clearInjections();
  void pressButton(const std::string& device);
  int logCount();
  int logEntry(int index, char* buffer, int size);
  void clearLog();
  void setLogged(Call call, bool on);
  int callCount(Call call);
  int waitForCalls(Call call, int count, int timeoutMs);
  int pollCount();
  int waitForPolls(int count, int timeoutMs);
  void setGate(Call call, int where, bool closed);
  int waitAtGate(Call call, int where, int count, int timeoutMs);
  void setButtonWaitMs(int ms);
  void setFirmwareMs(int ms);
  void useManualClock(bool on);
  void advanceClock(int ms);
  int diagnosticCount();
  int diagnostic(int index, char* buffer, int size);

 private:
  using Lock = std::unique_lock<std::mutex>;
  enum class WaitEnd { kReady, kDeadline, kCancelled };

  struct Gate {
    bool closed = false;
    int held = 0;
    uint64_t openings = 0;
  };
  struct Update {
    uint64_t token = 0;
    int64_t start = 0;
    int64_t duration = 0;
    bool running = false;
    int finalProgress = 0;
  };

  Simulator();

  // A call's frame: log it, wait at its entry gate, bring the bus up to date with its file.
  Lock enter(Call call, std::string logLine);
  // After the call has done its work: wait at its exit gate.
  void leave(Lock& lock, Call call);
  void passGate(Lock& lock, Call call, int where);
  void refresh();
  void loadFromEnvironment();
  void setBus(BusState bus);

  SimDevice* findPresent(const std::string& name);
  SimDevice* firstPressed();
  int resultFor(Call call, const std::string& device, int busValue) const;
  std::optional<int> injected(Call call, const std::string& device) const;
  // Makes a change to a device in memory and, for a bus file, on disk first.
  int change(SimDevice& device, const std::string* name, const uint32_t* id, const bool* led);

  int64_t now() const;
  template <class Ready>
  WaitEnd waitUntil(Lock& lock, int64_t deadline, Ready ready);
  template <class Done>
  int waitReal(Lock& lock, int timeoutMs, Done done);
  int progressOf(const Update& update, int64_t at) const;

  std::mutex mutex_;
  std::condition_variable changed_;

  BusState bus_;
  std::unique_ptr<BusFile> file_;  // set while the bus comes from a file
  Diagnostics diagnostics_;

  uint64_t generation_ = 0;  // bumped by reset: waiting calls end
  std::deque<std::string> log_;
  std::array<bool, kCallKinds> logged_{};  // filled with true by the constructor
  std::array<int, kCallKinds> calls_{};
  int polls_ = 0;
  std::array<std::array<Gate, 2>, kCallKinds> gates_{};
  std::map<std::pair<int, std::string>, int> deviceInjections_;
  std::map<int, int> anyInjections_;
  std::vector<std::string> presses_;
  int buttonWaitOverride_ = -1;
  int firmwareOverride_ = -1;
  bool manualClock_ = false;
  int64_t manualNow_ = 0;
  std::map<std::string, Update> updates_;
  uint64_t nextUpdateToken_ = 1;
};

}  // namespace zulcan::sim
