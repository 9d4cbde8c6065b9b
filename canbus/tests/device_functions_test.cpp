// The nine device functions against buses held in memory: records, changes, injected and
// configured failures, the call log and bad bus text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "canbus/tests/test_support.h"
#include "txl/tests/test_locales.h"

namespace zulcan::sim::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace can = CANDeviceInterface1;

// Device3 is set not present, so polls list only Pump and Valve. Valve configures a self-test
// failure of 4 and a firmware failure of 9, each with its own text. Pump's quoted report holds a
// backslash-n, which later tests read back as a real line break.
constexpr const char* kBus = R"([Bus]
ButtonWaitMs = 0

[Device1]
Name = Pump
Type = QM-Pump
ID = 5
Info0 = Serial 1
Info2 = Rev B
SelfTestReport = "line one\nline two"

[Device2]
Name = Valve
Type = QM-Valve
ID = 6
Led = True
SelfTestResult = 4
SelfTestReport = Valve stuck
FirmwareResult = 9
FirmwareText = Image rejected

[Device3]
Name = Ghost
Present = False
)";

// Value-initialised, so copying at most size-1 bytes always leaves a terminating zero. Every other
// field stays zero, which lets tests address a device by name alone, even one that is absent.
Descriptor named(const std::string& name) {
  Descriptor d{};
  std::strncpy(d.name, name.c_str(), sizeof(d.name) - 1);
  return d;
}

// SimulatorTest::SetUp resets to the built-in bus first; kBus then replaces it. Firmware time is
// set to zero because the update tests read progress 100 straight after updateFirmware returns.
class DeviceFunctionsTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    ASSERT_EQ(zulcanSimLoadBusText(kBus), 0);
    zulcanSimSetFirmwareMs(0);
  }
};

// A plain TEST without the fixture, so it resets the simulator itself at the start and again at
// the end.
TEST(DescriptorLayout, FieldsSitAtTheirOffsets) {
  zulcanSimReset();
  ASSERT_EQ(zulcanSimLoadBusText("[Device1]\nName = N\nType = T\nID = 42\nInfo0 = I0\n"
                                 "Info1 = I1\nInfo2 = I2\nInfo3 = I3\nInfo4 = I4\nLed = True\n"),
            0);
  // Filled with 0xAB so any byte the list call does not write shows up. The size must match the
  // descriptor exactly, which the next line checks.
  unsigned char raw[472];
  std::memset(raw, 0xAB, sizeof(raw));
  ASSERT_EQ(sizeof(Descriptor), sizeof(raw));
  ASSERT_EQ(can::getListOfDevices(reinterpret_cast<Descriptor*>(raw), 1), 1);
  // Reads the first four bytes as a native-order uint32 without casting the byte buffer to a wider
  // type.
  uint32_t idWord = 0;
  std::memcpy(&idWord, raw, 4);
  EXPECT_EQ(idWord, 42u);
  // The name sits at 8, and each 64-byte text field follows the last: 8, 72, …, 392. The field at
  // 392 ends at 456, where the LED byte sits.
  const struct {
    std::size_t offset;
    const char* text;
  } fields[] = {{8, "N"},    {72, "T"},   {136, "I0"}, {200, "I1"},
                {264, "I2"}, {328, "I3"}, {392, "I4"}};
  for (const auto& f : fields) {
    EXPECT_STREQ(reinterpret_cast<const char*>(raw + f.offset), f.text) << "offset " << f.offset;
  }
  EXPECT_EQ(raw[456], 1);
  // Bytes 4-7, between the ID word and the name, and bytes 457-471, after the LED, must come back
  // zero rather than 0xAB. So the list call clears padding instead of leaving the caller's bytes.
  for (std::size_t i : {4u, 5u, 6u, 7u, 457u, 471u}) {
    EXPECT_EQ(raw[i], 0) << "byte " << i;
  }
  zulcanSimReset();
}

