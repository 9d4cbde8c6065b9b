// The commands that change a device or ask it to act: rename, set-id, led and selftest; and the
// capability check they share with firmware.
//
// Each checks the item name first (one message for an unknown name, a clear one for the CAN
// interface), then what the device's type supports, then acts, and reports what the device
// ended up with rather than what was asked for.
#pragma once

#include <cstdint>
#include <string>

#include "com/interfaces.h"
#include "host/context.h"

namespace zulcan::host {

// True when the type of the device `item` supports what capability property `tag` says. When it
// does not, prints why and returns false, or with `force` warns and returns true. `action`
// names what is refused ("firmware updates").
bool checkSupport(IvzSysExpert2* expert, const std::wstring& item, uint32_t tag,
                  const std::string& action, bool force);

int runRename(const Context& context);
int runSetId(const Context& context);
int runLed(const Context& context);
int runSelfTest(const Context& context);

}  // namespace zulcan::host
