// Lines for the user on standard error, each starting with the program's name, and the
// arguments of the command line as wide text.
#pragma once

#include <initializer_list>
#include <string>

#include "com/result.h"
#include "host/text.h"

namespace zulcan::host {

// "zulcan-host: <text>"
void say(const std::string& text);
// "zulcan-host: warning: <text>"
void warn(const std::string& text);
// "zulcan-host: <what>: <the result by name and meaning>"
void failure(const std::string& what, HRESULT result,
             std::initializer_list<LibraryMeaning> meanings = {});

// A command-line argument as wide text (parseCommandLine has made sure it converts).
std::wstring wide(const std::string& argument);

}  // namespace zulcan::host
