/*
 * Writes the program's messages to standard error, each after "zulcan-host: ", and flushes
 * standard output first so that earlier output keeps its place. finishCommand prints a command's
 * lines on standard output, then reports its refusal, and turns the outcome into the exit status.
 */
#include "host/messages.h"

#include <cstdio>

#include "host/cli.h"

namespace zulcan::host {

void say(const std::string& text) {
  std::fflush(stdout);  // what was printed before stays before
  std::fprintf(stderr, "zulcan-host: %s\n", text.c_str());
}

void warn(const std::string& text) {
  say("warning: " + text);
}

void failure(const std::string& what, HRESULT result,
             std::initializer_list<LibraryMeaning> meanings) {
  say(what + ": " + describeResult(result, meanings));
}

void report(const Refusal& refusal) {
  // An empty pluginText prints nothing, so only the message line appears.
  if (!refusal.pluginText.empty()) {
    say(refusal.pluginText);
  }
  say(refusal.message);
}

int finishCommand(const ActionResult& result) {
  for (const std::string& line : result.lines) {
    std::printf("%s\n", line.c_str());
  }
  if (result.refusal) {
    report(*result.refusal);
    return kExitRefused;
  }
  return kExitOk;
}

// Text that does not convert gives an empty string.
std::wstring wide(const std::string& argument) {
  return fromLocale(argument).value_or(std::wstring());
}

}  // namespace zulcan::host