// Runs on the built-in bus, not kBus. Every record must be terminated within name and infoText4,
// carry non-empty text, have a unique name and give a self-test report.
TEST_F(SimulatorTest, BuiltInBusLooksLikeARealBus) {
  std::vector<Descriptor> records = poll();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(can::getNumberOfDevices(), static_cast<int>(records.size()));
  std::vector<std::string> seen = names(records);
  for (const Descriptor& d : records) {
    EXPECT_NE(std::memchr(d.name, 0, sizeof(d.name)), nullptr);
    EXPECT_NE(std::memchr(d.infoText4, 0, sizeof(d.infoText4)), nullptr);
    EXPECT_GT(std::strlen(d.name), 0u);
    EXPECT_GT(std::strlen(d.deviceType), 0u);
    EXPECT_GT(std::strlen(d.infoText0), 0u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string(d.name)), 1);
    char report[1024] = "";
    can::selfTest(&d, report, sizeof(report));
    EXPECT_GT(std::strlen(report), 0u) << d.name;
  }
  // The demo bus has a device waiting with its button pressed, so broadcast IDs find a taker.
  EXPECT_EQ(can::assignBroadcastDeviceID(33), 0);
}

// Info1 and Led are absent for Pump, so they read as empty and off. Device3 is absent from the
// list because Present = False.
TEST_F(DeviceFunctionsTest, BusTextReachesTheRecords) {
  std::vector<Descriptor> records = poll();
  ASSERT_THAT(names(records), ElementsAre("Pump", "Valve"));  // Ghost is not present
  EXPECT_EQ(records[0].idWord, 5u);
  EXPECT_STREQ(records[0].deviceType, "QM-Pump");
  EXPECT_STREQ(records[0].infoText0, "Serial 1");
  EXPECT_STREQ(records[0].infoText1, "");
  EXPECT_STREQ(records[0].infoText2, "Rev B");
  EXPECT_FALSE(records[0].ledOn);
  EXPECT_TRUE(records[1].ledOn);
}

// The buffer is filled with 0xAB. Capacity 1 writes only the first record, so the second record's
// first byte must stay 0xAB. Zero or negative capacity returns 0 even with a null array; only null
// with a positive capacity is refused.
TEST_F(DeviceFunctionsTest, ListFillsNoMoreThanItsCapacity) {
  Descriptor records[2];
  std::memset(records, 0xAB, sizeof(records));
  EXPECT_EQ(can::getListOfDevices(records, 1), 1);
  EXPECT_STREQ(records[0].name, "Pump");
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&records[1])[0], 0xAB);
  EXPECT_EQ(can::getListOfDevices(records, 0), 0);
  EXPECT_EQ(can::getListOfDevices(nullptr, 0), 0);
  EXPECT_EQ(can::getListOfDevices(records, -3), 0);
  EXPECT_EQ(can::getListOfDevices(nullptr, 2), ZULCAN_SIM_E_INVALID);
}

TEST_F(DeviceFunctionsTest, ListAndCountAnswerWhatTheBusOrATestSays) {
  Descriptor records[4];
  std::memset(records, 0xAB, sizeof(records));
  // ListResult in [Bus] makes the call return -7 without writing anything. Byte 8, the start of
  // the first name, is still 0xAB.
  ASSERT_EQ(zulcanSimLoadBusText("[Bus]\nListResult = -7\n[Device1]\nName = A\n"), 0);
  EXPECT_EQ(can::getListOfDevices(records, 4), -7);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(records)[8], 0xAB);

  ASSERT_EQ(zulcanSimLoadBusText(kBus), 0);
  ASSERT_EQ(zulcanSimInjectResult("getListOfDevices", nullptr, -3), 0);
  EXPECT_EQ(can::getListOfDevices(records, 4), -3);
  // A non-negative injection still fills what fits: a caller must not trust the count.
  ASSERT_EQ(zulcanSimInjectResult("getListOfDevices", nullptr, 5), 0);
  // The injected 5 is returned even though capacity 1 let only Pump be written.
  EXPECT_EQ(can::getListOfDevices(records, 1), 5);
  EXPECT_STREQ(records[0].name, "Pump");
  ASSERT_EQ(zulcanSimInjectResult("getNumberOfDevices", nullptr, -1), 0);
  EXPECT_EQ(can::getNumberOfDevices(), -1);
  // With injections cleared, the count is the real one again: Pump and Valve give 2.
  zulcanSimClearInjections();
  EXPECT_EQ(can::getNumberOfDevices(), 2);
}

