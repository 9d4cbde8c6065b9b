// What a command ended with, shared by the command line and the web console: the refusal when
// it did not do what was asked, the lines it prints when it did, and a listener for what it
// tells while it runs (warnings, the plug-in's messages, a wait for a device's user button).
//
// Messages are the sentences the command line prints after "zulcan-host: ", in the locale's
// encoding (UTF-8 in the web console, which makes sure of it).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "com/result.h"
#include "host/text.h"

namespace zulcan::host {

enum class Why {
  kUnknownItem,    // no item has the name
  kInterfaceItem,  // the CAN interface item cannot do this
  kNotSupported,   // the device's type does not support it (the configuration says so)
  kImageName,      // the image's file name does not fit the type's firmware file pattern
  kImage,          // the image cannot be used (missing, empty, too large)
  kNotCarriedOut,  // the plug-in accepted the change but will not carry it out
  kResult,         // a call into the plug-in failed with `result`
};

struct Refusal {
  Why why = Why::kResult;
  std::string message;
  HRESULT result = S_OK;   // with kResult: the plug-in's or the CAN device library's result
  std::string pluginText;  // what the plug-in said with its refusal (the allowed range)
};

// A refusal for a failed call: "<what>: <the result by name and meaning>".
inline Refusal failed(const std::string& what, HRESULT result,
                      std::initializer_list<LibraryMeaning> meanings = {}) {
  return {Why::kResult, what + ": " + describeResult(result, meanings), result, {}};
}

struct ActionResult {
  std::optional<Refusal> refusal;
  std::vector<std::string> lines;  // what the command prints on standard output
};

// Told in order while an action runs. The command line prints each at once on standard error;
// the web console keeps them for its answer and shows a button wait to every open page.
class ActionListener {
 public:
  virtual void warning(const std::string& text) = 0;
  // A message of the plug-in for the user, e.g. the button prompt before a broadcast.
  virtual void message(const std::string& text) = 0;
  // The plug-in now waits up to `seconds` for the user button of a device, until waitOver.
  virtual void buttonWait(const std::wstring& item, const std::string& prompt, int seconds) = 0;
  virtual void waitOver() = 0;

 protected:
  ~ActionListener() = default;
};

}  // namespace zulcan::host
