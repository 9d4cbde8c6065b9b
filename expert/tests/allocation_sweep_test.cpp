// Allocation-failure sweep around every host-facing operation of the expert: the N-th
// allocation of the calling thread fails, for N = 0, 1, ... until the operation gets through
// without a failure. Each run must answer E_OUTOFMEMORY or E_FAIL (or its usual result when the
// failure fell somewhere it could be absorbed), throw nothing, write every out-pointer it was
// given and hand nothing out on failure (comtest::OutSlots), and leave an expert that still
// works; the leak check of the sanitizer build covers the rest.
#include <sched.h>

#include <chrono>
#include <functional>
#include <set>

#include "com/tests/failing_allocator.h"
#include "com/tests/out_slots.h"
#include "expert/FirmwareUpdater.h"
#include "expert/tests/expert_fixture.h"
#include "expert/tests/host_objects.h"

namespace experttest {
namespace {

using comtest::FailAllocation;
using comtest::OnFailure;
using comtest::OutSlots;

constexpr uint32_t kDeviceIdTag = 0x1A110000;
constexpr uint32_t kLedTag = 0x1A115000;

constexpr char kBus[] =
    "[Device1]\nName=Pump\nType=Broad\n"
    "[Device2]\nName=Valve\nType=Direct\nSelfTestReport=all good\nInfo1=25 \xC2\xB0\x43\n";
constexpr char kConfig[] =
    "[Global]\nSecondsBetweenUpdates=0\n"
    "[Direct]\nAssignDeviceIDBroadcast=false\nMinDeviceID=1\nMaxDeviceID=60\n";

// The CAN device library's own out-of-memory result, passed through unchanged by the operations
// that report the library's result.
constexpr HRESULT kLibraryOutOfMemory = -12;

// Far more allocations than any single operation makes; reaching it means the sweep never
// got through.
constexpr int kMaxAllocations = 2000;

class AllocationSweep : public ExpertTest {
 protected:
  void SetUp() override {
    ExpertTest::SetUp();
    start(kBus, kConfig);
    zulcanSimSetFirmwareMs(0);
  }

  // The expert still answers: both devices listed, a bag for each.
  void expectWorking() {
    const auto list = names();
    const std::set<std::string> seen(list.begin(), list.end());
    EXPECT_TRUE(seen.count("can0") && seen.count("Valve")) << ::testing::PrintToString(list);
    EXPECT_NE(properties(L"Valve"), "");
    EXPECT_NE(properties(L"can0"), "");
  }

  // Runs `operation` with the N-th allocation failing for growing N. `allowed` is what a run
  // may answer besides E_OUTOFMEMORY and E_FAIL; `settleDown` puts the expert back after a run
  // (outside the failure window). The operation takes its out-pointers from the slots it is
  // given; every run's slots are checked and released before the settle-down.
  void sweep(const char* name, const std::function<HRESULT(OutSlots&)>& operation,
             const std::set<HRESULT>& allowed, const std::function<void()>& settleDown = {}) {
    SCOPED_TRACE(name);
    for (int n = 0; n < kMaxAllocations; ++n) {
      HRESULT hr;
      bool triggered;
      {
        OutSlots outs;
        {
          FailAllocation fail(n);
          hr = operation(outs);
          triggered = fail.triggered();
        }
        outs.check();
      }
      if (settleDown) {
        settleDown();
      }
      if (!triggered) {
        EXPECT_TRUE(allowed.count(hr)) << "without a failure: " << std::hex << hr;
        expectWorking();
        return;
      }
      EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == E_FAIL || allowed.count(hr))
          << "allocation " << n << " failed, result " << std::hex << hr;
      if (n % 8 == 0 || hr == S_OK) {
        expectWorking();
      }
      if (::testing::Test::HasFailure()) {
        return;  // one report per operation is enough
      }
    }
    ADD_FAILURE() << "never got through without a failure";
  }

  template <class Itf>
  Ref<Itf> facet(const _GUID& iid) {
    Ref<Itf> out;
    EXPECT_EQ(expert_->QueryInterface(&iid, reinterpret_cast<void**>(out.out())), S_OK);
    return out;
  }

  int32_t firmwareState() {
    auto firmware = facet<IvzSysExpertFirmware>(IID_IvzSysExpertFirmware);
    int32_t state = 0, progress = 0;
    wchar_t* text = nullptr;
    EXPECT_EQ(firmware->GetFirmwareUpdateStatus(0, &state, &progress, &text), S_OK);
    FreeString(text);
    return state;
  }

