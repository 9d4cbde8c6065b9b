// The nine CAN device functions: each hands its call to the simulator and never lets an
// exception reach the caller, which is C++ but not prepared for one.
#include <new>

#include "canbus/simulator.h"
#include "canbus/zulcan_sim_control.h"
#include "expert/CANDeviceInterface1.h"

namespace CANDeviceInterface1 {

namespace {

using zulcan::sim::Simulator;

// Returned when an allocation fails inside a call; readBusText uses the same -12 for its
// out-of-memory report.
constexpr int kOutOfMemory = -12;

// Runs one call against the single Simulator and turns any exception into a return code: bad_alloc
// into kOutOfMemory, anything else into ZULCAN_SIM_E_IO. The catch-all means nothing leaves, as
// noexcept requires.
template <class Body>
int guarded(Body body) noexcept {
  try {
    // instance() is called inside the try, so a failure while creating the simulator on first use
    // is caught too.
    return body(Simulator::instance());
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return ZULCAN_SIM_E_IO;
  }
}

}  // namespace

int getNumberOfDevices() {
  return guarded([](Simulator& s) { return s.getNumberOfDevices(); });
}

// The lambda captures the arguments by reference; it runs before guarded returns, so they stay
// valid.
int getListOfDevices(DeviceDescriptor* devices, int capacity) {
  return guarded([&](Simulator& s) { return s.getListOfDevices(devices, capacity); });
}

int saveDeviceName(const DeviceDescriptor* device, const char* name) {
  return guarded([&](Simulator& s) { return s.saveDeviceName(device, name); });
}

int saveLightLed(const DeviceDescriptor* device, bool on) {
  return guarded([&](Simulator& s) { return s.saveLightLed(device, on); });
}

int selfTest(const DeviceDescriptor* device, char* report, int size) {
  return guarded([&](Simulator& s) { return s.selfTest(device, report, size); });
}

int assignDeviceID(const DeviceDescriptor* device, unsigned int id) {
  return guarded([&](Simulator& s) { return s.assignDeviceID(device, id); });
}

int assignBroadcastDeviceID(unsigned int id) {
  return guarded([&](Simulator& s) { return s.assignBroadcastDeviceID(id); });
}

int updateFirmware(const DeviceDescriptor* device, const unsigned char* image,
                   unsigned int imageSize, char* text, int size) {
  return guarded(
      [&](Simulator& s) { return s.updateFirmware(device, image, imageSize, text, size); });
}

int checkUpdateProgress(const DeviceDescriptor* device, int* progress) {
  return guarded([&](Simulator& s) { return s.checkUpdateProgress(device, progress); });
}

}  // namespace CANDeviceInterface1
