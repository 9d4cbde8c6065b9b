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
