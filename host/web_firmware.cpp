/*
 * Runs one firmware update at a time and keeps its state for the console's pages. start checks,
 * prepares and starts the update while holding starting_, and only then records the running state
 * under lock_. The watcher's poll turns the plug-in's status into progress, success or failure,
 * and json renders it. serial_ grows with every recorded change.
 */
#include "host/web_firmware.h"

#include <nlohmann/json.hpp>

#include "host/host_objects.h"
#include "host/text.h"

namespace zulcan::host {

FirmwareJob::FirmwareJob(IvzSysExpert2* expert, uint64_t maxUpload)
    : expert_(expert),
      firmware_(queryInterface<IvzSysExpertFirmware>(expert, IID_IvzSysExpertFirmware)),
      maxUpload_(maxUpload) {}

std::optional<Refusal> FirmwareJob::start(const std::wstring& item, std::string image,
                                          const std::string* imageName, bool force,
                                          ActionListener& listener, std::string& line) {
  // Serializes starts so two requests cannot both pass the checks; lock_ is not held during the
  // plug-in calls, so running, poll and json still answer meanwhile.
  std::lock_guard<std::mutex> one(starting_);
  if (std::optional<Refusal> refusal = checkUpdate(expert_, item, imageName, force, listener)) {
    return refusal;
  }
  if (!firmware_) {
    return failed("the plug-in offers no firmware update", E_NOINTERFACE);
  }
  // An empty body with a file name is refused; an empty body without one means an update without
  // an image.
  if (image.empty() && imageName != nullptr) {
    return Refusal{Why::kImage, "image \"" + *imageName + "\" is empty"};
  }
  // The size is taken before the image is moved into the object.
  const std::optional<uint32_t> bytes =
      image.empty() ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(image.size()));
  Ref<MemoryFirmwareImage> object;
  if (bytes) {
    object = MemoryFirmwareImage::create(std::move(image));
  }
  // A refusal here or at the start returns before any state changes, so the pages keep showing the
  // previous update.
  if (std::optional<Refusal> refusal = prepareUpdate(firmware_.get(), item)) {
    return refusal;
  }
  if (std::optional<Refusal> refusal = startUpdate(firmware_.get(), item, object.get())) {
    return refusal;
  }
  line = "Updating the firmware of " + host::quoted(item) +
         (bytes ? " with " + (imageName != nullptr ? *imageName : std::string("the image")) + " (" +
                      std::to_string(*bytes) + " bytes)"
                : std::string(" without an image"));
  std::lock_guard<std::mutex> hold(lock_);
  phase_ = Phase::kRunning;
  item_ = item;
  imageBytes_ = bytes;
  progress_ = 0;
  message_ = line;
  // Clears the failure text of an earlier update.
  text_.reset();
  ++serial_;
  return std::nullopt;
}

bool FirmwareJob::poll() {
  std::lock_guard<std::mutex> hold(lock_);
  if (phase_ != Phase::kRunning) {
    return false;
  }
  const UpdateStatus status = readUpdateStatus(firmware_.get());
  if (FAILED(status.result)) {
    phase_ = Phase::kFailed;
    message_ = "cannot read the firmware update status: " + describeResult(status.result);
  } else if (status.state == kUpdateRunning) {
    // An unchanged percentage is no change: serial stays and false tells the watcher there is
    // nothing to publish.
    if (status.percent == progress_) {
      return false;
    }
    progress_ = status.percent;
  } else if (status.state == kUpdateIdle) {
    phase_ = Phase::kUpdated;
    progress_ = 100;  // the last poll may have come before the device said 100
    message_ = "Firmware of " + host::quoted(item_) + " updated";
  } else {
    phase_ = Phase::kFailed;
    message_ = updateFailure(item_, status);
    text_ = status.text;
  }
  ++serial_;
  return true;
}

bool FirmwareJob::running() const {
  std::lock_guard<std::mutex> hold(lock_);
  return phase_ == Phase::kRunning;
}

std::wstring FirmwareJob::item() const {
  std::lock_guard<std::mutex> hold(lock_);
  return item_;
}

std::string FirmwareJob::message() const {
  std::lock_guard<std::mutex> hold(lock_);
  return message_;
}

std::string FirmwareJob::json() const {
  // Indexed by Phase, so the order must follow the enum's.
  static constexpr const char* kStates[] = {"idle", "running", "updated", "failed"};
  std::lock_guard<std::mutex> hold(lock_);
  nlohmann::json view = {{"state", kStates[static_cast<int>(phase_)]},
                         {"item", nullptr},
                         {"progress", progress_},
                         {"image", nullptr},
                         {"message", nullptr},
                         {"text", nullptr},
                         {"maxUpload", maxUpload_},
                         {"serial", serial_}};
  // "image" still reports the byte count from the last start, also after the update ended.
  if (phase_ != Phase::kIdle) {
    view["item"] = toUtf8(item_);
    view["message"] = message_;
  }
  if (imageBytes_) {
    view["image"] = *imageBytes_;
  }
  if (text_) {
    view["text"] = toUtf8(*text_);
  }
  // Compact output; invalid UTF-8 is replaced rather than thrown as an error.
  return view.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zulcan::host
