/*
 * Drives parseCommandLine through a table of argument lists, capturing standard error for each. It
 * checks the returned status, with -1 standing for none, meaning parsing goes on. It then checks
 * that the captured error contains the expected part and, for runs that go on, a predicate over
 * the parsed Options. The locale is C.UTF-8 during the cases so arguments are read as UTF-8, and C
 * is restored at the end.
 */
#include "host/cli.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

namespace zulcan::host {
namespace {

struct Case {
  const char* name;
  std::vector<const char*> args;              // after the program name
  // Compared with status.value_or(-1), so -1 stands for an empty optional.
  int status;                                 // -1: parsing goes on
  // find("") matches any output, so an empty string checks nothing about standard error.
  const char* error;                          // part of standard error, or empty
  std::function<bool(const Options&)> holds;  // for runs that go on
};

TEST(CommandLine, TableOfCases) {
  // Under this locale "bad \xC3" is a cut two-byte UTF-8 sequence, which the last case needs in
  // order to fail.
  std::setlocale(LC_ALL, "C.UTF-8");
  // The cases show that a plus sign and leading zeros are accepted, "-1" is treated as a value and
  // rejected for its range rather than as an unknown option, and a number too long for any integer
  // type is also reported as out of range.
  const Case cases[] = {
      {"plain ID",
       {"set-id", "Pump 1", "7"},
       -1,
       "",
       [](const Options& o) {
         return o.command == "set-id" && o.item == "Pump 1" && o.deviceId == 7;
       }},
      {"signed ID in range",
       {"set-id", "Pump 1", "+07"},
       -1,
       "",
       [](const Options& o) { return o.deviceId == 7; }},
      {"negative ID is a value",
       {"set-id", "Pump 1", "-1"},
       kExitUsage,
       "device ID -1 is out of range 0-63",
       nullptr},
      {"ID of any length",
       {"set-id", "Pump 1", "123456789012345678901234567890"},
       kExitUsage,
       "is out of range 0-63",
       nullptr},
      {"program options before the command",
       {"--settle-ms", "5", "--clean-exit", "items"},
       -1,
       "",
       [](const Options& o) { return o.settleMs == 5 && o.cleanExit && o.command == "items"; }},
      {"program options after the command",
       {"items", "--settle-ms=7", "--json"},
       -1,
       "",
       [](const Options& o) { return o.settleMs == 7 && o.json; }},
      {"options among the arguments",
       {"props", "--json", "Pump 1", "--all"},
       -1,
       "",
       [](const Options& o) { return o.json && o.all && o.item == "Pump 1"; }},
      {"dash value after --",
       {"rename", "Pump 1", "--", "-dash"},
       -1,
       "",
       [](const Options& o) { return o.value == "-dash"; }},
      {"dash value without --",
       {"rename", "Pump 1", "-dash"},
       kExitUsage,
       "unknown option -dash (a value that starts with '-' goes after '--'",
       nullptr},
      {"force",
       {"selftest", "--force", "Gauge 1"},
       -1,
       "",
       [](const Options& o) { return o.force && o.item == "Gauge 1"; }},
      {"firmware without image",
       {"firmware", "Pump 1", "--no-image"},
       -1,
       "",
       [](const Options& o) { return o.noImage && o.value.empty(); }},
      {"firmware with image and --no-image",
       {"firmware", "Pump 1", "a.bin", "--no-image"},
       kExitUsage,
       "not both",
       nullptr},
      {"led", {"led", "Pump 1", "on"}, -1, "", [](const Options& o) { return o.ledOn; }},
      {"refresh",
       {"watch", "--refresh-ms", "20"},
       -1,
       "",
       [](const Options& o) { return o.refreshMs == 20; }},
      {"refresh out of range",
       {"watch", "--refresh-ms", "3600001"},
       kExitUsage,
       "--refresh-ms 3600001 is out of range 0-3600000",
       nullptr},
      {"serve on loopback unless told otherwise",
       {"serve"},
       -1,
       "",
       [](const Options& o) {
         // The default upload limit is 64 << 20 = 67108864 bytes.
         return o.command == "serve" && o.listen == "127.0.0.1:8080" && o.tokenFile.empty() &&
                o.maxUpload == 64u << 20;
       }},
      {"serve elsewhere with a smaller upload",
       {"serve", "--listen", "[::]:0", "--max-upload", "512K", "--token-file", "t"},
       -1,
       "",
       [](const Options& o) {
         // "512K" is read as 512 << 10 = 524288 bytes.
         return o.listen == "[::]:0" && o.maxUpload == 512u << 10 && o.tokenFile == "t";
       }},
      {"serve on a name",
       {"serve", "--listen", "controller:8080"},
       kExitUsage,
       "the address must be numeric",
       nullptr},
      {"an option's value is no command",
       {"--library", "x.so"},
       kExitUsage,
       "no command given",
       nullptr},
      {"unknown command", {"blink", "Pump 1"}, kExitUsage, "unknown command \"blink\"", nullptr},
      {"text the locale cannot read",
       {"props", "bad \xC3"},
       kExitUsage,
       "argument is no valid text in the current locale",
       nullptr},
  };
  for (const Case& c : cases) {
    // The program name goes first, since the case lists hold only what comes after it.
    std::vector<const char*> argv = {"zulcan-host"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options options;
    testing::internal::CaptureStderr();
    const std::optional<int> status =
        parseCommandLine(static_cast<int>(argv.size()), argv.data(), options);
    const std::string error = testing::internal::GetCapturedStderr();
    // The captured error is appended to the failure message, so a failing case shows what the
    // parser printed.
    EXPECT_EQ(status.value_or(-1), c.status) << c.name << ": " << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    if (c.holds) {
      EXPECT_TRUE(c.holds(options)) << c.name;
    }
  }
  // Restores the C locale so later tests start from it.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace zulcan::host
