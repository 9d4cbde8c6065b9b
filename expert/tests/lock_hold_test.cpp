// Who waits for the CAN library. The refresh thread calls the library without registryMutex and
// takes it only to merge a poll; host operations make library calls only where they act on a
// device (rename, self test, ID and LED changes, firmware progress), and the others never wait
// for one. Shown with the simulator's gates (a call held inside the library) and its call log
// (which calls happened, in which order), never with timings: a bounded wait only ends a test
// that would otherwise hang.
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "expert/tests/expert_fixture.h"
#include "expert/tests/host_objects.h"

namespace experttest {
namespace {

constexpr uint32_t kDeviceIdTag = 0x1A110000;
constexpr uint32_t kLedTag = 0x1A115000;

constexpr char kBus[] =
    "[Device1]\nName=Pump\nType=Direct\nSelfTestReport=ok\n"
    "[Device2]\nName=Valve\nType=Direct\n"
    "[Device3]\nName=Fan\nType=Broad\n";
constexpr char kConfig[] =
    "[Global]\nSecondsBetweenUpdates=0\n"
    "[Direct]\nAssignDeviceIDBroadcast=False\nDriverSupportRenameAlias=True\n"
    "SupportSelfTest=True\nFirmwareSupportUpdate=True\n";

// The function names in the call log, oldest first.
std::vector<std::string> loggedCalls() {
  std::vector<std::string> calls;
  char line[512];
  for (int i = 0; i < zulcanSimLogCount(); ++i) {
    zulcanSimLogEntry(i, line, sizeof line);
    const std::string entry = line;
    calls.push_back(entry.substr(0, entry.find('(')));
  }
  return calls;
}

class LockHold : public ExpertTest {
 protected:
  Ref<IvzSysPropertyBag3> changes(uint32_t tag, uint32_t value) {
    Ref<IvzSysPropertyBag3> bag = comtest::newBag();
    if (tag == kLedTag) {
      bag->SetPropertyBool(tag, static_cast<int32_t>(value));
    } else {
      bag->SetPropertyULong(tag, value);
    }
    return bag;
  }

  HRESULT apply(const wchar_t* item, uint32_t tag, uint32_t value) {
    int32_t unused = 0;
    return expert_->ApplyItemChanges(item, changes(tag, value).get(), &unused);
  }

  HRESULT validate(const wchar_t* item, uint32_t tag, uint32_t value) {
    Ref<IvzSysEnumPropertyTag> tags;
    wchar_t* message = nullptr;
    const HRESULT hr =
        expert_->ValidateItemChanges(item, changes(tag, value).get(), tags.out(), &message);
    FreeString(message);
    return hr;
  }

  HRESULT selfTest(const wchar_t* item) {
    auto diagnostic = query<IvzSysExpertDiagnostic>(IID_IvzSysExpertDiagnostic);
    wchar_t* report = nullptr;
    const HRESULT hr = diagnostic->RunSelfTest(item, 0, &report);
    FreeString(report);
    return hr;
  }

  HRESULT prepare(const wchar_t* item) {
    auto firmware = query<IvzSysExpertFirmware>(IID_IvzSysExpertFirmware);
    wchar_t* text = nullptr;
    const HRESULT hr = firmware->PrepareFirmwareUpdate(item, 0, 0, &text);
    FreeString(text);
    return hr;
  }

  HRESULT status() {
    auto firmware = query<IvzSysExpertFirmware>(IID_IvzSysExpertFirmware);
    int32_t state = 0;
    int32_t progress = 0;
    wchar_t* text = nullptr;
    const HRESULT hr = firmware->GetFirmwareUpdateStatus(0, &state, &progress, &text);
    FreeString(text);
    return hr;
  }

  // Runs body on another thread; true when it finished. Should it hang (waiting for a lock
  // that a held call keeps), every held call is let go and the refresh thread is stopped, so
  // that the body can end and the test fails instead of hanging.
  bool finishes(std::function<void()> body) {
    auto done = std::async(std::launch::async, std::move(body));
    const bool finished =
        done.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    if (!finished) {
      zulcanSimReset();
      expert_->Shutdown();
    }
    done.get();
    return finished;
  }

  // A parked refresh thread is let go before the expert is released, which joins it.
  void TearDown() override {
    refresh_.unpark();
    ExpertTest::TearDown();
  }

