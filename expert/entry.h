// The plug-in's entry point and the in-process ways to reach what it builds.
//
// createSysApiExpert is the library's only exported symbol. The other declarations here are
// internal (hidden): tests link the expert's static core and use them to point an expert at
// a configuration file of their own.
#pragma once

#include <cstdint>
#include <string>

#include "com/interfaces.h"

extern "C" __attribute__((visibility("default"))) int32_t createSysApiExpert(
    IvzSysExpert2** expert);

namespace zulcan {

// The device configuration file every new expert loads: the built-in
// "<install prefix>/share/can_devices.ini" unless a test chose another (null restores it).
void setConfigurationPath(const char* path);
std::string configurationPath();

}  // namespace zulcan
