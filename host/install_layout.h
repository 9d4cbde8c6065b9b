// Where an installed tree keeps the plug-in and its device configuration, seen from the
// program: <prefix>/<bindir>/zulcan-host, <prefix>/<libdir>/libzulcansae.so.1 and
// <prefix>/share/can_devices.ini, with the install's directories as configured (multiarch
// library directories included).
#pragma once

#include <string>

namespace zulcan::host {

// The plug-in in the install's library directory, relative to the program's own directory (the
// link /proc/self/exe, or argv0 when that cannot be read).
std::string defaultLibraryPath(const char* argv0);

// The configuration the plug-in at `libraryPath` reads in an installed tree:
// <prefix>/share/can_devices.ini, found from the library's directory.
std::string configurationPathFor(const std::string& libraryPath);

}  // namespace zulcan::host
