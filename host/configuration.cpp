#include "host/configuration.h"

#include <cerrno>
#include <cstring>

#include "ini/ini.h"

namespace zulcan::host {

namespace {

// The plug-in's own wording for the same load results, so both say the same thing.
std::string problemText(int code, int error) {
  switch (code) {
    case -22:
      return error != 0 ? std::strerror(error) : "file not found";
    case -3:
      return "UTF-16 or UTF-32 text";
    case -12:
      return "out of memory";
    case -5001:
    case -5002:
      return error != 0 ? std::strerror(error) : "read error";
    default:
      return "error " + std::to_string(code);
  }
}

}  // namespace

ConfigurationState checkConfiguration(const std::string& path) {
  ConfigurationState state;
  state.path = path;
  IniDocument* document = iniCreate(0);
  if (document == nullptr) {
    state.problem = "out of memory";
    return state;
  }
  errno = 0;
  const int loaded = iniLoadFile(document, path.c_str());
  if (loaded != 0) {
    state.problem = problemText(loaded, errno);
  } else {
    state.loads = true;
    int32_t seconds = 0;
    if (iniGetInt32(document, "Global", "SecondsBetweenUpdates", &seconds) == 1 && seconds >= 0) {
      state.pollSeconds = seconds;  // a negative interval keeps the default, as in the plug-in
    }
  }
  iniDestroy(document);
  return state;
}

}  // namespace zulcan::host
