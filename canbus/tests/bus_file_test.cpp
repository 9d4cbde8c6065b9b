// Buses kept in a file: reading, re-reading after edits, writing changes back with the user's
// comments, and files that are missing, garbled or cannot be written.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "canbus/tests/test_support.h"

namespace zulcan::sim::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace can = CANDeviceInterface1;

// The fixture bus puts comments before the file, before a section and inside a section, so the
// write-back test can check that each one survives. Device2 has no ID line and Led = False, which
// a later test turns to True.
constexpr const char* kFile = R"(; Test bench bus
; two devices

[Bus]
ButtonWaitMs = 0

; the main pump
[Device1]
Name = Pump
Type = QM-Pump
ID = 5

[Device2]
Name = Valve
; stays off until needed
Led = False
)";

// Gives the file the modification time `seconds`.`nanoseconds`, so a test controls exactly
// what changes between two reads.
void setMtime(const std::string& path, time_t seconds, long nanoseconds) {
  // Both entries, the access time and then the modification time, get the same value. ASSERT_EQ in
  // a void helper only returns from the helper, so a failure here does not stop the calling test
  // by itself.
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Before each test the fixture writes kFile into a fresh temporary directory and loads it, so
// every test starts from its own file holding Pump and Valve.
class BusFileTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    path_ = dir_.file("bus.ini");
    writeFile(path_, kFile);
    ASSERT_EQ(zulcanSimLoadBusFile(path_.c_str()), 0);
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(BusFileTest, ChangesAreWrittenBackKeepingComments) {
  Descriptor pump = device("Pump");
  // The new name holds double quotes and a line feed, so the write-back has to quote and escape
  // it, as the expected Name line below shows.
  ASSERT_EQ(can::saveDeviceName(&pump, "Main \"Pump\"\nline two"), 0);
  // The device is looked up by its new name, so the rename has already taken effect in memory
  // before the ID is assigned.
  Descriptor renamed = device("Main \"Pump\"\nline two");
  ASSERT_EQ(can::assignDeviceID(&renamed, 17), 0);
  Descriptor valve = device("Valve");
  ASSERT_EQ(can::saveLightLed(&valve, true), 0);

  std::string text = readFile(path_);
  // Each expected piece spans a comment and the line after it, so it proves both that the comment
  // stayed and that it stayed in place. For example, "; stays off until needed" still comes right
  // before the Led line, which now says True.
  for (const char* kept : {"; Test bench bus\n; two devices\n", "; the main pump\n[Device1]\n",
                           "; stays off until needed\nLed = True\n",
                           "Name = \"Main \\\"Pump\\\"\\nline two\"\n", "ID = 17\n"}) {
    EXPECT_THAT(text, HasSubstr(kept));
  }
  // The line feed in the name stays an escape: the file has as many lines as before.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            std::count(kFile, kFile + std::strlen(kFile), '\n'));

  // A fresh read of the file gives the same bus.
  ASSERT_EQ(zulcanSimLoadBusFile(path_.c_str()), 0);
  std::vector<Descriptor> records = poll();
  ASSERT_THAT(names(records), ElementsAre("Main \"Pump\"\nline two", "Valve"));
  // In kFile Device1 had ID 5, so 17 can only come from the ID line that was written back.
  EXPECT_EQ(records[0].idWord, 17u);
  EXPECT_TRUE(records[1].ledOn);
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(BusFileTest, EditsAreSeenAtTheNextCallEvenWithinOneSecond) {
  // The first poll reads the file at seconds 1700000000 and nanoseconds 100. The edit below keeps
  // the size, because "Pump" and "Pimp" have the same length, and keeps the second, so only the
  // nanoseconds differ.
  setMtime(path_, 1700000000, 100);
  ASSERT_THAT(names(poll()), ElementsAre("Pump", "Valve"));

  // Same size, same second, later nanoseconds.
  std::string edited = kFile;
  // 11 is the length of "Name = Pump", and the new text has the same length.
  edited.replace(edited.find("Name = Pump"), 11, "Name = Pimp");
  writeFile(path_, edited);
  setMtime(path_, 1700000000, 200);
  ASSERT_THAT(names(poll()), ElementsAre("Pimp", "Valve"));

  // Same modification time, different size.
  writeFile(path_, edited + "[Device3]\nName = Fan\n");
  // Setting the earlier time again after the longer write leaves the file size as the only
  // difference the next poll can notice.
  setMtime(path_, 1700000000, 200);
  EXPECT_THAT(names(poll()), ElementsAre("Pimp", "Valve", "Fan"));

  // A device set absent leaves the bus.
  writeFile(path_, edited + "[Device3]\nName = Fan\nPresent = False\n");
  // No time is set here, so the write leaves the file with a time other than the one set before.
  // The Device3 section stays in the file but its device is no longer listed.
  EXPECT_THAT(names(poll()), ElementsAre("Pimp", "Valve"));
}

// 2040: past the last second of a 32-bit time_t, where stat on the 32-bit target used to fail
// and the bus file looked unreadable.
TEST_F(BusFileTest, AFileDatedAfter2038IsReadWatchedAndWrittenBack) {
  constexpr time_t k2040 = 2208988800;  // 2040-01-01 00:00:00 UTC
  setMtime(path_, k2040, 100);
  ASSERT_THAT(names(poll()), ElementsAre("Pump", "Valve"));

  Descriptor pump = device("Pump");
  ASSERT_EQ(can::saveDeviceName(&pump, "Far Pump"), 0);
  EXPECT_THAT(readFile(path_), HasSubstr("Name = \"Far Pump\"\n"));

  std::string edited = kFile;
  // The edit starts from the original text, so it also drops the "Far Pump" rename; the poll then
  // shows Pump again next to Vane.
  edited.replace(edited.find("Name = Valve"), 12, "Name = Vane");
  writeFile(path_, edited);
  setMtime(path_, k2040, 200);
  EXPECT_THAT(names(poll()), ElementsAre("Pump", "Vane"));
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(BusFileTest, AMissingFileIsAnEmptyBusUntilItAppears) {
  std::filesystem::remove(path_);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(poll().empty());
  EXPECT_TRUE(poll().empty());
  // Two polls against the missing file print one line, so the unreadable file is reported once and
  // not once per poll.
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("cannot be read"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // Recreating the file at the same path is noticed by the next poll, with no new load call.
  writeFile(path_, "[Device1]\nName = Back\n");
  EXPECT_THAT(names(poll()), ElementsAre("Back"));
}

TEST_F(SimulatorTest, ThingsThatAreNoBusFileGiveAnEmptyBus) {
  // Each path exists as something other than a regular file, or not at all. Loading still returns
  // 0, and the failure shows only as an empty bus plus a diagnostic that carries the reason text.
  TempDir dir;
  std::string fifo = dir.file("fifo");
  // A named pipe exists on disk but is not a regular file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{dir.path(), "Is a directory"},
               {fifo, "not a regular file"},
               {dir.file("missing.ini"), "No such file or directory"}};
  for (const auto& c : cases) {
    ASSERT_EQ(zulcanSimLoadBusFile(c.path.c_str()), 0);
    EXPECT_TRUE(poll().empty()) << c.path;
    EXPECT_TRUE(anyContains(diagnostics(), c.reason)) << c.path;
  }
}

TEST_F(BusFileTest, AGarbledFileIsReportedOnceNotPerPoll) {
  writeFile(path_, "[Device1]\nName = A\n%%% garbage\nID = 300\n");
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) {
    EXPECT_THAT(names(poll()), ElementsAre("A"));
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  // Five polls give exactly two stderr lines, one for each problem, so neither problem is reported
  // again on later polls.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_THAT(err, HasSubstr("line 3 is not understood"));
  EXPECT_THAT(err, HasSubstr("ID 300 is outside 0-63"));
}

TEST_F(BusFileTest, AChangeThatCannotBeWrittenFailsAndChangesNothing) {
  Descriptor pump = device("Pump");
  std::string before = readFile(path_);
  // A file size limit of 0 makes every write fail, also for root.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit none = old;
  none.rlim_cur = 0;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  int rc = can::saveLightLed(&pump, true);
  // The limit and the signal handler are restored before any expectation, so the checks below can
  // read and write files normally.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, ZULCAN_SIM_E_IO);
  EXPECT_TRUE(anyContains(diagnostics(), "cannot be written"));
  // The LED stays off in memory as well: a change that cannot be written is not applied anywhere.
  EXPECT_FALSE(device("Pump").ledOn);
  EXPECT_EQ(readFile(path_), before);
  EXPECT_EQ(std::filesystem::directory_iterator(dir_.path())->path(), path_);  // no temporary
}

TEST_F(SimulatorTest, TheExampleBusFileReadsCleanly) {
  TempDir dir;
  // The example bus is copied into a temporary directory, so the calls below load the copy and not
  // the shared example file.
  std::string copy = dir.file("example.ini");
  writeFile(copy, readFile(ZULCAN_EXAMPLE_BUS));
  ASSERT_EQ(zulcanSimLoadBusFile(copy.c_str()), 0);
  std::vector<Descriptor> records = poll();
  EXPECT_THAT(names(records), ElementsAre("Conveyor Drive", "Gate Sensor"));
  // The streamed message is built only when the expectation fails, and then the list has at least
  // one entry for [0].
  EXPECT_TRUE(diagnostics().empty()) << diagnostics()[0];
  char report[1024];
  // Gate Sensor's self-test returns 2 and the report text given by the example file.
  EXPECT_EQ(can::selfTest(&records[1], report, sizeof(report)), 2);
  EXPECT_STREQ(report, "Probe 1 open circuit: FAILED\nResult: failed");
}

TEST_F(BusFileTest, TheEnvironmentNamesTheBusFile) {
  // Reset reads ZULCAN_SIM_BUS; once the variable is removed, the next reset goes back to the
  // built-in bus of four devices.
  setenv("ZULCAN_SIM_BUS", path_.c_str(), 1);
  zulcanSimReset();
  EXPECT_THAT(names(poll()), ElementsAre("Pump", "Valve"));
  unsetenv("ZULCAN_SIM_BUS");
  zulcanSimReset();
  EXPECT_EQ(poll().size(), 4u);  // the built-in bus
}

}  // namespace
}  // namespace zulcan::sim::test
