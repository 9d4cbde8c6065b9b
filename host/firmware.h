// The firmware command: checks that the device's type takes updates and that the image's file
// name fits the type's pattern, starts the update in the plug-in and follows it to its end.
//
// Stop signals do not stop an update: it runs on in the device. The first one warns that
// quitting may leave the device half-updated and the progress goes on; a second one quits at
// once with that warning (status 128 + the signal), without a clean shutdown, which would wait
// for the update to end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "com/interfaces.h"
#include "host/context.h"
#include "host/outcome.h"

namespace zulcan::host {

// Updater states as GetFirmwareUpdateStatus reports them.
inline constexpr int32_t kUpdateIdle = 2;  // also after a successful update
inline constexpr int32_t kUpdateTargetChosen = -1;
inline constexpr int32_t kUpdateRunning = -2;
inline constexpr int32_t kUpdateFailed = 5;

// True when the file name (the part after the last '/') matches the pattern, a shell-style
// pattern or several separated by ';' ("drive-*.bin;drive-*.hex"). An empty pattern fits every
// name.
bool imageNameFits(const std::string& path, const std::string& pattern);

// The checks before an update of `item`: a device whose type takes updates, and an image whose
// file name fits the type's pattern (`imageName` null: no image, nothing to match). With
// `force` the listener is warned instead of a refusal.
std::optional<Refusal> checkUpdate(IvzSysExpert2* expert, const std::wstring& item,
                                   const std::string* imageName, bool force,
                                   ActionListener& listener);

// Chooses `item` as the updater's target; E_UPDATE_BUSY while another update is prepared or
// runs.
std::optional<Refusal> prepareUpdate(IvzSysExpertFirmware* firmware, const std::wstring& item);
// Starts the prepared update with `image` (null: without an image); the plug-in holds its own
// reference while the update runs. On failure the updater is reset to idle.
std::optional<Refusal> startUpdate(IvzSysExpertFirmware* firmware, const std::wstring& item,
                                   FirmwareImage* image);

struct UpdateStatus {
  HRESULT result = S_OK;  // of GetFirmwareUpdateStatus; the rest is valid when it succeeded
  int32_t state = kUpdateIdle;
  int32_t percent = 0;
  std::optional<std::wstring> text;  // the failure text, in state kUpdateFailed
};
UpdateStatus readUpdateStatus(IvzSysExpertFirmware* firmware);
// Why an update that ended in `status` did not succeed: the device's text, or the end state.
std::string updateFailure(const std::wstring& item, const UpdateStatus& status);

int runFirmware(const Context& context);

}  // namespace zulcan::host
