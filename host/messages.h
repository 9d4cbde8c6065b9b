// Lines for the user on standard error, each starting with the program's name, and the
// arguments of the command line as wide text.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "com/result.h"
#include "host/countdown.h"
#include "host/outcome.h"
#include "host/text.h"

namespace zulcan::host {

// "zulcan-host: <text>"
void say(const std::string& text);
// "zulcan-host: warning: <text>"
void warn(const std::string& text);
// "zulcan-host: <what>: <the result by name and meaning>"
void failure(const std::string& what, HRESULT result,
             std::initializer_list<LibraryMeaning> meanings = {});
// The plug-in's text (when there is one), then the refusal's message.
void report(const Refusal& refusal);

// Prints the result's lines on standard output, then its refusal; returns the exit status.
int finishCommand(const ActionResult& result);

// The command line's listener: warnings and messages on standard error at once, and a
// countdown on a terminal while the plug-in waits for a button.
class TerminalListener final : public ActionListener {
 public:
  void warning(const std::string& text) override { warn(text); }
  void message(const std::string& text) override { say(text); }
  void buttonWait(const std::wstring&, const std::string&, int seconds) override {
    countdown_.emplace(seconds);
  }
  void waitOver() override { countdown_.reset(); }

 private:
  std::optional<Countdown> countdown_;
};

// A command-line argument as wide text (parseCommandLine has made sure it converts).
std::wstring wide(const std::string& argument);

}  // namespace zulcan::host
