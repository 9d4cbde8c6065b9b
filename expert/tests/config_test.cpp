// Reading the device configuration: defaults stand unless a value parses.
#include <gtest/gtest.h>

#include <string>

#include "expert/DeviceConfig.h"

namespace {

// Checks that the configuration getters return each key's default unless the stored value parses.
// Document loads a test's INI text through a read-only memory stream and destroys it with the
// test, so each case reads a fresh document. The poll interval cases show missing, empty,
// non-numeric and negative values all giving 10 seconds, while 0 stands, and section and key names
// match regardless of case and surrounding spaces.
struct Document {
  explicit Document(const std::string& text) : doc(iniCreate(0)) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_EQ(iniLoadStream(doc, f), 0);
    std::fclose(f);
  }
  ~Document() { iniDestroy(doc); }
  IniDocument* doc;
};

struct IntervalCase {
  const char* text;
  int32_t seconds;
};

class PollInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(PollInterval, FallsBackToTenSeconds) {
  Document config(GetParam().text);
  EXPECT_EQ(zulcan::getPollInterval(config.doc), GetParam().seconds) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PollInterval,
    ::testing::Values(IntervalCase{"[Global]\n", 10},
                      IntervalCase{"[Other]\nSecondsBetweenUpdates=3\n", 10},
                      IntervalCase{"[Global]\nSecondsBetweenUpdates=\n", 10},
                      IntervalCase{"[Global]\nSecondsBetweenUpdates=soon\n", 10},
                      // A negative interval would make the loop spin: it counts as missing.
                      IntervalCase{"[Global]\nSecondsBetweenUpdates=-5\n", 10},
                      IntervalCase{"[Global]\nSecondsBetweenUpdates=0\n", 0},
                      IntervalCase{"[ global ]\nsecondsbetweenupdates = 3\n", 3}),
    [](const auto& c) { return "Case" + std::to_string(c.index); });

// A negative number fails as unsigned and text fails as a number, so both keep the default passed
// in; a null document also yields the default.
TEST(DeviceConfig, EachKeyKeepsItsOwnDefault) {
  Document config(
      "[T]\nMinDeviceID=-5\nMaxDeviceID=abc\nAssignDeviceIDBroadcast=false\n"
      "VendorName=V\n");
  EXPECT_EQ(zulcan::getConfigUnsigned(config.doc, "T", "MinDeviceID", 0), 0u);
  EXPECT_EQ(zulcan::getConfigUnsigned(config.doc, "T", "MaxDeviceID", 63), 63u);
  EXPECT_FALSE(zulcan::getConfigBool(config.doc, "t", "AssignDeviceIDBroadcast", true));
  EXPECT_TRUE(zulcan::getConfigBool(config.doc, "T", "SupportSelfTest", true));
  EXPECT_EQ(zulcan::getConfigText(config.doc, "T", "VendorName", ""), "V");
  EXPECT_EQ(zulcan::getConfigText(config.doc, "T", "FirmwareFilePattern", "d"), "d");
  EXPECT_EQ(zulcan::getConfigText(nullptr, "T", "VendorName", "d"), "d");
}

}  // namespace
