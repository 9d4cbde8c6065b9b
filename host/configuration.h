// The device configuration file as the host sees it: where the plug-in of an installed tree
// reads it, whether it loads, and the poll interval it sets.
//
// The host loads the file with the same INI library and rules as the plug-in, in a document of
// its own, so that `info` and `items` can say why the plug-in lists nothing but "can0".
#pragma once

#include <string>

namespace zulcan::host {

struct ConfigurationState {
  std::string path;
  bool loads = false;
  std::string problem;   // why it does not load, e.g. "No such file or directory"
  int pollSeconds = 10;  // "SecondsBetweenUpdates" of section "Global", the plug-in's default
};

ConfigurationState checkConfiguration(const std::string& path);

}  // namespace zulcan::host
