/*
 * Runs one command against the live plug-in: runCommand picks the handler by the command word, and
 * the `info` command and the settle wait are done here. settle asks the plug-in for its item names
 * again and again until it returns at least two or the deadline passes, pausing 2 ms between tries
 * or waiting on the stop signals. runInfo reads the plug-in's names, version, identity and start
 * status, prints them with the library and configuration found at start, and turns the start
 * status and the configuration into the exit status.
 */
#include "host/commands.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "host/actions.h"
#include "host/com_ref.h"
#include "host/firmware.h"
#include "host/items.h"
#include "host/properties.h"
#include "host/serve.h"
#include "host/stop_signals.h"
#include "host/text.h"
#include "host/watch.h"

namespace zulcan::host {

bool settle(IvzSysExpert2* expert, int settleMs, StopSignals* stops) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMs);
  for (;;) {
    Ref<IvzSysEnumStringList> names;
    // A failed enumeration or a null list counts as not settled yet, and the loop tries again
    // until the deadline.
    if (SUCCEEDED(expert->EnumItemNames(names.out())) && names) {
      wchar_t* batch[2] = {nullptr, nullptr};
      uint32_t fetched = 0;
      // Only the count matters, so two names are enough to decide. Each fetched name is passed to
      // takeString, which copies and frees it, so no buffer leaks.
      names->Next(2, batch, &fetched);
      for (uint32_t i = 0; i < fetched; ++i) {
        takeString(batch[i]);
      }
      // One name, the interface item alone, keeps the wait going; a second name ends it with true.
      if (fetched > 1) {
        return true;
      }
    }
    // The deadline is checked after each look, so even settleMs 0 looks at the list once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    if (stops == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else if (stops->waitBeyond(0, std::chrono::milliseconds(2)) > 0) {
      return false;
    }
  }
}

int runInfo(const Context& context) {
  IvzSysExpert2* expert = context.expert;
  _GUID id{};
  const HRESULT idResult = expert->GetExpertId(&id);
  // Each string result becomes locale text, or the described HRESULT in parentheses when the call
  // failed or gave null. takeString runs first, so the buffer is freed either way.
  auto text = [](HRESULT hr, wchar_t* value) {
    std::optional<std::wstring> s = takeString(value);
    return SUCCEEDED(hr) && s ? toLocale(*s) : "(" + describeResult(hr) + ")";
  };
  wchar_t* value = nullptr;
  HRESULT hr = expert->GetExpertDisplayName(&value);
  const std::string display = text(hr, value);
  // The out-parameter is reset before each call, so a call that leaves it untouched does not pass
  // the already freed buffer to takeString a second time.
  value = nullptr;
  hr = expert->GetExpertName(&value);
  const std::string name = text(hr, value);
  value = nullptr;
  hr = expert->GetExpertVersion(&value);
  const std::string version = text(hr, value);
  // The call gets a null out-parameter and only its returned code is used; 0 alone counts as a
  // clean start.
  const HRESULT init = expert->GetInitStatus(nullptr);
  const ConfigurationState& configuration = context.configuration;

  std::printf("Plug-in        %s\n", display.c_str());
  std::printf("Short name     %s\n", name.c_str());
  std::printf("Version        %s\n", version.c_str());
  std::printf("Identity       %s\n",
              SUCCEEDED(idResult) ? guidText(id).c_str() : describeResult(idResult).c_str());
  if (init == 0) {
    std::printf("Init status    0 (ok)\n");
  } else {
    std::printf("Init status    %d (the plug-in did not start cleanly)\n", static_cast<int>(init));
  }
  std::printf("Library        %s\n", context.libraryPath.c_str());
  if (configuration.loads) {
    std::printf("Configuration  %s (loads)\n", configuration.path.c_str());
    std::printf("Poll interval  %d s\n", configuration.pollSeconds);
  } else {
    std::printf("Configuration  %s (does not load: %s)\n", configuration.path.c_str(),
                configuration.problem.c_str());
  }
  // Everything is printed even when something failed; the status is 1 when either the start or the
  // configuration failed.
  return init == 0 && configuration.loads ? kExitOk : kExitRefused;
}

int runCommand(const Context& context) {
  const std::string& c = context.options.command;
  if (c == "info")
    return runInfo(context);
  if (c == "items")
    return runItems(context);
  if (c == "props")
    return runProps(context);
  if (c == "watch")
    return runWatch(context);
  if (c == "rename")
    return runRename(context);
  if (c == "set-id")
    return runSetId(context);
  if (c == "led")
    return runLed(context);
  if (c == "selftest")
    return runSelfTest(context);
  if (c == "firmware")
    return runFirmware(context);
  if (c == "serve")
    return runServe(context);
  // An unknown command word gives a usage error, and no handler runs.
  return kExitUsage;
}

}  // namespace zulcan::host
