// The command line of zulcan-host: its options, its commands and their arguments.
//
// Exit statuses of the program: 0 done, 1 refused or failed, 2 usage error, 128 + the signal
// when a stop signal (Ctrl-C, SIGTERM) ended it before it was done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zulcan::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSignalBase = 128;

struct Options {
  std::string library;  // empty: the plug-in of the install tree the program belongs to
  int settleMs = 1000;  // longest wait for the plug-in's first look at the bus
  int refreshMs = 500;  // watch: time between two refreshes
  bool cleanExit = false;
  bool json = false;
  bool all = false;      // props: the fixed values too
  bool force = false;    // rename, selftest, firmware: act although the type offers no support
  bool noImage = false;  // firmware without an image file
  std::string command;
  std::string item;   // every command but info, items and watch
  std::string value;  // rename: the new name; set-id: the ID; led: on|off; firmware: the image
  unsigned deviceId = 0;
  bool ledOn = false;
  std::string listen = "127.0.0.1:8080";  // serve: ADDR:PORT
  std::string tokenFile;                  // serve: the access token's file
  uint64_t maxUpload = 64ull << 20;       // serve: the largest firmware image taken
};

// Fills `options` from the command line (the program name first). Returns nullopt to go on,
// or the exit status when the run is over: 0 after --help or --version (printed on standard
// output), kExitUsage after a usage error (printed on standard error). Arguments must be valid
// text in the locale's encoding, so set the locale first.
std::optional<int> parseCommandLine(int argc, const char* const* argv, Options& options);

}  // namespace zulcan::host
