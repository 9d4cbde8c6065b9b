// The CAN device library as the plug-in sees it: nine functions in namespace
// CANDeviceInterface1 and the 472-byte DeviceDescriptor they exchange. The library is linked at
// load time (libzulcanfirmwareupdate.so). Every function returns 0 on success unless noted; a
// descriptor argument points at the caller's copy of a record the library filled earlier.
//
// Text fields are narrow text in the process locale's encoding, NUL-terminated within their
// 64 bytes when the library behaves; readers still never read past the 64 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#define ZUL_CANDEVICE_API __attribute__((visibility("default")))

namespace CANDeviceInterface1 {

constexpr int kTextFieldSize = 64;

struct DeviceDescriptor {
  uint32_t idWord;  // bits 0-5: device ID (0-63)
  uint8_t reserved0[4];
  char name[kTextFieldSize];
  char deviceType[kTextFieldSize];
  char infoText0[kTextFieldSize];
  char infoText1[kTextFieldSize];
  char infoText2[kTextFieldSize];
  char infoText3[kTextFieldSize];
  char infoText4[kTextFieldSize];
  bool ledOn;
  uint8_t reserved1[15];  // carried unchanged, not interpreted
};

static_assert(sizeof(bool) == 1);
static_assert(sizeof(DeviceDescriptor) == 472);
static_assert(offsetof(DeviceDescriptor, idWord) == 0);
static_assert(offsetof(DeviceDescriptor, name) == 8);
static_assert(offsetof(DeviceDescriptor, deviceType) == 72);
static_assert(offsetof(DeviceDescriptor, infoText0) == 136);
static_assert(offsetof(DeviceDescriptor, infoText1) == 200);
static_assert(offsetof(DeviceDescriptor, infoText2) == 264);
static_assert(offsetof(DeviceDescriptor, infoText3) == 328);
static_assert(offsetof(DeviceDescriptor, infoText4) == 392);
static_assert(offsetof(DeviceDescriptor, ledOn) == 456);
static_assert(offsetof(DeviceDescriptor, reserved1) == 457);
// Only fixed-width fields: the record's layout must not depend on the build options of either
// side (no long, size_t, time_t or time structures, whose width varies with _TIME_BITS).
static_assert(std::is_same_v<decltype(DeviceDescriptor::idWord), uint32_t> &&
              std::is_same_v<decltype(DeviceDescriptor::reserved0), uint8_t[4]> &&
              std::is_same_v<decltype(DeviceDescriptor::name), char[kTextFieldSize]> &&
              std::is_same_v<decltype(DeviceDescriptor::deviceType), char[kTextFieldSize]> &&
              std::is_same_v<decltype(DeviceDescriptor::infoText0), char[kTextFieldSize]> &&
              std::is_same_v<decltype(DeviceDescriptor::infoText1), char[kTextFieldSize]> &&
              std::is_same_v<decltype(DeviceDescriptor::infoText2), char[kTextFieldSize]> &&
              std::is_same_v<decltype(DeviceDescriptor::infoText3), char[kTextFieldSize]> &&
              std::is_same_v<decltype(DeviceDescriptor::infoText4), char[kTextFieldSize]> &&
              std::is_same_v<decltype(DeviceDescriptor::ledOn), bool> &&
              std::is_same_v<decltype(DeviceDescriptor::reserved1), uint8_t[15]>);

constexpr uint32_t kDeviceIdMask = 0x3F;

// Number of devices on the bus now (negative: error).
ZUL_CANDEVICE_API int getNumberOfDevices();
// Fills up to `capacity` records; returns how many, negative on error.
ZUL_CANDEVICE_API int getListOfDevices(DeviceDescriptor* devices, int capacity);
ZUL_CANDEVICE_API int saveDeviceName(const DeviceDescriptor* device, const char* name);
ZUL_CANDEVICE_API int saveLightLed(const DeviceDescriptor* device, bool on);
// Writes a NUL-terminated report into `report` (capacity `size`, 1024 from the plug-in).
ZUL_CANDEVICE_API int selfTest(const DeviceDescriptor* device, char* report, int size);
ZUL_CANDEVICE_API int assignDeviceID(const DeviceDescriptor* device, unsigned int id);
// Gives `id` to the device whose user button is pressed within the wait time.
ZUL_CANDEVICE_API int assignBroadcastDeviceID(unsigned int id);
// Blocks until the update ends; non-zero means failure with a text in `text` (capacity `size`).
ZUL_CANDEVICE_API int updateFirmware(const DeviceDescriptor* device, const unsigned char* image,
                                     unsigned int imageSize, char* text, int size);
// Writes the running update's progress (0-100); the result is ignored by the plug-in.
ZUL_CANDEVICE_API int checkUpdateProgress(const DeviceDescriptor* device, int* progress);

}  // namespace CANDeviceInterface1
