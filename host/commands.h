// Running one command of zulcan-host against a live plug-in. The commands themselves live with
// their idea: items.h (item table), properties.h (props), actions.h (rename, set-id, led,
// selftest), firmware.h and watch.h; `info` and the wait for the first poll are here.
#pragma once

#include "com/interfaces.h"
#include "host/context.h"

namespace zulcan::host {

class StopSignals;

// Waits (at most settleMs) until the plug-in has merged its first poll: the item list then
// holds more than the interface item. Returns whether it does; an empty bus waits the whole
// time. A stop signal ends the wait early.
bool settle(IvzSysExpert2* expert, int settleMs, StopSignals* stops);

// Identity, version, start status, library and configuration. Exit status 1 when the plug-in
// did not start cleanly or its configuration does not load.
int runInfo(const Context& context);

// Runs context.options.command; returns the exit status.
int runCommand(const Context& context);

}  // namespace zulcan::host
