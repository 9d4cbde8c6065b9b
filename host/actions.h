// The commands that change a device or ask it to act: rename, set-id, led and selftest; and the
// capability check they share with firmware.
//
// Each checks the item name first (one refusal for an unknown name, a clear one for the CAN
// interface), then what the device's type supports, then acts, and reports what the device
// ended up with rather than what was asked for. The functions return what happened; the run*
// commands print it, and the web console answers with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "com/interfaces.h"
#include "host/context.h"
#include "host/outcome.h"

namespace zulcan::host {

// A device keeps this many bytes of its name; the plug-in stores a longer one cut to it.
inline constexpr std::size_t kNameBytes = 63;

// nullopt when the type of the device `item` supports what capability property `tag` says.
// When it does not, the refusal says why, or with `force` the listener is warned and nullopt
// returned. `action` names what is refused ("firmware updates").
std::optional<Refusal> checkSupport(IvzSysExpert2* expert, const std::wstring& item, uint32_t tag,
                                    const std::string& action, bool force,
                                    ActionListener& listener);

struct RenameResult : ActionResult {
  std::wstring stored;  // the name the device ended up with
};
RenameResult renameDevice(IvzSysExpert2* expert, const std::wstring& item,
                          const std::wstring& newName, bool force, ActionListener& listener);

struct DeviceIdResult : ActionResult {
  bool broadcast = false;  // the ID went out by broadcast, to whichever button was pressed
  std::optional<std::wstring> takenBy;  // the device that shows the new ID, once one does
  std::optional<uint32_t> was;          // that device's ID before
};
// Waits (bounded) for a broadcast ID to show up in the item list; a stop signal ends the wait.
DeviceIdResult setDeviceId(const Context& context, const std::wstring& item, uint32_t id,
                           ActionListener& listener);

ActionResult switchLed(IvzSysExpert2* expert, const std::wstring& item, bool on,
                       ActionListener& listener);

struct SelfTestResult : ActionResult {
  bool ran = false;  // the device ran its test: `report` holds its lines, `refusal` a failure
  std::vector<std::wstring> report;  // the report's non-empty lines
};
SelfTestResult selfTest(IvzSysExpert2* expert, const std::wstring& item, bool force,
                        ActionListener& listener);

int runRename(const Context& context);
int runSetId(const Context& context);
int runLed(const Context& context);
int runSelfTest(const Context& context);

}  // namespace zulcan::host
