// Device IDs and LEDs, firmware updates and self tests.
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "expert/FirmwareUpdater.h"
#include "expert/tests/expert_fixture.h"
#include "expert/tests/host_objects.h"

namespace experttest {
namespace {

// Same values as kDeviceId, kLedOn and kVendorName in expert/ItemTags.h.
constexpr uint32_t kDeviceIdTag = 0x1A110000;
constexpr uint32_t kLedTag = 0x1A115000;
constexpr uint32_t kVendorTag = 0x01004000;

// Simulated bus of three devices: Pump's type Broad has no section in kConfig, and the tests below
// show it takes broadcast ID assignment; Valve and Fan are Direct, and their SelfTest keys give
// the result and report RunSelfTest returns.
constexpr char kBus[] =
    "[Device1]\nName=Pump\nType=Broad\n"
    "[Device2]\nName=Valve\nType=Direct\nSelfTestReport=all good\n"
    "[Device3]\nName=Fan\nType=Direct\nSelfTestResult=3\nSelfTestReport=fan stuck\n";
// SecondsBetweenUpdates=0 makes the refresh loop skip its wait, so polls follow one another at
// once; Direct turns broadcast assignment off with a range the IdRange cases show refused and
// clamped; Ranged gives 10 - 20.
constexpr char kConfig[] =
    "[Global]\nSecondsBetweenUpdates=0\n"
    "[Direct]\nAssignDeviceIDBroadcast=false\nMinDeviceID=-5\nMaxDeviceID=100\n"
    "[Ranged]\nMinDeviceID=10\nMaxDeviceID=20\n";

class Actions : public ExpertTest {
 protected:
  void SetUp() override {
    ExpertTest::SetUp();
    start(kBus, kConfig);
    // Cleared after start, so log() begins empty in every test.
    zulcanSimClearLog();
  }

  // A bag with the given values set and marked changed (and, where asked, others not).
  Ref<IvzSysPropertyBag3> bag(std::vector<std::pair<uint32_t, uint32_t>> ids,
                              std::vector<std::pair<uint32_t, bool>> bools = {},
                              bool keepChanged = true) {
    // Setting a value marks its tag changed; ClearChangedTags keeps the values but drops those
    // marks.
    Ref<IvzSysPropertyBag3> b = comtest::newBag();
    for (auto [tag, v] : ids) {
      b->SetPropertyULong(tag, v);
    }
    for (auto [tag, v] : bools) {
      b->SetPropertyBool(tag, v ? 1 : 0);
    }
    if (!keepChanged) {
      b->ClearChangedTags();
    }
    return b;
  }

