// Property tags the host reads and the value kinds GetPropertyType reports. Their meaning is the
// plug-in family's published property set.
#pragma once

#include <cstdint>

namespace zulcan::host::tags {

constexpr uint32_t kVendor = 0x01004000;
constexpr uint32_t kModel = 0x01006000;
constexpr uint32_t kName = 0x0101D000;
constexpr uint32_t kPresent = 0x01024000;
constexpr uint32_t kFirmwareSupported = 0x0104A000;
constexpr uint32_t kFirmwarePattern = 0x0104B000;
constexpr uint32_t kRenameSupported = 0x01054000;
constexpr uint32_t kSelfTestSupported = 0x01056000;
constexpr uint32_t kDeviceType = 0x01081000;
constexpr uint32_t kDeviceId = 0x1A110000;
// Written only for types that take their device ID directly (no broadcast).
constexpr uint32_t kLed = 0x1A115000;

}  // namespace zulcan::host::tags

namespace zulcan::host::kinds {

constexpr int32_t kBool = 1, kLong = 2, kULong = 3, kDouble = 4, kGuid = 5, kString = 6,
                  kTimestamp = 7;

}  // namespace zulcan::host::kinds