// Each call finds its device by the descriptor's name. So the LED and ID changes must come before
// the rename; once renamed, the old "Pump" record no longer matches, as the last line shows.
TEST_F(DeviceFunctionsTest, ChangesShowInTheNextPoll) {
  Descriptor pump = device("Pump");
  EXPECT_EQ(can::saveLightLed(&pump, true), 0);
  EXPECT_EQ(can::assignDeviceID(&pump, 63), 0);
  EXPECT_EQ(can::saveDeviceName(&pump, "Main Pump"), 0);
  Descriptor changed = device("Main Pump");
  EXPECT_TRUE(changed.ledOn);
  EXPECT_EQ(changed.idWord, 63u);
  EXPECT_THAT(names(poll()), ElementsAre("Main Pump", "Valve"));
  // The old record no longer names a device on the bus.
  EXPECT_EQ(can::saveLightLed(&pump, false), ZULCAN_SIM_E_NO_DEVICE);
}

// 80 bytes with X at index 62, the 63rd byte. The stored name must be exactly the first 63 bytes
// and end in X.
TEST_F(DeviceFunctionsTest, RenameCutsTo63BytesLikeTheCaller) {
  Descriptor pump = device("Pump");
  std::string longName(80, 'n');
  longName[62] = 'X';
  ASSERT_EQ(can::saveDeviceName(&pump, longName.c_str()), 0);
  std::vector<std::string> seen = names(poll());
  EXPECT_EQ(seen[0], longName.substr(0, 63));
}

// Names come in the caller's locale encoding; a cut never splits one of its characters.
TEST_F(DeviceFunctionsTest, RenameCutsAtTheLastWholeCharacter) {
  // openLocale yields null when a locale cannot be made. Without UTF-8 the test skips, freeing
  // Latin-1 first if it was opened.
  locale_t utf8 = qm::txl::test::openLocale("C.UTF-8");
  locale_t latin1 = qm::txl::test::openLocale("latin1");
  if (utf8 == nullptr) {
    if (latin1 != nullptr) {
      freelocale(latin1);
    }
    GTEST_SKIP() << "C.UTF-8 is not available here";
  }
  const std::string a62(62, 'a');
  const struct {
    const char* title;
    locale_t locale;
    std::string name;
    std::string kept;
  } cases[] = {
      {"UTF-8, two-byte character across the limit", utf8, a62 + "\xC3\xB6", a62},
      {"UTF-8, 63 bytes ending in a whole character", utf8, std::string(61, 'a') + "\xC3\xB6z",
       std::string(61, 'a') + "\xC3\xB6"},
      {"UTF-8, three-byte character across the limit", utf8, std::string(61, 'a') + "\xE2\x82\xAC",
       std::string(61, 'a')},
      {"Latin-1, every byte a whole character", latin1, a62 + "\xC3\xA9", a62 + "\xC3"},
  };
  // In the UTF-8 cases, 62 + 2 = 64 bytes would split the character at 63, so 62 are kept. 61 + 2
  // + 1 = 64 keeps 63 bytes, ending on the whole character. 61 + 3 = 64 keeps 61. In Latin-1 every
  // byte is a character, so 63 bytes survive.
  for (const auto& c : cases) {
    if (c.locale == nullptr) {
      continue;  // the build could not generate the Latin-1 locale
    }
    // Reloaded for each case so every rename starts from a device called Pump.
    ASSERT_EQ(zulcanSimLoadBusText(kBus), 0);
    Descriptor pump = device("Pump");
    // uselocale changes only this thread's locale, and only around the call. Polls and checks then
    // run in the previous locale.
    locale_t previous = uselocale(c.locale);
    const int rc = can::saveDeviceName(&pump, c.name.c_str());
    uselocale(previous);
    EXPECT_EQ(rc, 0) << c.title;
    EXPECT_EQ(names(poll())[0], c.kept) << c.title;
  }
  for (locale_t loc : {utf8, latin1}) {
    if (loc != nullptr) {
      freelocale(loc);
    }
  }
}

