// Per-device-type settings from the device configuration file.
//
// Each read looks the key up in the section named by the device's type text (converted from
// the wide item world back to narrow text is never needed: the type comes straight from the
// descriptor). The value passed in is the default and is replaced only when the read succeeds:
// the section and key exist, the value is not empty and parses as the type. Callers hold the
// expert's registryMutex, which also serialises every use of the document (its reads update
// the document's lookup cache). A null document leaves every default.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ini/ini.h"

namespace zulcan {

// Keys of a device type's section, with their defaults.
inline constexpr char kKeyMinDeviceId[] = "MinDeviceID";                   // 0
inline constexpr char kKeyMaxDeviceId[] = "MaxDeviceID";                   // 63
inline constexpr char kKeyAssignBroadcast[] = "AssignDeviceIDBroadcast";   // true
inline constexpr char kKeyRenameSupported[] = "DriverSupportRenameAlias";  // false
inline constexpr char kKeySelfTestSupported[] = "SupportSelfTest";         // false
inline constexpr char kKeyFirmwareSupported[] = "FirmwareSupportUpdate";   // false
inline constexpr char kKeyFirmwarePattern[] = "FirmwareFilePattern";       // ""
inline constexpr char kKeyVendorName[] = "VendorName";                     // ""

inline constexpr char kGlobalSection[] = "Global";
inline constexpr char kKeyPollInterval[] = "SecondsBetweenUpdates";  // 10
inline constexpr int32_t kDefaultPollSeconds = 10;

bool getConfigBool(IniDocument* config, const char* deviceType, const char* key, bool value);
uint32_t getConfigUnsigned(IniDocument* config, const char* deviceType, const char* key,
                           uint32_t value);
// The text as stored (narrow, locale encoding), or value when the read does not succeed.
std::string getConfigText(IniDocument* config, const char* deviceType, const char* key,
                          std::string value);

// "SecondsBetweenUpdates" of section "Global"; 10 when missing, not a number or negative.
int32_t getPollInterval(IniDocument* config);

// What a device bag shows of its type's section, each key read on its own with its default.
struct TypeSettings {
  std::string vendorName;       // VendorName
  std::string firmwarePattern;  // FirmwareFilePattern
  bool firmwareSupported;       // FirmwareSupportUpdate
  bool renameSupported;         // DriverSupportRenameAlias
  bool selfTestSupported;       // SupportSelfTest
  bool assignBroadcast;         // AssignDeviceIDBroadcast
};

TypeSettings readTypeSettings(IniDocument* config, const char* deviceType);

// The settings of each device type, read from the document once and kept: the document never
// changes after it is loaded, and six lookups per bag would cost more than the rest of the
// bag's filling. Used under registryMutex like the document itself. A null document is never
// kept (every default, read again next time).
class TypeSettingsCache {
 public:
  // deviceType: the type text as the descriptor holds it (no terminator needed).
  const TypeSettings& get(IniDocument* config, std::string_view deviceType);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>()(text);
    }
  };
  std::unordered_map<std::string, TypeSettings, Hash, std::equal_to<>> byType_;
  TypeSettings defaults_{};
};

}  // namespace zulcan
