#include "host/watch.h"

#include <gtest/gtest.h>

#include <clocale>

namespace zulcan::host {
namespace {

ItemRow device(const wchar_t* name, uint32_t id, bool present = true) {
  ItemRow row;
  row.name = name;
  row.present = present;
  row.type = L"Drive";
  row.id = id;
  row.firmware = true;
  row.rename = true;
  row.selfTest = false;
  return row;
}

TEST(WatchChanges, OneLinePerChangedColumn) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const std::vector<ItemRow> before = {device(L"Pump 1", 3), device(L"Fan", 21)};
  struct Case {
    const char* name;
    std::vector<ItemRow> after;
    std::vector<std::string> lines;
  };
  ItemRow renamed = device(L"Pump 9", 3);
  ItemRow twoColumns = device(L"Fan", 22, false);
  ItemRow capability = device(L"Fan", 21);
  capability.selfTest = true;
  const Case cases[] = {
      {"nothing", before, {}},
      {"ID", {device(L"Pump 1", 7), before[1]}, {"\"Pump 1\": ID 3 -> 7"}},
      {"rename in place", {renamed, before[1]}, {"\"Pump 9\": name \"Pump 1\" -> \"Pump 9\""}},
      {"vanished and back",
       {device(L"Pump 1", 3, false), before[1]},
       {"\"Pump 1\": present yes -> no (vanished)"}},
      {"two columns of one row",
       {before[0], twoColumns},
       {"\"Fan\": present yes -> no (vanished)", "\"Fan\": ID 21 -> 22"}},
      {"a capability", {before[0], capability}, {"\"Fan\": selftest no -> yes"}},
      {"a device seen for the first time",
       {before[0], before[1], device(L"New \"one\"", 5)},
       {"\"New \\\"one\\\"\" appeared: present yes, type Drive, ID 5"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describeChanges(before, c.after), c.lines) << c.name;
  }
  std::vector<ItemRow> back = before;
  back[0].present = false;
  EXPECT_EQ(describeChanges(back, before),
            std::vector<std::string>{"\"Pump 1\": present no -> yes (back)"});
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace zulcan::host
