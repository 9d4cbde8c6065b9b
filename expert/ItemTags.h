// Property tags the expert writes into item bags, and the two a host may change.
#pragma once

#include <cstdint>

namespace zulcan::tags {

inline constexpr uint32_t kFixedTrue = 0x01001000;          // boolean, always true
inline constexpr uint32_t kItemKind = 0x01002000;           // unsigned: 0 interface, 14 device
inline constexpr uint32_t kVendorName = 0x01004000;         // string
inline constexpr uint32_t kModelName = 0x01006000;          // string
inline constexpr uint32_t kFixedEmptyText = 0x01007000;     // string, always empty
inline constexpr uint32_t kIsInterface = 0x01008000;        // boolean
inline constexpr uint32_t kParentInterface = 0x0100A000;    // string, devices only
inline constexpr uint32_t kFixedOne = 0x0101C000;           // signed, always 1
inline constexpr uint32_t kItemName = 0x0101D000;           // string
inline constexpr uint32_t kItemName2 = 0x0101F000;          // string
inline constexpr uint32_t kPresence = 0x01024000;           // signed: 1 present, 0 absent
inline constexpr uint32_t kInterfaceKind = 0x01026000;      // unsigned 14, interface only
inline constexpr uint32_t kInterfaceName = 0x01027000;      // string, interface only
inline constexpr uint32_t kFixedFalse = 0x01028000;         // boolean, always false
inline constexpr uint32_t kFixedMask = 0x0102A000;          // signed 0x1FFFFFFF
inline constexpr uint32_t kInfoText0 = 0x0102F000;          // string
inline constexpr uint32_t kFixedClass = 0x01037000;         // unsigned 0x000E0000
inline constexpr uint32_t kFirmwareSupported = 0x0104A000;  // boolean
inline constexpr uint32_t kFirmwarePattern = 0x0104B000;    // string, devices only
inline constexpr uint32_t kFixedZero = 0x0104C000;          // signed 0, devices only
inline constexpr uint32_t kRenameSupported = 0x01054000;    // boolean, devices only
inline constexpr uint32_t kSelfTestSupported = 0x01056000;  // boolean, devices only
inline constexpr uint32_t kDeviceType = 0x01081000;         // string, devices only
inline constexpr uint32_t kDeviceId = 0x1A110000;           // unsigned 0-63; changeable
inline constexpr uint32_t kInfoText1 = 0x1A111000;          // string, only when not empty
inline constexpr uint32_t kInfoText2 = 0x1A112000;
inline constexpr uint32_t kInfoText3 = 0x1A113000;
inline constexpr uint32_t kInfoText4 = 0x1A114000;
inline constexpr uint32_t kLedOn = 0x1A115000;  // boolean; only without broadcast IDs; changeable

}  // namespace zulcan::tags
