#include "expert/DeviceConfig.h"

namespace zulcan {

namespace {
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
