// An expert running against the bus simulator, with a configuration file of the test's own.
//
// Each test gets a fresh simulator bus, a configuration in a temporary directory (poll
// interval 0 unless the test writes its own Global section) and one expert; the call log holds
// the test's own calls, not the refresh thread's polls. settle() waits
// until a poll has been merged after everything the test did so far, so results never depend
// on timing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "canbus/zulcan_sim_control.h"
#include "com/counted_string.h"
#include "com/tests/bag_helpers.h"
#include "expert/entry.h"

namespace experttest {

using comtest::Ref;

inline constexpr int kWaitMs = 20000;

// A wide string's copy as narrow ASCII-ish text, for readable expectations.
inline std::string narrow(const wchar_t* text) {
  std::string out;
  for (const wchar_t* c = text; c != nullptr && *c != 0; ++c) {
    out += static_cast<char>(*c);
  }
  return out;
}

// Takes over a counted wide buffer and returns its text ("(null)" for null).
inline std::string take(wchar_t* text) {
  std::string out = text == nullptr ? "(null)" : narrow(text);
  FreeString(text);
  return out;
}

class ExpertTest : public ::testing::Test {
 protected:
  static constexpr char kDefaultConfig[] = "[Global]\nSecondsBetweenUpdates=0\n";

  void SetUp() override {
    char pattern[] = "/tmp/zulcan-expert-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    configPath_ = dir_ + "/can_devices.ini";
    zulcanSimReset();
  }

  void TearDown() override {
    expert_.reset();
    zulcanSimReset();
    zulcan::setConfigurationPath(nullptr);
    std::remove(configPath_.c_str());
    rmdir(dir_.c_str());
  }

  // Writes the configuration (nullptr: none at all) and the bus, then starts the expert and
  // waits for its first merged poll (when it has a configuration).
  void start(const char* bus, const char* config = kDefaultConfig) {
    if (config != nullptr) {
      FILE* f = std::fopen(configPath_.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(config, f);
      std::fclose(f);
    }
    zulcan::setConfigurationPath(configPath_.c_str());
    ASSERT_EQ(zulcanSimLoadBusText(bus), 0);
    // Polling runs all the time (interval 0) and the call log keeps only the latest entries:
    // the refresh thread's calls stay out of it, so a test's own calls are never pushed out.
    // Tests that need the polls count them (calls, zulcanSimPollCount).
    zulcanSimSetLogged("getNumberOfDevices", 0);
    zulcanSimSetLogged("getListOfDevices", 0);
    ASSERT_EQ(createSysApiExpert(expert_.out()), S_OK);
    if (config != nullptr) {
      settle();
    }
  }

  // Waits until a poll that started after this call has been merged.
  void settle() {
    const int polls = zulcanSimPollCount();
    ASSERT_EQ(zulcanSimWaitForPolls(polls + 2, kWaitMs), 1) << "the refresh thread stopped";
  }

  std::vector<std::string> names() {
    Ref<IvzSysEnumStringList> list;
    EXPECT_EQ(expert_->EnumItemNames(list.out()), S_OK);
    std::vector<std::string> out;
    wchar_t* name = nullptr;
    while (list && list->Next(1, &name, nullptr) == S_OK) {
      out.push_back(take(name));
    }
    return out;
  }

  // The item's bag as "tag:kind=value;" text (see comtest::dump); "" when the call fails.
  std::string properties(const wchar_t* item) {
    Ref<IvzSysPropertyBag> bag;
    if (expert_->GetItemProperties(item, bag.out()) != S_OK) {
      return "";
    }
    Ref<IvzSysPropertyBag2> bag2;
    bag->QueryInterface(&IID_IvzSysPropertyBag2, reinterpret_cast<void**>(bag2.out()));
    return comtest::dump(bag2.get());
  }

  template <class Itf>
  Ref<Itf> query(const _GUID& iid) {
    Ref<Itf> out;
    EXPECT_EQ(expert_->QueryInterface(&iid, reinterpret_cast<void**>(out.out())), S_OK);
    return out;
  }

  int calls(const char* function) { return zulcanSimCallCount(function); }

  Ref<IvzSysExpert2> expert_;
  std::string dir_;
  std::string configPath_;
};

}  // namespace experttest