  void waitForFirmwareEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (firmwareState() == zulcan::FirmwareUpdater::kUpdateRunning &&
           std::chrono::steady_clock::now() < deadline) {
      sched_yield();
    }
    ASSERT_NE(firmwareState(), zulcan::FirmwareUpdater::kUpdateRunning) << "update never ended";
  }
};

TEST_F(AllocationSweep, ReadingOperations) {
  sweep("EnumItemNames",
        [&](OutSlots& outs) {
          IvzSysEnumStringList** list = outs.take<IvzSysEnumStringList>();
          const HRESULT hr = outs.record(expert_->EnumItemNames(list));
          if (hr != S_OK) {
            return hr;
          }
          EXPECT_NE(*list, nullptr);
          uint32_t fetched = 0;
          const HRESULT next = outs.record((*list)->Next(3, outs.take<wchar_t>(3), &fetched));
          if (next != S_OK) {
            return next;
          }
          IvzSysEnumStringList** copy = outs.take<IvzSysEnumStringList>();
          return outs.record((*list)->Clone(copy));
        },
        {S_OK});
  for (const wchar_t* item : {L"can0", L"Valve", L"Nobody"}) {
    sweep("GetItemProperties",
          [&](OutSlots& outs) {
            IvzSysPropertyBag** bag = outs.take<IvzSysPropertyBag>();
            const HRESULT hr = outs.record(expert_->GetItemProperties(item, bag));
            if (hr == S_OK) {
              EXPECT_NE(*bag, nullptr);
            }
            return hr;
          },
          {S_OK, E_FAIL});  // every failure of this operation reads E_FAIL, a missing item too
  }
  sweep("EnumerateItemProperties",
        [&](OutSlots&) {
          TestCollector collector;
          return expert_->EnumerateItemProperties(&collector);
        },
        {S_OK});
  sweep("expert texts",
        [&](OutSlots& outs) {
          for (auto get : {&IvzSysExpertInfo::GetExpertDisplayName,
                           &IvzSysExpertInfo::GetExpertVersion, &IvzSysExpertInfo::GetExpertName}) {
            wchar_t** text = outs.take<wchar_t>();
            const HRESULT hr = outs.record((expert_.get()->*get)(text));
            if (hr != S_OK) {
              return hr;
            }
            EXPECT_NE(*text, nullptr);
          }
          return S_OK;
        },
        {S_OK});
  sweep("QueryInterface",
        [&](OutSlots& outs) {
          for (const _GUID* iid :
               {&IID_IvzSysExpertFirmware, &IID_IvzSysExpertDiagnostic, &IID_IvzSysExpert2}) {
            void** got = reinterpret_cast<void**>(outs.take<IUnknown>());
            const HRESULT hr = outs.record(expert_->QueryInterface(iid, got));
            if (hr != S_OK) {
              return hr;
            }
          }
          return S_OK;
        },
        {S_OK});
}

TEST_F(AllocationSweep, ChangingOperations) {
  // A rename either happened completely or not at all; the sweep renames back after each run.
  sweep(
      "RenameItem", [&](OutSlots&) { return expert_->RenameItem(L"Valve", L"Gate", 0); },
      {S_OK, kLibraryOutOfMemory},
      [&] {
        settle();
        const auto list = names();
        const bool renamed = std::find(list.begin(), list.end(), "Gate") != list.end();
        const bool kept = std::find(list.begin(), list.end(), "Valve") != list.end();
        EXPECT_NE(renamed, kept) << ::testing::PrintToString(list);
        if (renamed) {
          ASSERT_EQ(expert_->RenameItem(L"Gate", L"Valve", 0), S_OK);
          settle();
        }
      });
  auto changes = comtest::newBag();
  changes->SetPropertyULong(kDeviceIdTag, 7);
  changes->SetPropertyBool(kLedTag, 1);
  // Pump's type assigns IDs by broadcast, so its message is the button text; Valve's gets none.
  for (const wchar_t* item : {L"Valve", L"Pump"}) {
    sweep("ValidateItemChanges",
          [&](OutSlots& outs) {
            IvzSysEnumPropertyTag** tags = outs.take<IvzSysEnumPropertyTag>();
            wchar_t** message = outs.take<wchar_t>();
            const HRESULT hr =
                outs.record(expert_->ValidateItemChanges(item, changes.get(), tags, message));
            if (hr == S_OK) {
              EXPECT_NE(*tags, nullptr);
            }
            return hr;
          },
          {S_OK});
  }
  sweep(
      "ApplyItemChanges",
      [&](OutSlots&) {
        int32_t value = 0;
        return expert_->ApplyItemChanges(L"Valve", changes.get(), &value);
      },
      {S_OK, kLibraryOutOfMemory}, [&] { settle(); });
}

