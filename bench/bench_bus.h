// An expert on a simulated bus of N devices, for the benchmarks and the instruction-budget
// driver.
//
// Every device has all five texts set and one shared type whose configuration section sets
// every key (so a device bag carries the most properties an item can have: 27). The refresh
// loop runs without pause. park() stops the refresh thread at the start of its next pass,
// outside registryMutex, so host operations measured meanwhile never meet the loop. The
// collector and the gate are the tests' own (expert/tests/host_objects.h).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "canbus/zulcan_sim_control.h"
#include "com/interfaces.h"
#include "expert/entry.h"
#include "expert/tests/host_objects.h"

namespace zulbench {

inline constexpr int kWaitMs = 60000;
inline constexpr char kDeviceType[] = "QM-Drive 400";

// Name of device i (1-based), as the bus reports it.
inline std::string deviceName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Conveyor Drive %02d", i);
  return name;
}

inline std::wstring wideDeviceName(int i) {
  const std::string narrow = deviceName(i);
  return std::wstring(narrow.begin(), narrow.end());
}

inline std::string busText(int devices) {
  std::string text = "[Bus]\nListResult = 0\n";
  for (int i = 1; i <= devices; ++i) {
    text += "[Device" + std::to_string(i) + "]\nName = " + deviceName(i) +
            "\nType = " + kDeviceType + "\nID = " + std::to_string(i % 64) +
            "\nInfo0 = Serial 40-118-04" + std::to_string(10 + i) +
            "\nInfo1 = Firmware 2.4.1\nInfo2 = Hardware rev. C\nInfo3 = Bootloader 1.3.0"
            "\nInfo4 = Rated 4.0 kW\nLed = True\n";
  }
  return text;
}

// The device types' sections; the Global section with the poll interval goes in front.
inline constexpr char kDeviceTypes[] =
    "[QM-IO 16]\nVendorName=Quellmark\nAssignDeviceIDBroadcast=True\n"
    "[QM-Drive 400]\nVendorName=Quellmark Antriebstechnik\nMinDeviceID=1\nMaxDeviceID=63\n"
    "AssignDeviceIDBroadcast=False\nDriverSupportRenameAlias=True\nSupportSelfTest=True\n"
    "FirmwareSupportUpdate=True\nFirmwareFilePattern=qm-drive-400-*.bin\n";

class BusExpert {
 public:
  // intervalSeconds: the configured poll interval. With 0 the refresh loop polls without pause
  // and the constructor returns after two polls; otherwise after the first one, when the
  // refresh thread has begun its wait.
  explicit BusExpert(int devices, int intervalSeconds = 0) {
    char pattern[] = "/tmp/zulcan-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
    configPath_ = dir_ + "/can_devices.ini";
    FILE* f = std::fopen(configPath_.c_str(), "w");
    if (f == nullptr) {
      throw std::runtime_error("cannot write the configuration");
    }
    std::fprintf(f, "[Global]\nSecondsBetweenUpdates=%d\n%s", intervalSeconds, kDeviceTypes);
    std::fclose(f);

    zulcanSimReset();
    // The loop polls without pause: keep it from pushing everything out of the call log.
    zulcanSimSetLogged("getNumberOfDevices", 0);
    zulcanSimSetLogged("getListOfDevices", 0);
    if (zulcanSimLoadBusText(busText(devices).c_str()) != 0) {
      throw std::runtime_error("bus text refused");
    }
    zulcan::setConfigurationPath(configPath_.c_str());
    const int polls = zulcanSimPollCount();
    if (createSysApiExpert(&expert_) != S_OK) {
      throw std::runtime_error("createSysApiExpert failed");
    }
    // Two finished polls after the start: the first merge (which appends every device) is
    // over, so every later pass merges known devices only. With an interval the second poll
    // is that far away: one is enough there.
    waitForPolls(polls + (intervalSeconds == 0 ? 2 : 1));
  }

  ~BusExpert() {
    gate_.unpark();
    expert_->Release();  // stops and joins the refresh thread
    zulcanSimReset();
    zulcan::setConfigurationPath(nullptr);
    std::remove(configPath_.c_str());
    rmdir(dir_.c_str());
  }

  BusExpert(const BusExpert&) = delete;
  BusExpert& operator=(const BusExpert&) = delete;

  IvzSysExpert2* expert() const { return expert_; }

  // Holds the refresh thread at the start of its next pass, outside registryMutex.
  void park() {
    if (!gate_.park()) {
      throw std::runtime_error("the refresh thread did not reach the gate");
    }
  }

  static void waitForPolls(int count) {
    if (zulcanSimWaitForPolls(count, kWaitMs) != 1) {
      throw std::runtime_error("the refresh thread stopped polling");
    }
  }

 private:
  std::string dir_;
  std::string configPath_;
  IvzSysExpert2* expert_ = nullptr;
  experttest::RefreshGate gate_{kWaitMs};
};

}  // namespace zulbench
