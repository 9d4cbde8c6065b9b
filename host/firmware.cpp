/*
 * Runs a firmware update of one item through the plug-in's firmware interface and follows it to
 * its end. runFirmware first runs checkUpdate (the item exists, its type takes updates, the image
 * name fits the type's pattern) and maps the image file. It then calls prepareUpdate and
 * startUpdate, and polls readUpdateStatus every 50 ms while Progress draws the bar. A stop signal
 * that arrives before preparing ends the run at once. After preparing, quitting needs a second
 * signal, and quitDuringUpdate then exits without a clean shutdown.
 */
#include "host/firmware.h"

#include <fnmatch.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "host/actions.h"
#include "host/bags.h"
#include "host/host_objects.h"
#include "host/items.h"
#include "host/messages.h"
#include "host/stop_signals.h"
#include "host/tags.h"
#include "host/text.h"

namespace zulcan::host {

namespace {

// This is the status poll period; when stop signals are watched, it is also the longest single
// wait for one.
constexpr std::chrono::milliseconds kPollEvery{50};

std::string fileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A terminal gets a bar redrawn in place at every change; a log gets one line per tenth.
class Progress {
 public:
  Progress() : terminal_(::isatty(STDOUT_FILENO) != 0) {}

  void show(int32_t progress) {
    // A value that did not change is not drawn again. On a log only a change of the tens digit
    // prints: the values 0, 3, 9, 12 print "progress 0%" and "progress 12%".
    if (progress == last_ || (!terminal_ && last_ >= 0 && progress / 10 == last_ / 10)) {
      return;
    }
    last_ = progress;
    if (terminal_) {
      // The bar is 40 characters wide. 57% gives 57*40/100 = 22 hashes and 18 dots; the number
      // after it shows the value before clamping.
      const int clamped = progress < 0 ? 0 : (progress > 100 ? 100 : progress);
      const int filled = clamped * 40 / 100;
      std::printf("\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(40 - filled), '.').c_str(),
                  static_cast<int>(progress));
      open_ = true;
    } else {
      std::printf("progress %d%%\n", static_cast<int>(progress));
    }
    std::fflush(stdout);
  }

  // Ends a bar's line, so that a message starts on a line of its own.
  void breakLine() {
    if (open_) {
      std::printf("\n");
      std::fflush(stdout);
      open_ = false;
      last_ = -1;  // redraw the bar on the next line
    }
  }