  // The cases below compare message with "(null)" where the expert hands out no text.
  struct Validation {
    HRESULT result;
    std::vector<uint32_t> tags;
    std::string message;
  };
  Validation validate(const wchar_t* item, IvzSysPropertyBag* changes) {
    Ref<IvzSysEnumPropertyTag> tags;
    wchar_t* message = nullptr;
    Validation v;
    // tags are drained into a vector, so a result compares in the order the expert listed the
    // tags.
    v.result = expert_->ValidateItemChanges(item, changes, tags.out(), &message);
    v.tags = comtest::drain(tags.get());
    v.message = take(message);
    return v;
  }
  HRESULT apply(const wchar_t* item, IvzSysPropertyBag* changes) {
    // Starts at -1, so the check below shows the expert wrote 0 on every path, failures included.
    int32_t value = -1;
    const HRESULT hr = expert_->ApplyItemChanges(item, changes, &value);
    EXPECT_EQ(value, 0);
    return hr;
  }
  std::string log() {
    std::string out;
    char line[512];
    for (int i = 0; i < zulcanSimLogCount(); ++i) {
      zulcanSimLogEntry(i, line, sizeof line);
      const std::string entry = line;
      // Keeps only the call name before '(': an entry "assignDeviceID(...)" adds
      // "assignDeviceID;", so arguments never affect a comparison.
      out += entry.substr(0, entry.find('(')) + ";";
    }
    return out;
  }
};

// A changed vendor tag alone is neither checked nor applied; the second half shows that a device
// ID which is set but not marked changed gives S_FALSE and no library call.
TEST_F(Actions, OnlyChangedIdAndLedTagsCount) {
  auto vendorOnly = comtest::newBag();
  vendorOnly->SetPropertyString(kVendorTag, L"x");
  Validation v = validate(L"Pump", vendorOnly.get());
  EXPECT_EQ(v.result, S_OK);
  EXPECT_TRUE(v.tags.empty());
  EXPECT_EQ(apply(L"Pump", vendorOnly.get()), S_OK);

  // 99 is outside 0 - 63, so S_FALSE rather than E_INVALIDARG proves unmarked tags are not
  // range-checked.
  auto unchanged = bag({{kDeviceIdTag, 99}}, {}, false);
  EXPECT_EQ(validate(L"Pump", unchanged.get()).result, S_FALSE);
  EXPECT_EQ(apply(L"Pump", unchanged.get()), S_OK);
  EXPECT_EQ(log(), "");
}

struct RangeCase {
  const wchar_t* item;
  uint32_t id;
  HRESULT result;
  const char* message;
};

// Runs one validation per RangeCase against the devices of kBus.
class IdRange : public Actions, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(IdRange, IsCheckedAgainstTheTypeSettings) {
  const auto& c = GetParam();
  auto changes = bag({{kDeviceIdTag, c.id}});
  Validation v = validate(c.item, changes.get());
  EXPECT_EQ(v.result, c.result);
  EXPECT_EQ(v.message, c.message);
  // An accepted ID lists exactly the device ID tag; a refused one lists no tag.
  EXPECT_EQ(v.tags,
            c.result == S_OK ? std::vector<uint32_t>{kDeviceIdTag} : std::vector<uint32_t>{});
}

// The text Pump's accepted ID gets; Valve, without broadcast assignment, gets no text.
constexpr char kButton[] = "Please press the user button on the device within 5 seconds";
constexpr char kRange063[] = "Device ID must be in the range 0 - 63";

// Pump: 63 is the top of 0 - 63 and passes, 64 fails, and 0xFFFFFFFF fails too instead of wrapping
// to a negative ID. Valve: 0 passes and 64 fails. "can0" is not a registry entry, so the ID lookup
// fails with E_ITEM_NOT_FOUND. The cases are named Case0 to Case5 by index.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdRange,
    ::testing::Values(RangeCase{L"Pump", 63, S_OK, kButton},
                      RangeCase{L"Pump", 64, E_INVALIDARG, kRange063},
                      RangeCase{L"Pump", 0xFFFFFFFF, E_INVALIDARG, kRange063},
                      // Minimum -5 is refused (default 0), maximum 100 counts as 63.
                      RangeCase{L"Valve", 0, S_OK, "(null)"},
                      RangeCase{L"Valve", 64, E_INVALIDARG, kRange063},
                      RangeCase{L"can0", 1, E_ITEM_NOT_FOUND, "(null)"}),
    [](const auto& c) { return "Case" + std::to_string(c.index); });

// Ranged allows 10 to 20; 9 is one below the minimum, and the message quotes the configured bounds
// instead of 0 - 63.
TEST_F(Actions, RangeTextShowsTheConfiguredRange) {
  start("[Device1]\nName=R\nType=Ranged\n", kConfig);
  auto changes = bag({{kDeviceIdTag, 9}});
  Validation v = validate(L"R", changes.get());
  EXPECT_EQ(v.result, E_INVALIDARG);
  EXPECT_EQ(v.message, "Device ID must be in the range 10 - 20");
}

// With no wait and a press already recorded for Pump, apply takes the broadcast path; after settle
// the polled bag carries 17 under the device ID tag.
TEST_F(Actions, BroadcastAssignmentGoesToThePressedButton) {
  zulcanSimSetButtonWaitMs(0);
  ASSERT_EQ(zulcanSimPressButton("Pump"), 0);
  auto changes = bag({{kDeviceIdTag, 17}});
  EXPECT_EQ(apply(L"Pump", changes.get()), S_OK);
  EXPECT_EQ(log(), "assignBroadcastDeviceID;");
  settle();
  EXPECT_NE(properties(L"Pump").find("1a110000:3=17;"), std::string::npos);
  // Nobody presses now: the library's failure comes back unchanged.
  EXPECT_EQ(apply(L"Pump", changes.get()), ZULCAN_SIM_E_TIMEOUT);
}

// Validation lists the ID tag before the LED tag, and apply calls the library in that same order;
// after settle the bag shows ID 5 and the LED on.
TEST_F(Actions, DirectAssignmentAndLedInOrder) {
  auto both = bag({{kDeviceIdTag, 5}}, {{kLedTag, true}});
  Validation v = validate(L"Valve", both.get());
  EXPECT_EQ(v.result, S_OK);
  EXPECT_EQ(v.tags, (std::vector<uint32_t>{kDeviceIdTag, kLedTag}));
  EXPECT_EQ(v.message, "(null)");
  EXPECT_EQ(apply(L"Valve", both.get()), S_OK);
  EXPECT_EQ(log(), "assignDeviceID;saveLightLed;");
  settle();
  const std::string after = properties(L"Valve");
  EXPECT_NE(after.find("1a110000:3=5;"), std::string::npos);
  EXPECT_NE(after.find("1a115000:1=1;"), std::string::npos);
}

// The injected 9 from assignDeviceID comes back as apply's result, and saveLightLed is never
// called.
TEST_F(Actions, FirstFailureStopsTheApply) {
  ASSERT_EQ(zulcanSimInjectResult("assignDeviceID", "Valve", 9), 0);
  auto both = bag({{kDeviceIdTag, 5}}, {{kLedTag, true}});
  EXPECT_EQ(apply(L"Valve", both.get()), 9);
  EXPECT_EQ(log(), "assignDeviceID;");
}

// For "can0", apply fails on the entry lookup while validating the LED tag alone needs none; a
// signed value on the ID tag is a type mismatch; a null bag or a null output pointer gives
// E_POINTER.
TEST_F(Actions, ApplyErrors) {
  auto led = bag({}, {{kLedTag, true}});
  EXPECT_EQ(apply(L"can0", led.get()), E_ITEM_NOT_FOUND);
  EXPECT_EQ(validate(L"can0", led.get()).result, S_OK) << "the LED tag needs no lookup";
  auto wrongKind = comtest::newBag();
  wrongKind->SetPropertyLong(kDeviceIdTag, 5);
  EXPECT_EQ(apply(L"Valve", wrongKind.get()), E_PROPERTY_TYPE_MISMATCH);
  int32_t value = 0;
  EXPECT_EQ(expert_->ApplyItemChanges(L"Valve", nullptr, &value), E_POINTER);
  EXPECT_EQ(expert_->ApplyItemChanges(L"Valve", led.get(), nullptr), E_POINTER);
  Ref<IvzSysEnumPropertyTag> tags;
  EXPECT_EQ(expert_->ValidateItemChanges(L"Valve", led.get(), nullptr, nullptr), E_POINTER);
  EXPECT_EQ(expert_->ValidateItemChanges(L"Valve", nullptr, tags.out(), nullptr), E_POINTER);
}

// ---- self test ----

TEST_F(Actions, SelfTestPassesAndFails) {
  // Fan's configured SelfTestResult 3 becomes the returned code, with its report still handed out.
  Ref<IvzSysExpertDiagnostic> diagnostic =
      query<IvzSysExpertDiagnostic>(IID_IvzSysExpertDiagnostic);
  wchar_t* report = nullptr;
  EXPECT_EQ(diagnostic->RunSelfTest(L"Valve", 0, &report), S_OK);
  EXPECT_EQ(take(report), "all good");
  EXPECT_EQ(diagnostic->RunSelfTest(L"Fan", 0, &report), 3);
  EXPECT_EQ(take(report), "fan stuck");
  // A marker pointer that is compared but never read, to show a failed lookup leaves the output
  // alone.
  report = reinterpret_cast<wchar_t*>(0x1);
  EXPECT_EQ(diagnostic->RunSelfTest(L"can0", 0, &report), E_TARGET_NOT_FOUND);
  EXPECT_EQ(report, reinterpret_cast<wchar_t*>(0x1)) << "the report is not touched";
  EXPECT_EQ(diagnostic->RunSelfTest(L"Valve", 0, nullptr), E_POINTER);
}

// After the reload Valve is off the bus, yet its name still resolves: the call reaches the
// library, whose no-device error comes back together with a report.
TEST_F(Actions, SelfTestOfAnAbsentDeviceAsksTheLibrary) {
  ASSERT_EQ(zulcanSimLoadBusText("[Device1]\nName=Pump\nType=Broad\n"), 0);
  settle();
  Ref<IvzSysExpertDiagnostic> diagnostic =
      query<IvzSysExpertDiagnostic>(IID_IvzSysExpertDiagnostic);
  wchar_t* report = nullptr;
  EXPECT_EQ(diagnostic->RunSelfTest(L"Valve", 0, &report), ZULCAN_SIM_E_NO_DEVICE);
  EXPECT_NE(take(report), "(null)");
}

// ---- firmware ----

class Firmware : public Actions {
 protected:
  // Every Firmware test works through the expert's firmware interface, asked for once here.
  void SetUp() override {
    Actions::SetUp();
    ASSERT_EQ(expert_->QueryInterface(&IID_IvzSysExpertFirmware,
                                      reinterpret_cast<void**>(firmware_.out())),
              S_OK);
  }
  struct Status {
    int32_t state;
    int32_t progress;
    std::string text;
  };
  Status status() {
    Status s{};
    wchar_t* text = nullptr;
    EXPECT_EQ(firmware_->GetFirmwareUpdateStatus(0, &s.state, &s.progress, &text), S_OK);
    s.text = take(text);
    return s;
  }
  // Waits until the worker has recorded the end of its update (a watchdog fails a hang).
  Status finished() {
    // kWaitMs bounds the loop, so a worker that never ends fails the check below instead of
    // hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    Status s = status();
    while (s.state == zulcan::FirmwareUpdater::kUpdateRunning &&
           std::chrono::steady_clock::now() < deadline) {
      sched_yield();
      s = status();
    }
    EXPECT_NE(s.state, zulcan::FirmwareUpdater::kUpdateRunning) << "the update never ended";
    return s;
  }
  HRESULT prepare(const wchar_t* item, std::string* text = nullptr) {
    wchar_t* out = nullptr;
    // The text is always taken and freed, even when the caller does not want it.
    const HRESULT hr = firmware_->PrepareFirmwareUpdate(item, 0, 0, &out);
    const std::string t = take(out);
    if (text != nullptr) {
      *text = t;
    }
    return hr;
  }
  Ref<IvzSysExpertFirmware> firmware_;
};

// Without a prepared target, a start fails and the state reported by a new expert (2) stays the
// same.
TEST_F(Firmware, NewExpertIsIdle) {
  Status s = status();
  EXPECT_EQ(s.state, 2);
  EXPECT_EQ(s.progress, zulcan::FirmwareUpdater::lastProgress());
  EXPECT_EQ(s.text, "(null)");
  EXPECT_EQ(firmware_->StartFirmwareUpdateWithoutImage(), E_TARGET_NOT_FOUND);
  EXPECT_EQ(status().state, 2);
}

// Preparing "can0" fails but still hands out the text; a prepared target (state -1) blocks a
// second prepare until ResetFirmwareUpdate, which returns E_NOTIMPL yet still puts the state back
// to 2.
TEST_F(Firmware, PrepareChoosesOneTarget) {
  std::string text;
  EXPECT_EQ(prepare(L"can0", &text), E_TARGET_NOT_FOUND);
  EXPECT_EQ(text, "FirmwareChange");
  EXPECT_EQ(prepare(L"Valve", &text), S_OK);
  EXPECT_EQ(text, "FirmwareChange");
  EXPECT_EQ(status().state, -1);
  EXPECT_EQ(prepare(L"Valve"), E_UPDATE_BUSY);
  EXPECT_EQ(firmware_->ResetFirmwareUpdate(), E_NOTIMPL);
  EXPECT_EQ(status().state, 2);
  EXPECT_EQ(prepare(L"Valve"), S_OK);
}

// With a manual clock and a 1000 ms transfer, 500 ms in gives progress 50 (500 of 1000); the image
// holds 2 references, the test's and the updater's, and is back to 1 once the expert is gone.
TEST_F(Firmware, SuccessfulUpdateWithProgress) {
  zulcanSimUseManualClock(1);
  zulcanSimSetFirmwareMs(1000);
  TestImage image;
  ASSERT_EQ(prepare(L"Valve"), S_OK);
  ASSERT_EQ(firmware_->StartFirmwareUpdate(0, 0, 0, 0, &image), S_OK);
  ASSERT_EQ(zulcanSimWaitForCalls("updateFirmware", 1, kWaitMs), 1);
  zulcanSimAdvanceClock(500);
  Status running = status();
  EXPECT_EQ(running.state, -2);
  EXPECT_EQ(running.progress, 50);
  EXPECT_EQ(prepare(L"Valve"), E_UPDATE_BUSY);
  EXPECT_EQ(image.refs.load(), 2u);
  zulcanSimAdvanceClock(500);
  Status done = finished();
  EXPECT_EQ(done.state, 2);
  // The last progress read stays: 50, or 100 if a poll saw the transfer end first.
  EXPECT_EQ(done.progress, zulcan::FirmwareUpdater::lastProgress());
  EXPECT_TRUE(done.progress == 50 || done.progress == 100) << done.progress;
  EXPECT_EQ(done.text, "(null)");
  firmware_.reset();
  expert_.reset();
  EXPECT_EQ(image.refs.load(), 1u) << "held once, released once";
}

// FirmwareResult=7 ends the update in state 5 with the configured text, and the next prepare
// clears that text.
TEST_F(Firmware, FailedUpdateKeepsItsText) {
  zulcanSimSetFirmwareMs(0);
  ASSERT_EQ(zulcanSimLoadBusText("[Device1]\nName=Valve\nType=Direct\nFirmwareResult=7\n"
                                 "FirmwareText=x\n"),
            0);
  ASSERT_EQ(prepare(L"Valve"), S_OK);
  ASSERT_EQ(firmware_->StartFirmwareUpdateWithoutImage(), S_OK);
  Status s = finished();
  EXPECT_EQ(s.state, 5);
  EXPECT_EQ(s.text, "x");
  EXPECT_EQ(prepare(L"Valve"), S_OK);
  EXPECT_EQ(status().text, "(null)") << "the text shows only in the failed state";
}

// Every updateFirmware entry in the log must show that no image bytes were passed.
TEST_F(Firmware, WithoutImageSendsNoBytes) {
  zulcanSimSetFirmwareMs(0);
  ASSERT_EQ(prepare(L"Valve"), S_OK);
  ASSERT_EQ(firmware_->StartFirmwareUpdateWithoutImage(), S_OK);
  finished();
  char line[512];
  for (int i = 0; i < zulcanSimLogCount(); ++i) {
    zulcanSimLogEntry(i, line, sizeof line);
    if (std::string(line).rfind("updateFirmware", 0) == 0) {
      EXPECT_NE(std::string(line).find("size=0, image=null"), std::string::npos) << line;
    }
  }
}

// The second start blocks until the first transfer ends at 1000 ms; only then does the second
// updateFirmware call appear.
TEST_F(Firmware, StartWhileRunningWaitsForTheFirst) {
  zulcanSimUseManualClock(1);
  zulcanSimSetFirmwareMs(1000);
  ASSERT_EQ(prepare(L"Valve"), S_OK);
  ASSERT_EQ(firmware_->StartFirmwareUpdateWithoutImage(), S_OK);
  ASSERT_EQ(zulcanSimWaitForCalls("updateFirmware", 1, kWaitMs), 1);
  std::thread second([&] { EXPECT_EQ(firmware_->StartFirmwareUpdateWithoutImage(), S_OK); });
  zulcanSimAdvanceClock(1000);
  ASSERT_EQ(zulcanSimWaitForCalls("updateFirmware", 2, kWaitMs), 1);
  second.join();
  zulcanSimAdvanceClock(1000);
  EXPECT_EQ(finished().state, 2);
}

// The first transfer is reset and Fan is prepared while it still runs; the gate holds the second
// worker at its entry, so state -2 after the start returns shows that the old worker's end did not
// overwrite the new update.
TEST_F(Firmware, LateWorkerLeavesANewTargetAlone) {
  zulcanSimUseManualClock(1);
  zulcanSimSetFirmwareMs(1000);
  ASSERT_EQ(prepare(L"Valve"), S_OK);
  ASSERT_EQ(firmware_->StartFirmwareUpdateWithoutImage(), S_OK);
  ASSERT_EQ(zulcanSimWaitForCalls("updateFirmware", 1, kWaitMs), 1);
  firmware_->ResetFirmwareUpdate();
  ASSERT_EQ(prepare(L"Fan"), S_OK);
  // Let the first update end; a start joins its worker, so the end has been recorded after.
  ASSERT_EQ(zulcanSimCloseGate("updateFirmware", ZULCAN_SIM_GATE_ENTRY), 0);
  zulcanSimAdvanceClock(1000);
  std::thread start([&] { EXPECT_EQ(firmware_->StartFirmwareUpdateWithoutImage(), S_OK); });
  ASSERT_EQ(zulcanSimWaitAtGate("updateFirmware", ZULCAN_SIM_GATE_ENTRY, 1, kWaitMs), 1);
  start.join();
  EXPECT_EQ(status().state, -2) << "the new update runs; the old worker did not overwrite it";
  zulcanSimSetFirmwareMs(0);  // the second transfer ends as soon as it starts
  ASSERT_EQ(zulcanSimOpenGate("updateFirmware", ZULCAN_SIM_GATE_ENTRY), 0);
  EXPECT_EQ(finished().state, 2);
}

// Four racing starts all succeed and run one after another as four updateFirmware calls; the image
// ends with only the test's reference.
TEST_F(Firmware, ConcurrentStartsRunOneAfterTheOther) {
  zulcanSimSetFirmwareMs(0);
  TestImage image;
  ASSERT_EQ(prepare(L"Valve"), S_OK);
  std::vector<std::thread> starters;
  for (int i = 0; i < 4; ++i) {
    starters.emplace_back(
        [&] { EXPECT_EQ(firmware_->StartFirmwareUpdate(0, 0, 0, 0, &image), S_OK); });
  }
  for (auto& t : starters) {
    t.join();
  }
  EXPECT_EQ(zulcanSimWaitForCalls("updateFirmware", 4, kWaitMs), 1);
  EXPECT_EQ(finished().state, 2);
  firmware_.reset();
  expert_.reset();
  EXPECT_EQ(image.refs.load(), 1u);
}

}  // namespace
}  // namespace experttest

namespace experttest {
namespace {

// Dropping the last reference during a transfer blocks the releasing thread until the advanced
// clock lets the transfer end; only then is the image released.
TEST_F(Firmware, ReleasingTheExpertWaitsForTheUpdate) {
  zulcanSimUseManualClock(1);
  zulcanSimSetFirmwareMs(1000);
  TestImage image;
  ASSERT_EQ(prepare(L"Valve"), S_OK);
  ASSERT_EQ(firmware_->StartFirmwareUpdate(0, 0, 0, 0, &image), S_OK);
  ASSERT_EQ(zulcanSimWaitForCalls("updateFirmware", 1, kWaitMs), 1);
  firmware_.reset();
  std::thread releaser([&] { expert_.reset(); });
  zulcanSimAdvanceClock(1000);
  releaser.join();
  EXPECT_EQ(image.refs.load(), 1u);
}

}  // namespace
}  // namespace experttest
