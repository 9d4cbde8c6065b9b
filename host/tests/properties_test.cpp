/*
 * Builds a bag as a device's plug-in would fill it and checks three things. The first is the
 * grouped, labelled lines propertyLines makes from readProperties with and without --all. The
 * second is that propertiesJson keeps each value in its own kind with tag, group and label. The
 * third is imageNameFits against firmware file patterns.
 */
#include "host/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

#include "com/property_bag.h"
#include "host/com_ref.h"
#include "host/firmware.h"

namespace zulcan::host {
namespace {

// A device's bag as the plug-in fills it, in its (tag) order.
Ref<IvzSysPropertyBag> deviceBag() {
  Ref<IvzSysPropertyBag> bag(CQMComObject<CvzDynamicPropertyBag>::CreateAndAddRef());
  // Per the expectations below, 0x01001000 and 0x01037000 land in the fixed group, and three fixed
  // values are counted, hidden unless --all is given.
  bag->SetPropertyBool(0x01001000, 1);
  bag->SetPropertyULong(0x01002000, 14);
  // An empty vendor string is shown as "-".
  bag->SetPropertyString(0x01004000, L"");
  // The tab comes out escaped as \t in both the table and the JSON.
  bag->SetPropertyString(0x0101D000, L"Pump\t1");
  bag->SetPropertyLong(0x01024000, 0);
  // 0x000E0000 is 917504, which --all shows in decimal and hex.
  bag->SetPropertyULong(0x01037000, 0x000E0000);
  bag->SetPropertyBool(0x0104A000, 1);
  bag->SetPropertyString(0x0104B000, L"drive-*.bin");
  bag->SetPropertyULong(0x1A110000, 3);
  bag->SetPropertyString(0x1A111000, L"Firmware 1.0");
  bag->SetPropertyBool(0x1A115000, 1);
  bag->SetPropertyLong(0x7F000000, 5);  // a tag the host does not know
  return bag;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Properties, GroupedWithLabelsAndFixedValuesOnlyOnRequest) {
  std::setlocale(LC_ALL, "C.UTF-8");
  Ref<IvzSysPropertyBag> bag = deviceBag();
  const std::vector<PropertyRow> rows = readProperties(bag.get());
  const std::vector<std::string> lines = propertyLines(rows, false);
  // Name precedes Vendor although Vendor's tag is lower, so the order within a group is not tag
  // order. Labels are padded to the longest, "Firmware update" (15), plus two spaces: "Name" gets
  // 13 spaces.
  const std::vector<std::string> expected = {
      "Identity",
      "  Name             Pump\\t1",
      "  Vendor           -",
      "  Device ID        3",
      "",
      "Capabilities",
      "  Firmware update  yes",
      "  Firmware files   drive-*.bin",
      "",
      "Device texts",
      "  Info 1           Firmware 1.0",
      "",
      "State",
      "  Present          no",
      "  LED              on",
      "",
      "Other",
      "  0x7F000000       5",
      "",
      "3 fixed values not shown (--all shows them)",
  };
  EXPECT_EQ(lines, expected);

  const std::vector<std::string> all = propertyLines(rows, true);
  EXPECT_TRUE(has(all, "Fixed values"));
  // With --all each row also starts with its tag in hex as a column of its own.
  EXPECT_TRUE(has(all, "  0x01037000  Fixed            917504 (0x000E0000)"));
  EXPECT_TRUE(has(all, "  0x1A110000  Device ID        3"));
  std::setlocale(LC_ALL, "C");
}

TEST(Properties, JsonKeepsEveryValueInItsKind) {
  Ref<IvzSysPropertyBag> bag = deviceBag();
  // No locale is set here; the JSON is written as UTF-8 regardless.
  const std::string json = propertiesJson(L"Pump\t1", readProperties(bag.get()));
  for (const char* part :
       {"{\"item\": \"Pump\\t1\", \"properties\": [",
        "{\"tag\": \"0x01024000\", \"group\": \"state\", \"label\": \"Present\", \"kind\": "
        "\"int32\", \"value\": 0}",
        "{\"tag\": \"0x1A115000\", \"group\": \"state\", \"label\": \"LED\", \"kind\": \"bool\", "
        "\"value\": true}",
        "{\"tag\": \"0x01001000\", \"group\": \"fixed\", \"label\": \"Fixed\", \"kind\": "
        "\"bool\", \"value\": true}",
        "\"label\": \"0x7F000000\""}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
}

TEST(ImageName, MatchesTheTypesPattern) {
  struct Case {
    const char* path;
    const char* pattern;
    bool fits;
  };
  // A ';' in the pattern separates alternatives, and an empty pattern accepts any name.
  const Case cases[] = {
      {"/tmp/drive-2.0.bin", "drive-*.bin", true},
      {"drive-2.0.bin", "drive-*.bin", true},
      {"/images/drive-2.0.hex", "drive-*.bin", false},
      {"/drive-1/other.bin", "drive-*.bin", false},  // only the file name counts
      {"x.hex", "drive-*.bin;*.hex", true},
      {"anything", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imageNameFits(c.path, c.pattern), c.fits) << c.path << " " << c.pattern;
  }
}

}  // namespace
}  // namespace zulcan::host
