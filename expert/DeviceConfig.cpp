/*
 * Reads settings from an INI document, with a fallback for every value: each getter returns the
 * caller's default when the document is null, the lookup does not report found, or a found text is
 * null. readTypeSettings fills one TypeSettings from the section named by the device type.
 * TypeSettingsCache reads each section once and hands out references to its stored copies.
 * getPollInterval reads the global section and refuses negative values.
 */
#include "expert/DeviceConfig.h"

namespace zulcan {

namespace {
// The INI lookups report 1 for a found key; any other result selects the default.
constexpr int kFound = 1;
}

bool getConfigBool(IniDocument* config, const char* deviceType, const char* key, bool value) {
  int32_t read = 0;
  if (config != nullptr && iniGetBool(config, deviceType, key, &read) == kFound) {
    return read != 0;
  }
  return value;
}

uint32_t getConfigUnsigned(IniDocument* config, const char* deviceType, const char* key,
                           uint32_t value) {
  uint32_t read = 0;
  if (config != nullptr && iniGetUInt32(config, deviceType, key, &read) == kFound) {
    return read;
  }
  return value;
}

std::string getConfigText(IniDocument* config, const char* deviceType, const char* key,
                          std::string value) {
  const char* read = nullptr;
  if (config != nullptr && iniGetString(config, deviceType, key, &read) == kFound &&
      read != nullptr) {
    return read;
  }
  return value;
}

TypeSettings readTypeSettings(IniDocument* config, const char* deviceType) {
  TypeSettings settings;
  settings.vendorName = getConfigText(config, deviceType, kKeyVendorName, "");
  settings.firmwarePattern = getConfigText(config, deviceType, kKeyFirmwarePattern, "");
  settings.firmwareSupported = getConfigBool(config, deviceType, kKeyFirmwareSupported, false);
  settings.renameSupported = getConfigBool(config, deviceType, kKeyRenameSupported, false);
  settings.selfTestSupported = getConfigBool(config, deviceType, kKeySelfTestSupported, false);
  // Broadcast assignment is on unless a section turns it off, while the other three flags default
  // to off.
  settings.assignBroadcast = getConfigBool(config, deviceType, kKeyAssignBroadcast, true);
  return settings;
}

const TypeSettings& TypeSettingsCache::get(IniDocument* config, std::string_view deviceType) {
  if (config == nullptr) {
    // Without a document nothing is cached: defaults_ is rebuilt on each such call, and the
    // returned reference points at it.
    defaults_ = readTypeSettings(nullptr, "");
    return defaults_;
  }
  const auto found = byType_.find(deviceType);
  if (found != byType_.end()) {
    return found->second;
  }
  // A string_view need not end in a NUL, so the name is copied first; the same copy becomes the
  // cache key.
  std::string section(deviceType);  // the section name, terminated for the INI library
  TypeSettings settings = readTypeSettings(config, section.c_str());
  return byType_.emplace(std::move(section), std::move(settings)).first->second;
}

int32_t getPollInterval(IniDocument* config) {
  int32_t seconds = 0;
  if (config != nullptr &&
      iniGetInt32(config, kGlobalSection, kKeyPollInterval, &seconds) == kFound && seconds >= 0) {
    return seconds;
  }
  // A negative interval counts as missing: it must never turn the loop into a busy spin.
  return kDefaultPollSeconds;
}

}  // namespace zulcan