  // Holds the refresh thread at the start of a pass, outside registryMutex.
  RefreshGate refresh_{kWaitMs};
};

// ---- the refresh thread inside the library ----

struct GatePosition {
  const char* function;
  int where;
  const char* name;
};

class RefreshInLibraryCall : public LockHold, public ::testing::WithParamInterface<GatePosition> {};

TEST_P(RefreshInLibraryCall, EveryRegistryOperationGoesOn) {
  start(kBus, kConfig);
  const GatePosition& gate = GetParam();
  zulcanSimCloseGate(gate.function, gate.where);
  ASSERT_EQ(zulcanSimWaitAtGate(gate.function, gate.where, 1, kWaitMs), 1);
  const int polls = zulcanSimPollCount();
  zulcanSimClearLog();

  // Every operation that takes registryMutex, also those that then call the library.
  EXPECT_TRUE(finishes([&] {
    EXPECT_NE(properties(L"Pump"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"can0", "Pump", "Valve", "Fan"}));
    TestCollector counter;
    EXPECT_EQ(expert_->EnumerateItemProperties(&counter), S_OK);
    EXPECT_EQ(counter.calls, 4);
    EXPECT_EQ(validate(L"Pump", kDeviceIdTag, 5), S_OK);
    EXPECT_EQ(prepare(L"Pump"), S_OK);
    EXPECT_EQ(selfTest(L"Pump"), S_OK);
    EXPECT_EQ(apply(L"Pump", kLedTag, 1), S_OK);
    EXPECT_EQ(apply(L"Pump", kDeviceIdTag, 5), S_OK);
    EXPECT_EQ(expert_->RenameItem(L"Valve", L"Gate", 0), S_OK);
  })) << "a host operation waited for the refresh thread's library call";

  // The refresh thread is still inside its call: no poll ended, and the only calls since are
  // the host operations' own.
  EXPECT_EQ(zulcanSimWaitAtGate(gate.function, gate.where, 1, 0), 1);
  EXPECT_EQ(zulcanSimPollCount(), polls);
  EXPECT_EQ(loggedCalls(), (std::vector<std::string>{"selfTest", "saveLightLed", "assignDeviceID",
                                                     "saveDeviceName"}));
  zulcanSimOpenGate(gate.function, gate.where);
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "Pump", "Gate", "Fan"}));
}

