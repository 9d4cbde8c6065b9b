// What every command gets: the live plug-in, the command line and what the host learned while
// starting it.
#pragma once

#include <string>

#include "com/interfaces.h"
#include "host/cli.h"
#include "host/configuration.h"

namespace zulcan::host {

class StopSignals;

struct Context {
  IvzSysExpert2* expert = nullptr;
  const Options& options;
  std::string libraryPath;
  ConfigurationState configuration;
  bool devicesSeen = false;      // the plug-in listed a device before the settle time ran out
  StopSignals* stops = nullptr;  // null: stop signals end the process the usual way
};

}  // namespace zulcan::host
