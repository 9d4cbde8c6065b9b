// The subcommands of zulcan-host and its command line.
//
// Every command drives the expert only through the published interfaces. Exit statuses:
// 0 done, 1 refused or failed (the result code is printed by name, in hex and with its
// meaning), 2 usage error.
#pragma once

#include <string>
#include <vector>

#include "com/interfaces.h"

namespace zulcan::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;

struct Options {
  std::string library;  // empty: the install's library directory, relative to the program
  int settleMs = 1000;  // longest wait for the expert's first poll
  int refreshMs = 500;  // watch: time between two refreshes
  bool cleanExit = false;
  bool json = false;
  bool noImage = false;
  bool help = false;
  bool version = false;
  std::string command;
  std::vector<std::string> args;  // after the command, options removed
};

// Fills `options` from the command line. Returns kExitOk, or kExitUsage after printing what
// is wrong to standard error.
int parseCommandLine(int argc, char** argv, Options& options);

// Prints the help of `command` (empty: the program's) to standard output.
void printHelp(const std::string& command);

// Checks the command's arguments before anything is loaded; kExitUsage after printing why.
int checkArguments(const Options& options);

// Waits (at most options.settleMs) until the expert has merged its first poll: the item list
// then holds more than the interface item. An empty bus waits the whole time.
void settle(IvzSysExpert2* expert, int settleMs);

// Runs the command against a live expert; returns the exit status. `libraryPath` is what was
// loaded (shown by `info`).
int runCommand(IvzSysExpert2* expert, const Options& options, const std::string& libraryPath);

}  // namespace zulcan::host
