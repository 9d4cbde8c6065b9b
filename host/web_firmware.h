// The one firmware update the web console runs at a time, as its pages see it: which device,
// how far it got and how it ended.
//
// The plug-in reports "idle" both before any update and after a successful one, and reads the
// device's progress only when asked; so the job keeps the story itself, and the console's
// watcher polls it while an update runs. Images arrive in memory and are handed to the plug-in
// there; nothing touches the file system.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "com/interfaces.h"
#include "host/com_ref.h"
#include "host/firmware.h"
#include "host/outcome.h"

namespace zulcan::host {

class FirmwareJob {
 public:
  enum class Phase { kIdle, kRunning, kUpdated, kFailed };

  FirmwareJob(IvzSysExpert2* expert, uint64_t maxUpload);

  // Checks, prepares and starts an update of `item` with `image` (empty: without an image).
  // `imageName` is the image's file name, checked against the type's pattern; null: none
  // given. On success `line` says what started, as the command line does.
  std::optional<Refusal> start(const std::wstring& item, std::string image,
                               const std::string* imageName, bool force, ActionListener& listener,
                               std::string& line);
  // Asks the plug-in how a running update goes; true when the job's view changed.
  bool poll();
  bool running() const;
  std::wstring item() const;
  // What the command line would print about the update: "Firmware of ... updated".
  std::string message() const;
  // {"state": "idle"|"running"|"updated"|"failed", "item", "progress", "image" (bytes or
  // null), "message", "text" (the device's failure text), "maxUpload", "serial"}; "serial"
  // grows with every change, so a page can tell the newer of two views.
  std::string json() const;

 private:
  IvzSysExpert2* expert_;
  Ref<IvzSysExpertFirmware> firmware_;
  const uint64_t maxUpload_;
  std::mutex starting_;  // one start at a time; taken before lock_
  mutable std::mutex lock_;
  Phase phase_ = Phase::kIdle;
  std::wstring item_;
  std::optional<uint32_t> imageBytes_;
  int32_t progress_ = 0;
  std::string message_;
  std::optional<std::wstring> text_;
  uint64_t serial_ = 0;
};

}  // namespace zulcan::host
