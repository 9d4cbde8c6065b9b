// The serve command: the web console (web_server.h) on the address of --listen until Ctrl-C or
// SIGTERM.
//
// The first stop signal stops taking connections and ends the event streams; requests that
// run are let finish, and a firmware update that runs is reported and waited for, since it
// goes on in the device. A second signal quits at once, with a warning where an update may be
// left half-done. Stopped so, the command ends with status 0.
#pragma once

#include "host/context.h"

namespace zulcan::host {

int runServe(const Context& context);

}  // namespace zulcan::host