INSTANTIATE_TEST_SUITE_P(
    Gates, RefreshInLibraryCall,
    ::testing::Values(GatePosition{"getNumberOfDevices", ZULCAN_SIM_GATE_ENTRY, "CountOnEntry"},
                      GatePosition{"getNumberOfDevices", ZULCAN_SIM_GATE_EXIT, "CountOnExit"},
                      GatePosition{"getListOfDevices", ZULCAN_SIM_GATE_ENTRY, "ListOnEntry"},
                      GatePosition{"getListOfDevices", ZULCAN_SIM_GATE_EXIT, "ListOnExit"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- which host operations call the library ----

class HostOperationCalls;

struct OperationCase {
  const char* name;
  std::function<HRESULT(HostOperationCalls&)> run;
  HRESULT result;
  std::vector<std::string> calls;  // library calls the operation makes, in order
};

class HostOperationCalls : public LockHold, public ::testing::WithParamInterface<OperationCase> {
 public:
  IvzSysExpert2* expert() { return expert_.get(); }
  HRESULT bag(const wchar_t* item) { return properties(item).empty() ? E_FAIL : S_OK; }
  using LockHold::apply;
  using LockHold::names;
  using LockHold::prepare;
  using LockHold::selfTest;
  using LockHold::status;
  using LockHold::validate;
};

HRESULT identity(IvzSysExpert2* e) {
  _GUID id{};
  wchar_t* text = nullptr;
  HRESULT hr = e->GetExpertId(&id);
  for (auto get : {&IvzSysExpertInfo::GetExpertDisplayName, &IvzSysExpertInfo::GetExpertVersion,
                   &IvzSysExpertInfo::GetExpertName}) {
    if (SUCCEEDED(hr)) {
      hr = (e->*get)(&text);
      FreeString(text);
    }
  }
  return SUCCEEDED(hr) ? e->GetInitStatus(nullptr) : hr;
}

TEST_P(HostOperationCalls, OnlyDeviceActionsCallTheLibrary) {
  start(kBus, kConfig);
  ASSERT_TRUE(refresh_.park());
  zulcanSimPressButton("Fan");  // a broadcast assignment finds its device at once
  zulcanSimClearLog();
  EXPECT_EQ(GetParam().run(*this), GetParam().result);
  EXPECT_EQ(loggedCalls(), GetParam().calls);
  refresh_.unpark();
}

using Calls = std::vector<std::string>;
using Ops = HostOperationCalls;

INSTANTIATE_TEST_SUITE_P(
    Table, HostOperationCalls,
    ::testing::Values(
        OperationCase{"Identity", [](Ops& op) { return identity(op.expert()); }, S_OK, Calls{}},
        OperationCase{"InterfaceProperties", [](Ops& op) { return op.bag(L"can0"); }, S_OK,
                      Calls{}},
        OperationCase{"DeviceProperties", [](Ops& op) { return op.bag(L"Pump"); }, S_OK, Calls{}},
        OperationCase{"UnknownItemProperties", [](Ops& op) { return op.bag(L"Nobody"); }, E_FAIL,
                      Calls{}},
        OperationCase{"ItemNames", [](Ops& op) { return op.names().size() == 4 ? S_OK : E_FAIL; },
                      S_OK, Calls{}},
        OperationCase{"AllItemProperties",
                      [](Ops& op) {
                        TestCollector counter;
                        return op.expert()->EnumerateItemProperties(&counter);
                      },
                      S_OK, Calls{}},
        OperationCase{"ValidateId", [](Ops& op) { return op.validate(L"Pump", kDeviceIdTag, 5); },
                      S_OK, Calls{}},
        OperationCase{"ValidateLed", [](Ops& op) { return op.validate(L"Pump", kLedTag, 1); }, S_OK,
                      Calls{}},
        OperationCase{"PrepareFirmware", [](Ops& op) { return op.prepare(L"Pump"); }, S_OK,
                      Calls{}},
        OperationCase{"IdleFirmwareStatus", [](Ops& op) { return op.status(); }, S_OK, Calls{}},
        OperationCase{"RenameToANameInUse",
                      [](Ops& op) { return op.expert()->RenameItem(L"Pump", L"Valve", 0); },
                      E_NAME_IN_USE, Calls{}},
        OperationCase{"Rename",
                      [](Ops& op) { return op.expert()->RenameItem(L"Pump", L"Pump 2", 0); }, S_OK,
                      Calls{"saveDeviceName"}},
        OperationCase{"SelfTest", [](Ops& op) { return op.selfTest(L"Pump"); }, S_OK,
                      Calls{"selfTest"}},
        OperationCase{"ApplyLed", [](Ops& op) { return op.apply(L"Pump", kLedTag, 1); }, S_OK,
                      Calls{"saveLightLed"}},
        OperationCase{"ApplyId", [](Ops& op) { return op.apply(L"Pump", kDeviceIdTag, 5); }, S_OK,
                      Calls{"assignDeviceID"}},
        OperationCase{"ApplyIdByBroadcast",
                      [](Ops& op) { return op.apply(L"Fan", kDeviceIdTag, 6); }, S_OK,
                      Calls{"assignBroadcastDeviceID"}}),
    [](const auto& row) { return std::string(row.param.name); });

// A running firmware update: the worker waits in updateFirmware without any lock, and the
// status asks the library for progress under the updater's lock only.
TEST_F(LockHold, FirmwareWorkerHoldsNoRegistryLock) {
  start(kBus, kConfig);
  ASSERT_TRUE(refresh_.park());
  zulcanSimSetFirmwareMs(0);
  zulcanSimCloseGate("updateFirmware", ZULCAN_SIM_GATE_ENTRY);
  ASSERT_EQ(prepare(L"Pump"), S_OK);
  auto firmware = query<IvzSysExpertFirmware>(IID_IvzSysExpertFirmware);
  ASSERT_EQ(firmware->StartFirmwareUpdateWithoutImage(), S_OK);
  ASSERT_EQ(zulcanSimWaitAtGate("updateFirmware", ZULCAN_SIM_GATE_ENTRY, 1, kWaitMs), 1);
  zulcanSimClearLog();

  EXPECT_TRUE(finishes([&] {
    EXPECT_NE(properties(L"Pump"), "");
    EXPECT_EQ(selfTest(L"Valve"), S_OK);
    EXPECT_EQ(status(), S_OK);
  })) << "a host operation waited for the firmware worker's library call";
  EXPECT_EQ(loggedCalls(), (Calls{"selfTest", "checkUpdateProgress"}));
  zulcanSimOpenGate("updateFirmware", ZULCAN_SIM_GATE_ENTRY);
  refresh_.unpark();
}

// While a host operation waits inside its library call it holds registryMutex; the refresh
// thread still polls the library meanwhile (it needs the lock only to merge), and operations
// that never touch the registry go on.
TEST_F(LockHold, RefreshPollsWhileAHostOperationHoldsTheRegistry) {
  start(kBus, kConfig);
  ASSERT_TRUE(refresh_.park());  // so that no poll of the refresh thread is under way yet
  zulcanSimCloseGate("selfTest", ZULCAN_SIM_GATE_ENTRY);
  auto test = std::async(std::launch::async, [&] { return selfTest(L"Pump"); });
  // Should an assertion end the test early, the held calls go and the refresh thread stops
  // before the self test's thread is joined, so a failure never hangs.
  struct LetGo {
    IvzSysExpert2* expert;
    ~LetGo() {
      zulcanSimReset();
      expert->Shutdown();
    }
  } letGo{expert_.get()};
  ASSERT_EQ(zulcanSimWaitAtGate("selfTest", ZULCAN_SIM_GATE_ENTRY, 1, kWaitMs), 1);

  const int polls = zulcanSimPollCount();
  refresh_.unpark();
  EXPECT_EQ(zulcanSimWaitForPolls(polls + 1, kWaitMs), 1)
      << "the refresh thread needed registryMutex for its library calls";
  EXPECT_TRUE(finishes([&] {
    EXPECT_EQ(identity(expert_.get()), S_OK);
    EXPECT_NE(properties(L"can0"), "");
    EXPECT_EQ(status(), S_OK);
  })) << "an operation that does not touch the registry waited for the self test";
  EXPECT_EQ(zulcanSimWaitAtGate("selfTest", ZULCAN_SIM_GATE_ENTRY, 1, 0), 1);

  zulcanSimOpenGate("selfTest", ZULCAN_SIM_GATE_ENTRY);
  EXPECT_EQ(test.get(), S_OK);
  settle();
}

}  // namespace
}  // namespace experttest
