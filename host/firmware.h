// The firmware command: checks that the device's type takes updates and that the image's file
// name fits the type's pattern, starts the update in the plug-in and follows it to its end.
//
// Stop signals do not stop an update: it runs on in the device. The first one warns that
// quitting may leave the device half-updated and the progress goes on; a second one quits at
// once with that warning (status 128 + the signal), without a clean shutdown, which would wait
// for the update to end.
#pragma once

#include <string>

#include "host/context.h"

namespace zulcan::host {

// True when the file name (the part after the last '/') matches the pattern, a shell-style
// pattern or several separated by ';' ("drive-*.bin;drive-*.hex"). An empty pattern fits every
// name.
bool imageNameFits(const std::string& path, const std::string& pattern);

int runFirmware(const Context& context);

}  // namespace zulcan::host
