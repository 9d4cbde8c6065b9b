// Shared helpers of the simulator tests: a fixture that starts every test from the built-in
// bus, a poll that returns the records as the plug-in would see them, and the call log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canbus/zulcan_sim_control.h"
#include "expert/CANDeviceInterface1.h"

namespace zulcan::sim::test {

using Descriptor = CANDeviceInterface1::DeviceDescriptor;

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// getNumberOfDevices, then getListOfDevices with that capacity; fails the test on an error.
std::vector<Descriptor> poll();
// The record of the device named `name` in a fresh poll (a record of zeroes when absent).
Descriptor device(const std::string& name);
std::vector<std::string> names(const std::vector<Descriptor>& records);
uint32_t deviceId(const Descriptor& d);
std::vector<std::string> logLines();
std::vector<std::string> diagnostics();
bool anyContains(const std::vector<std::string>& lines, const std::string& part);

// A fresh directory under the test's temporary directory, removed with its files at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

}  // namespace zulcan::sim::test