 private:
  bool terminal_;
  bool open_ = false;
  int32_t last_ = -1;
};

std::optional<Refusal> checkImageName(IvzSysExpert2* expert, const std::wstring& item,
                                      const std::string& path, bool force,
                                      ActionListener& listener) {
  HRESULT hr = S_OK;
  Ref<IvzSysPropertyBag> bag = itemBag(expert, item, hr);
  if (!bag) {
    return failed("cannot read the properties of " + quoted(item), hr);
  }
  // A type without a pattern reads as an empty pattern, which fits every name.
  const std::string pattern = toLocale(readString(bag.get(), tags::kFirmwarePattern).value_or(L""));
  if (imageNameFits(path, pattern)) {
    return std::nullopt;
  }
  const std::string why =
      "the image name \"" + fileName(path) + "\" does not match the firmware file pattern \"" +
      pattern + "\" of type " + quoted(readString(bag.get(), tags::kDeviceType).value_or(L""));
  if (force) {
    listener.warning(why + "; using it all the same (--force)");
    return std::nullopt;
  }
  return Refusal{Why::kImageName, why + "; --force uses it all the same"};
}

[[noreturn]] void quitDuringUpdate(const Context& context, const std::wstring& item) {
  say("quitting while the firmware update goes on in the device: " + quoted(item) +
      " may be left half-updated");
  std::fflush(stdout);
  // _Exit skips destructors and exit handlers, so no shutdown waits for the update that is still
  // running; the status comes from the stop signals.
  std::_Exit(context.stops->exitStatus());
}

}  // namespace

bool imageNameFits(const std::string& path, const std::string& pattern) {
  if (pattern.empty()) {
    return true;
  }
  const std::string name = fileName(path);
  std::size_t start = 0;
  for (;;) {
    // Each ';'-separated piece is tried in turn, and empty pieces are skipped. With
    // "drive-*.bin;drive-*.hex" and the name "drive-2.hex", the first piece fails and the second
    // matches. When end is npos, substr takes the rest of the pattern.
    const std::size_t end = pattern.find(';', start);
    const std::string one = pattern.substr(start, end - start);
    if (!one.empty() && ::fnmatch(one.c_str(), name.c_str(), 0) == 0) {
      return true;
    }
    if (end == std::string::npos) {
      return false;
    }
    start = end + 1;
  }
}

std::optional<Refusal> checkUpdate(IvzSysExpert2* expert, const std::wstring& item,
                                   const std::string* imageName, bool force,
                                   ActionListener& listener) {
  // Each check runs only after the earlier ones passed, so the first refusal is the one returned.
  std::optional<Refusal> refusal = findItem(expert, item, "has no firmware to update");
  if (!refusal) {
    refusal =
        checkSupport(expert, item, tags::kFirmwareSupported, "firmware updates", force, listener);
  }
  if (!refusal && imageName != nullptr) {
    refusal = checkImageName(expert, item, *imageName, force, listener);
  }
  return refusal;
}

std::optional<Refusal> prepareUpdate(IvzSysExpertFirmware* firmware, const std::wstring& item) {
  wchar_t* prepareText = nullptr;
  // The text the plug-in returns is freed without being read; only the HRESULT decides.
  const HRESULT hr = firmware->PrepareFirmwareUpdate(item.c_str(), 0, 0, &prepareText);
  takeString(prepareText);
  if (FAILED(hr)) {
    return failed("cannot prepare the firmware update of " + quoted(item), hr);
  }
  return std::nullopt;
}

std::optional<Refusal> startUpdate(IvzSysExpertFirmware* firmware, const std::wstring& item,
                                   FirmwareImage* image) {
  const HRESULT hr = image != nullptr ? firmware->StartFirmwareUpdate(0, 0, 0, 0, image)
                                      : firmware->StartFirmwareUpdateWithoutImage();
  if (FAILED(hr)) {
    // The updater is reset so the target chosen by prepareUpdate does not stay chosen after a
    // failed start.
    firmware->ResetFirmwareUpdate();
    return failed("cannot start the firmware update of " + quoted(item), hr);
  }
  return std::nullopt;
}

UpdateStatus readUpdateStatus(IvzSysExpertFirmware* firmware) {
  UpdateStatus status;
  wchar_t* text = nullptr;
  status.result = firmware->GetFirmwareUpdateStatus(0, &status.state, &status.percent, &text);
  status.text = takeString(text);
  return status;
}

std::string updateFailure(const std::wstring& item, const UpdateStatus& status) {
  if (status.state == kUpdateFailed) {
    return "firmware update of " + quoted(item) + " failed: " +
           (status.text && !status.text->empty() ? toLocale(escaped(*status.text))
                                                 : std::string("(no text)"));
  }
  return "firmware update of " + quoted(item) + " ended in state " + std::to_string(status.state);
}

int runFirmware(const Context& context) {
  const Options& options = context.options;
  const std::wstring item = wide(options.item);
  TerminalListener listener;
  // With noImage a null name is passed, which skips the pattern check.
  if (const std::optional<Refusal> refusal =
          checkUpdate(context.expert, item, options.noImage ? nullptr : &options.value,
                      options.force, listener)) {
    report(*refusal);
    return kExitRefused;
  }
  Ref<MappedFirmwareImage> image;
  uint32_t imageSize = 0;
  if (!options.noImage) {
    std::string error;
    image = MappedFirmwareImage::open(options.value, error);
    if (!image) {
      say(error);
      return kExitRefused;
    }
    // The size is used only for the message printed below.
    image->GetSize(&imageSize);
  }
  Ref<IvzSysExpertFirmware> firmware =
      queryInterface<IvzSysExpertFirmware>(context.expert, IID_IvzSysExpertFirmware);
  if (!firmware) {
    failure("the plug-in offers no firmware update", E_NOINTERFACE);
    return kExitRefused;
  }
  // A signal during the checks or while mapping the image ends the run here, before prepareUpdate
  // reaches the device.
  if (context.stops != nullptr && context.stops->count() > 0) {
    return context.stops->exitStatus();  // stopped before anything was sent to the device
  }
  std::optional<Refusal> refusal = prepareUpdate(firmware.get(), item);
  if (!refusal) {
    if (context.stops != nullptr) {
      context.stops->armDeadline(false);  // from here on quitting takes a second signal
    }
    refusal = startUpdate(firmware.get(), item, image.get());
  }
  image.reset();  // the plug-in holds its own reference while the update runs
  if (refusal) {
    report(*refusal);
    return kExitRefused;
  }
  if (options.noImage) {
    std::printf("Updating the firmware of %s without an image\n", quoted(item).c_str());
  } else {
    std::printf("Updating the firmware of %s with %s (%u bytes)\n", quoted(item).c_str(),
                fileName(options.value).c_str(), imageSize);
  }
  std::fflush(stdout);

  Progress progress;
  // stopsSeen is the count already answered; only signals beyond it lead to the warning or to
  // quitting.
  int stopsSeen = context.stops != nullptr ? context.stops->count() : 0;
  UpdateStatus status;
  for (;;) {
    status = readUpdateStatus(firmware.get());
    if (FAILED(status.result)) {
      progress.breakLine();
      failure("cannot read the firmware update status", status.result);
      return kExitRefused;
    }
    // Any state other than running ends the polling, including idle, failed and the target-chosen
    // state.
    if (status.state != kUpdateRunning) {
      break;
    }
    progress.show(status.percent);
    if (context.stops == nullptr) {
      std::this_thread::sleep_for(kPollEvery);
      continue;
    }
    // This waits up to 50 ms, but returns as soon as the count goes past stopsSeen.
    const int stops = context.stops->waitBeyond(stopsSeen, kPollEvery);
    if (stops > stopsSeen) {
      progress.breakLine();
      // A total count of two or more, whether reached in one wait or across two, quits at once.
      if (stops >= 2) {
        quitDuringUpdate(context, item);
      }
      say("the firmware update goes on in the device; stopping now may leave " + quoted(item) +
          " half-updated. Press Ctrl-C again to quit all the same.");
      stopsSeen = stops;
    }
  }
  if (context.stops != nullptr) {
    // This undoes the armDeadline(false) made before starting, now that the update no longer runs.
    context.stops->armDeadline(true);
  }
  // Idle after running counts as success; every other end state is reported through updateFailure.
  if (status.state == kUpdateIdle) {
    progress.show(100);  // the last poll may have come before the device said 100
    progress.breakLine();
    std::printf("Firmware of %s updated\n", quoted(item).c_str());
    return kExitOk;
  }
  progress.breakLine();
  say(updateFailure(item, status));
  return kExitRefused;
}

}  // namespace zulcan::host
