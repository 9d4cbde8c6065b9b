// Where an installed tree keeps the plug-in and its device configuration, seen from the
// program: <prefix>/bin/zulcan-host, <prefix>/lib/libzulcansae.so.1 and
// <prefix>/share/can_devices.ini.
#pragma once

#include <string>

namespace zulcan::host {

// The plug-in next to the program: ../lib/libzulcansae.so.1 from the program's own directory
// (the link /proc/self/exe, or argv0 when that cannot be read).
std::string defaultLibraryPath(const char* argv0);

// The configuration the plug-in at `libraryPath` reads in an installed tree:
// <directory of the library>/../share/can_devices.ini.
std::string configurationPathFor(const std::string& libraryPath);

}  // namespace zulcan::host
