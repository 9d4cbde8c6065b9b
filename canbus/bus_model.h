// The simulated bus as the simulator holds it in memory, and the conversion of one device to the
// 472-byte record the CAN device functions hand out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "expert/CANDeviceInterface1.h"

namespace zulcan::sim {

// Longest name a descriptor can carry: 63 bytes and the terminating zero.
constexpr std::size_t kMaxNameBytes = CANDeviceInterface1::kTextFieldSize - 1;
constexpr uint32_t kMaxDeviceId = 63;

struct SimDevice {
  std::string section;  // bus file section that describes the device; empty when built in
  std::string name;     // at most kMaxNameBytes
  std::string type;
  uint32_t id = 0;
  std::array<std::string, 5> info;
  bool led = false;
  bool present = true;
  bool buttonPressed = false;
  int32_t selfTestResult = 0;
  std::string selfTestReport;
  int32_t firmwareResult = 0;
  std::string firmwareText;
  int32_t firmwareMs = 2000;
  int32_t renameResult = 0;
  int32_t ledResult = 0;
  int32_t assignResult = 0;
};

struct BusState {
  int32_t listResult = 0;
  int32_t buttonWaitMs = 5000;
  std::vector<SimDevice> devices;  // bus order
};

// The bus a user sees without a bus file: four devices of a small lifting installation.
BusState builtInBus();

// Fills the whole record: zeroes, then ID, texts cut to 63 bytes, LED.
void fillDescriptor(const SimDevice& device, CANDeviceInterface1::DeviceDescriptor* out);

// The descriptor's name, read no further than its 64-byte field.
std::string descriptorName(const CANDeviceInterface1::DeviceDescriptor& descriptor);

// Copies `text` into a caller's buffer of `size` bytes, cut and always NUL-terminated.
void copyText(const std::string& text, char* buffer, int size);

// `text` cut to at most `bytes` bytes.
std::string cutTo(const std::string& text, std::size_t bytes);

// `text` cut to at most `bytes` bytes without splitting a character of the calling thread's
// locale encoding (the encoding callers convert names into before they hand them over).
// Exact for the stateless encodings of locales (UTF-8, the ISO-8859 family); a byte the
// encoding rejects counts as one character.
std::string cutToWholeCharacters(const std::string& text, std::size_t bytes);

}  // namespace zulcan::sim