TEST_F(AllocationSweep, FirmwareAndSelfTest) {
  auto firmware = facet<IvzSysExpertFirmware>(IID_IvzSysExpertFirmware);
  auto diagnostic = facet<IvzSysExpertDiagnostic>(IID_IvzSysExpertDiagnostic);
  const auto reset = [&] { firmware->ResetFirmwareUpdate(); };
  sweep(
      "PrepareFirmwareUpdate",
      [&](OutSlots& outs) {
        // Its text is handed out whatever the result.
        wchar_t** text = outs.take<wchar_t>(1, OnFailure::kHandedOut);
        return outs.record(firmware->PrepareFirmwareUpdate(L"Valve", 0, 0, text));
      },
      {S_OK, kLibraryOutOfMemory}, reset);
  sweep(
      "StartFirmwareUpdateWithoutImage",
      [&](OutSlots&) {
        // Prepared outside the failure window by the previous run's settle-down.
        return firmware->StartFirmwareUpdateWithoutImage();
      },
      {S_OK, kLibraryOutOfMemory},
      [&] {
        waitForFirmwareEnd();
        reset();
        wchar_t* text = nullptr;
        ASSERT_EQ(firmware->PrepareFirmwareUpdate(L"Valve", 0, 0, &text), S_OK);
        FreeString(text);
      });
  sweep("GetFirmwareUpdateStatus",
        [&](OutSlots& outs) {
          int32_t state = 0, progress = 0;
          return outs.record(
              firmware->GetFirmwareUpdateStatus(0, &state, &progress, outs.take<wchar_t>()));
        },
        {S_OK});
  // The library's own failure comes with its report; the expert's failures hand out nothing.
  // Renaming another device after each run makes the next lookup convert every name again, so
  // failures inside the lookup are swept too.
  sweep(
      "RunSelfTest",
      [&](OutSlots& outs) {
        wchar_t** report = outs.take<wchar_t>(1, OnFailure::kNullOnOwnFailure);
        return outs.record(diagnostic->RunSelfTest(L"Valve", 0, report));
      },
      {S_OK, kLibraryOutOfMemory},
      [&] {
        ASSERT_EQ(expert_->RenameItem(L"Pump", L"Pump 2", 0), S_OK);
        ASSERT_EQ(expert_->RenameItem(L"Pump 2", L"Pump", 0), S_OK);
      });
}

// Creating the expert: either no expert and E_OUTOFMEMORY, or an expert whose construction
// status tells what failed; either way releasing it joins and frees everything.
TEST_F(AllocationSweep, Creation) {
  expert_.reset();
  for (int n = 0; n < kMaxAllocations; ++n) {
    SCOPED_TRACE(n);
    OutSlots outs;
    IvzSysExpert2** made = outs.take<IvzSysExpert2>();
    HRESULT hr;
    bool triggered;
    {
      FailAllocation fail(n);
      hr = outs.record(createSysApiExpert(made));
      triggered = fail.triggered();
    }
    outs.check();
    IvzSysExpert2* expert = hr == S_OK ? *made : nullptr;
    EXPECT_EQ(hr == S_OK, expert != nullptr);
    if (!triggered) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(expert->GetInitStatus(nullptr), S_OK);
      return;
    }
    if (hr != S_OK) {
      EXPECT_EQ(hr, E_OUTOFMEMORY);
      continue;
    }
    const HRESULT status = expert->GetInitStatus(nullptr);
    EXPECT_TRUE(status == S_OK || status == E_OUTOFMEMORY || status == E_FAIL)
        << std::hex << status;
    // Whatever failed, the object answers and shuts down cleanly.
    Ref<IvzSysEnumStringList> list;
    const HRESULT listed = expert->EnumItemNames(list.out());
    EXPECT_TRUE(listed == S_OK || listed == E_OUTOFMEMORY || listed == E_FAIL)
        << std::hex << listed;
    EXPECT_EQ(expert->Shutdown(), S_OK);
    if (::testing::Test::HasFailure()) {
      return;
    }
  }
  ADD_FAILURE() << "never got through without a failure";
}

}  // namespace
}  // namespace experttest