// Empty names are refused, as are leading or trailing blanks, including a blank that only becomes
// trailing after the cut to 63 bytes (62 a's, then a space). Tabs, line feeds, quotes and
// INI-special characters are kept exactly. After each call the name is either the new one or still
// Pump.
TEST_F(DeviceFunctionsTest, RenameKeepsOnlyNamesThatReadBackIdentically) {
  const struct {
    std::string name;
    int result;
  } cases[] = {
      {"", ZULCAN_SIM_E_INVALID},
      {" Pump", ZULCAN_SIM_E_INVALID},
      {"Pump ", ZULCAN_SIM_E_INVALID},
      {std::string(62, 'a') + " b", ZULCAN_SIM_E_INVALID},  // blank at the end once cut
      {"tab\there", 0},
      {"line\nfeed", 0},
      {"say \"hi\"", 0},
      {"back\\slash [x] ; y = z", 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(zulcanSimLoadBusText(kBus), 0);
    Descriptor pump = device("Pump");
    EXPECT_EQ(can::saveDeviceName(&pump, c.name.c_str()), c.result) << c.name;
    EXPECT_EQ(names(poll())[0], c.result == 0 ? c.name : "Pump") << c.name;
  }
}

// Ghost is present = false and Stranger is not on the bus; both answer NO_DEVICE. selfTest still
// writes a "does not answer" text. checkUpdateProgress returns 0 and sets progress to 0 for them.
TEST_F(DeviceFunctionsTest, CallsForMissingDevicesFailCleanly) {
  Descriptor ghost = named("Ghost");  // on the bus but not present
  Descriptor stranger = named("Stranger");
  for (Descriptor* d : {&ghost, &stranger}) {
    char text[256] = "";
    int progress = -1;
    EXPECT_EQ(can::saveDeviceName(d, "New"), ZULCAN_SIM_E_NO_DEVICE);
    EXPECT_EQ(can::saveLightLed(d, true), ZULCAN_SIM_E_NO_DEVICE);
    EXPECT_EQ(can::assignDeviceID(d, 3), ZULCAN_SIM_E_NO_DEVICE);
    EXPECT_EQ(can::selfTest(d, text, sizeof(text)), ZULCAN_SIM_E_NO_DEVICE);
    EXPECT_THAT(text, HasSubstr("does not answer"));
    EXPECT_EQ(can::updateFirmware(d, nullptr, 0, text, sizeof(text)), ZULCAN_SIM_E_NO_DEVICE);
    EXPECT_EQ(can::checkUpdateProgress(d, &progress), 0);
    EXPECT_EQ(progress, 0);
  }
  // A null descriptor is refused by every call. On a real device, a null name or a null progress
  // pointer is refused too.
  char text[16];
  int progress = 0;
  EXPECT_EQ(can::saveDeviceName(nullptr, "x"), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(can::saveLightLed(nullptr, true), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(can::assignDeviceID(nullptr, 1), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(can::selfTest(nullptr, text, sizeof(text)), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(can::updateFirmware(nullptr, nullptr, 0, text, sizeof(text)), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(can::checkUpdateProgress(nullptr, &progress), ZULCAN_SIM_E_INVALID);
  Descriptor pump = device("Pump");
  EXPECT_EQ(can::saveDeviceName(&pump, nullptr), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(can::checkUpdateProgress(&pump, nullptr), ZULCAN_SIM_E_INVALID);
}

// A failure configured in the bus (the *Result keys) and the same failure injected by a test
// behave alike: the call returns it and the device stays as it was.
TEST_F(DeviceFunctionsTest, FailuresFromTheBusOrInjectedChangeNothing) {
  // function names the call for injection, busKey is the *Result key that configures the same
  // failure, call runs it, and unchanged checks the device after the failure.
  struct Row {
    const char* function;
    const char* busKey;
    std::function<int(const Descriptor&)> call;
    std::function<void(const Descriptor& after)> unchanged;
  };
  // assignBroadcastDeviceID shares AssignResult with assignDeviceID. Its call presses Pump's
  // button first so a device is there to take the ID.
  const Row rows[] = {
      {"saveDeviceName", "RenameResult",
       [](const Descriptor& d) { return can::saveDeviceName(&d, "Other"); },
       [](const Descriptor& after) { EXPECT_STREQ(after.name, "Pump"); }},
      {"saveLightLed", "LedResult", [](const Descriptor& d) { return can::saveLightLed(&d, true); },
       [](const Descriptor& after) { EXPECT_FALSE(after.ledOn); }},
      {"assignDeviceID", "AssignResult",
       [](const Descriptor& d) { return can::assignDeviceID(&d, 7); },
       [](const Descriptor& after) { EXPECT_EQ(after.idWord, 5u); }},
      {"assignBroadcastDeviceID", "AssignResult",
       [](const Descriptor&) {
         zulcanSimPressButton("Pump");
         return can::assignBroadcastDeviceID(7);
       },
       [](const Descriptor& after) { EXPECT_EQ(after.idWord, 5u); }},
      {"selfTest", "SelfTestResult",
       [](const Descriptor& d) {
         char report[64] = "";
         int rc = can::selfTest(&d, report, sizeof(report));
         // The configured report is written even though the call fails.
         EXPECT_STREQ(report, "line one\nline two");  // the report comes with the failure
         return rc;
       },
       [](const Descriptor&) {}},
      {"updateFirmware", "FirmwareResult",
       [](const Descriptor& d) {
         char text[256] = "";
         int rc = can::updateFirmware(&d, nullptr, 0, text, sizeof(text));
         // pumpSection sets no FirmwareText, so the failure text is built from the code 7.
         EXPECT_STREQ(text, "Firmware update failed (error 7)");
         return rc;
       },
       [](const Descriptor&) {}},
  };
  // A minimal Pump with ID 5. In the bus pass it gets the row's key appended as "<busKey> = 7".
  std::string pumpSection =
      "[Device1]\nName = Pump\nID = 5\n"
      "SelfTestReport = \"line one\\nline two\"\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function);
    // Each row runs twice: once with the failure from the bus text and once with it injected.
    for (bool injected : {false, true}) {
      SCOPED_TRACE(injected ? "injected" : "from the bus");
      // Keeps the injection of the previous pass from reaching this one.
      zulcanSimClearInjections();
      std::string bus = pumpSection + (injected ? "" : std::string(row.busKey) + " = 7\n");
      ASSERT_EQ(zulcanSimLoadBusText(bus.c_str()), 0);
      if (injected) {
        // An injection for another device leaves Pump alone; one for Pump takes effect.
        ASSERT_EQ(zulcanSimInjectResult(row.function, "Valve", 8), 0);
        ASSERT_EQ(zulcanSimInjectResult(row.function, "Pump", 7), 0);
      }
      // device("Pump") is fetched fresh for the call and again afterwards, so the check sees the
      // state after the failure.
      EXPECT_EQ(row.call(device("Pump")), 7);
      row.unchanged(device("Pump"));
    }
  }
}

// Valve's configured result 4 is returned with its report. A 6-byte buffer holds "Valve" plus a
// zero, and the 'z' fill would show a missing terminator. A null buffer of size 0 still returns
// the result.
TEST_F(DeviceFunctionsTest, SelfTestWritesItsReportWithinTheBuffer) {
  Descriptor valve = device("Valve");
  char report[1024];
  EXPECT_EQ(can::selfTest(&valve, report, sizeof(report)), 4);
  EXPECT_STREQ(report, "Valve stuck");
  char small[6];
  std::memset(small, 'z', sizeof(small));
  EXPECT_EQ(can::selfTest(&valve, small, sizeof(small)), 4);
  EXPECT_STREQ(small, "Valve");
  Descriptor pump = device("Pump");
  EXPECT_EQ(can::selfTest(&pump, report, sizeof(report)), 0);
  EXPECT_STREQ(report, "line one\nline two");
  EXPECT_EQ(can::selfTest(&pump, nullptr, 0), 0);
}

// 64 is the first ID out of range, and 0xFFFFFFFF is refused too. Pump keeps its ID 5.
TEST_F(DeviceFunctionsTest, IdsAbove63AreRefused) {
  Descriptor pump = device("Pump");
  EXPECT_EQ(can::assignDeviceID(&pump, 64), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(can::assignBroadcastDeviceID(0xFFFFFFFFu), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(device("Pump").idWord, 5u);
}

// With no button pressed, the call times out. Ghost's press cannot answer because it is not
// present. Valve's press gives it 21 and is then used up.
TEST_F(DeviceFunctionsTest, BroadcastIdGoesToTheDeviceWhoseButtonIsPressed) {
  EXPECT_EQ(can::assignBroadcastDeviceID(20), ZULCAN_SIM_E_TIMEOUT);
  zulcanSimPressButton("Ghost");  // not present: cannot answer
  EXPECT_EQ(can::assignBroadcastDeviceID(20), ZULCAN_SIM_E_TIMEOUT);
  zulcanSimPressButton("Valve");
  EXPECT_EQ(can::assignBroadcastDeviceID(21), 0);
  EXPECT_EQ(device("Valve").idWord, 21u);
  EXPECT_EQ(can::assignBroadcastDeviceID(22), ZULCAN_SIM_E_TIMEOUT);  // the press is used up

  // ButtonPressed in the bus holds the button down for good.
  ASSERT_EQ(zulcanSimLoadBusText("[Bus]\nButtonWaitMs = 0\n[Device1]\nName = A\n"
                                 "[Device2]\nName = B\nButtonPressed = True\n"),
            0);
  // B stays pressed, so it takes 30 and then 31. A never had an ID key and keeps 0.
  EXPECT_EQ(can::assignBroadcastDeviceID(30), 0);
  EXPECT_EQ(can::assignBroadcastDeviceID(31), 0);
  EXPECT_EQ(device("B").idWord, 31u);
  EXPECT_EQ(device("A").idWord, 0u);
}

// A successful update leaves the text alone and reports progress 100. Valve fails with 9 and its
// FirmwareText, cut to "Image" in 6 bytes. A null image with size 4 is refused. The injected -8 is
// returned while progress is still written as 100.
TEST_F(DeviceFunctionsTest, FirmwareUpdateEndsWithTheBusResult) {
  Descriptor pump = device("Pump");
  Descriptor valve = device("Valve");
  const unsigned char image[] = {1, 2, 3, 4};
  char text[256] = "untouched";
  int progress = -1;
  EXPECT_EQ(can::updateFirmware(&pump, image, sizeof(image), text, sizeof(text)), 0);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(can::checkUpdateProgress(&pump, &progress), 0);
  EXPECT_EQ(progress, 100);
  EXPECT_EQ(can::updateFirmware(&valve, nullptr, 0, text, sizeof(text)), 9);
  EXPECT_STREQ(text, "Image rejected");
  char small[6];
  EXPECT_EQ(can::updateFirmware(&valve, nullptr, 0, small, sizeof(small)), 9);
  EXPECT_STREQ(small, "Image");
  EXPECT_EQ(can::updateFirmware(&pump, nullptr, 4, text, sizeof(text)), ZULCAN_SIM_E_INVALID);
  ASSERT_EQ(zulcanSimInjectResult("checkUpdateProgress", "Pump", -8), 0);
  progress = -1;
  EXPECT_EQ(can::checkUpdateProgress(&pump, &progress), -8);
  EXPECT_EQ(progress, 100);
}

// Strings are logged quoted, with control characters as \x and two hex digits and quotes
// backslashed. Null pointers are logged as null. A non-null device array shows only its capacity.
TEST_F(DeviceFunctionsTest, CallLogRecordsEveryCallWithItsArguments) {
  zulcanSimClearLog();
  Descriptor pump = named("Pump");
  Descriptor quote = named("a\"b\x01");
  Descriptor list[2];
  char text[256];
  int progress = 0;
  const unsigned char image[] = {'a'};
  can::getNumberOfDevices();
  can::getListOfDevices(list, 2);
  can::getListOfDevices(nullptr, 0);
  can::saveDeviceName(&pump, "New\tName");
  can::saveDeviceName(&quote, nullptr);
  can::saveLightLed(&pump, true);
  can::selfTest(&pump, text, sizeof(text));
  can::assignDeviceID(&pump, 12);
  can::assignDeviceID(nullptr, 13);
  can::assignBroadcastDeviceID(14);
  can::updateFirmware(&pump, image, 1, text, sizeof(text));
  can::updateFirmware(&pump, nullptr, 0, text, sizeof(text));
  can::checkUpdateProgress(&pump, &progress);
  EXPECT_THAT(
      logLines(),
      ElementsAre("getNumberOfDevices()", "getListOfDevices(capacity=2)",
                  "getListOfDevices(devices=null, capacity=0)",
                  "saveDeviceName(device=\"Pump\", name=\"New\\x09Name\")",
                  "saveDeviceName(device=\"a\\\"b\\x01\", name=null)",
                  "saveLightLed(device=\"Pump\", on=1)", "selfTest(device=\"Pump\", size=256)",
                  "assignDeviceID(device=\"Pump\", id=12)", "assignDeviceID(device=null, id=13)",
                  "assignBroadcastDeviceID(id=14)",
                  "updateFirmware(device=\"Pump\", size=1, image=e40c292c, textSize=256)",
                  "updateFirmware(device=\"Pump\", size=0, image=null, textSize=256)",
                  "checkUpdateProgress(device=\"Pump\")"));
  EXPECT_EQ(zulcanSimCallCount("getListOfDevices"), 2);
  // Both getListOfDevices calls count. zulcanSimClearLog leaves the count alone, so it reaches 3
  // at the end.
  EXPECT_EQ(zulcanSimPollCount(), 2);
  char small[8];
  // The full length of "getNumberOfDevices()", 20, is returned although only 7 characters and a
  // zero fit. Index 13 is one past the 13 entries.
  EXPECT_EQ(zulcanSimLogEntry(0, small, sizeof(small)), 20);
  EXPECT_STREQ(small, "getNumb");
  EXPECT_EQ(zulcanSimLogEntry(13, small, sizeof(small)), -1);
  EXPECT_EQ(zulcanSimLogEntry(-1, small, sizeof(small)), -1);

  // A call kept out of the log is still counted.
  zulcanSimClearLog();
  ASSERT_EQ(zulcanSimSetLogged("getListOfDevices", 0), 0);
  can::getListOfDevices(list, 2);
  can::getNumberOfDevices();
  EXPECT_THAT(logLines(), ElementsAre("getNumberOfDevices()"));
  EXPECT_EQ(zulcanSimPollCount(), 3);
}

// Function names must match exactly, including case. Gate positions 2 and -1 are refused, as are
// null or empty texts and paths.
TEST_F(SimulatorTest, ControlCallsRefuseUnknownNamesAndPositions) {
  EXPECT_EQ(zulcanSimInjectResult("getlistofdevices", nullptr, 1), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimInjectResult(nullptr, nullptr, 1), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimCallCount("nope"), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimSetLogged("nope", 0), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimWaitForCalls("nope", 1, 0), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimCloseGate("selfTest", 2), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimOpenGate("nope", ZULCAN_SIM_GATE_EXIT), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimWaitAtGate("selfTest", -1, 1, 0), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimPressButton(nullptr), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimLoadBusText(nullptr), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimLoadBusFile(nullptr), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimLoadBusFile(""), ZULCAN_SIM_E_INVALID);
  EXPECT_EQ(zulcanSimWaitForPolls(1, 0), 0);
}

// what names the case, text is the bus text loaded, and names are the device names expected from
// the poll.
struct BadBusCase {
  const char* what;
  std::string text;
  std::string report;  // part of the one stderr line expected
  std::vector<std::string> names;
};

class BadBusTextTest : public SimulatorTest, public ::testing::WithParamInterface<BadBusCase> {};

// The bus text is polled twice, but stderr must hold exactly one line: the complaint is printed
// once, not once per poll. It must also appear in the diagnostics. The devices that could be read
// survive with IDs within 0-63.
TEST_P(BadBusTextTest, KeepsWhatItCanReadAndSaysWhatIsWrong) {
  const BadBusCase& c = GetParam();
  ::testing::internal::CaptureStderr();
  // The result is not checked; a case passes on what survives and what is reported.
  zulcanSimLoadBusText(c.text.c_str());
  std::vector<Descriptor> records = poll();
  poll();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(names(records), ::testing::ElementsAreArray(c.names));
  EXPECT_THAT(err, HasSubstr(c.report));
  EXPECT_TRUE(anyContains(diagnostics(), c.report));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  for (const Descriptor& d : records) {
    EXPECT_LE(deviceId(d), 63u);
  }
}

// Longer than 63 bytes, so a name of this length is cut to 63. For a type, the case checks only
// that device A survives.
const std::string kLongName(70, 'L');

INSTANTIATE_TEST_SUITE_P(
    Cases, BadBusTextTest,
    ::testing::Values(
        BadBusCase{
            "garbled", "[Device1]\nName = A\nthis is not ini\n", "line 3 is not understood", {"A"}},
        BadBusCase{"before any section",
                   "Name = X\n[Device1]\nName = A\n",
                   "line 1 stands before any section",
                   {"A"}},
        BadBusCase{"id too big", "[Device1]\nName = A\nID = 99\n", "ID 99 is outside 0-63", {"A"}},
        BadBusCase{"id not a number",
                   "[Device1]\nName = A\nID = abc\n",
                   "ID = abc is not a whole number",
                   {"A"}},
        BadBusCase{"bad bool",
                   "[Device1]\nName = A\nPresent = maybe\n",
                   "Present = maybe is not True or False",
                   {"A"}},
        BadBusCase{"long name",
                   "[Device1]\nName = " + kLongName + "\n",
                   "Name is longer than 63 bytes",
                   {kLongName.substr(0, 63)}},
        BadBusCase{"long type",
                   "[Device1]\nName = A\nType = " + kLongName + "\n",
                   "Type is longer than 63 bytes",
                   {"A"}},
        BadBusCase{"no name", "[Device1]\nType = T\n", "[Device1] has no Name", {"Device1"}},
        BadBusCase{"unknown section",
                   "[Devices]\nName = X\n[Device1]\nName = A\n",
                   "unknown section [Devices]",
                   {"A"}},
        BadBusCase{
            "unknown key", "[Device1]\nName = A\nColour = red\n", "unknown key Colour", {"A"}},
        BadBusCase{"same name twice",
                   "[Device1]\nName = A\n[Device2]\nName = A\n",
                   "[Device1] and [Device2] have the same Name A",
                   {"A", "A"}},
        BadBusCase{
            "utf-16", std::string("\xff\xfe[\0B\0", 6), "cannot be read (INI error -3)", {}}),
    [](const auto& row) {
      // gtest parameter names may hold only letters, digits and underscores, so "id too big"
      // becomes "id_too_big" and "utf-16" becomes "utf_16".
      std::string n = row.param.what;
      for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
          ch = '_';
        }
      }
      return n;
    });

}  // namespace
}  // namespace zulcan::sim::test
