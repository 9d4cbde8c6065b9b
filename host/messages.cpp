#include "host/messages.h"

#include <cstdio>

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

std::wstring wide(const std::string& argument) {
  return fromLocale(argument).value_or(std::wstring());
}

}  // namespace zulcan::host
