// Entry point, identity, interface map and the expert's life cycle.
#include <sys/stat.h>

#include <thread>

#include "com/guid.h"
#include "expert/tests/expert_fixture.h"

namespace experttest {
namespace {

constexpr char kOneDevice[] = "[Device1]\nName=Pump\nType=P\n";

TEST_F(ExpertTest, NullAddressCreatesNothing) {
  EXPECT_EQ(createSysApiExpert(nullptr), static_cast<HRESULT>(0x80004003));
}

TEST_F(ExpertTest, IdentityAnswers) {
  start(kOneDevice);
  _GUID id{};
  ASSERT_EQ(expert_->GetExpertId(&id), S_OK);
  const _GUID expected = {
      0x67450e27, 0x1fc6, 0x4105, {0x94, 0xb5, 0xbe, 0x6d, 0x09, 0xe3, 0x54, 0x99}};
  EXPECT_TRUE(IsEqualGUID(id, expected)) << GuidDebugText(id);
  wchar_t* text = nullptr;
  EXPECT_EQ(expert_->GetExpertDisplayName(&text), S_OK);
  EXPECT_EQ(take(text), "ZUL-CAN");
  EXPECT_EQ(expert_->GetExpertVersion(&text), S_OK);
  EXPECT_EQ(take(text), "1.0.0a4");
  EXPECT_EQ(expert_->GetExpertName(&text), S_OK);
  EXPECT_EQ(take(text), "zulcan");
  EXPECT_EQ(expert_->GetExpertId(nullptr), E_POINTER);
  EXPECT_EQ(expert_->GetExpertName(nullptr), E_POINTER);
  EXPECT_EQ(expert_->GetInitStatus(nullptr), S_OK);
  int dummy = 0;
  EXPECT_EQ(expert_->GetInitStatus(&dummy), S_OK);
}

TEST_F(ExpertTest, InterfaceMapAnswersEveryInterface) {
  start(kOneDevice);
  void* unknown = nullptr;
  ASSERT_EQ(expert_->QueryInterface(&IID_IUnknown, &unknown), S_OK);
  static_cast<IUnknown*>(unknown)->Release();

  const _GUID* primary[] = {&IID_IvzSysExpertInfo, &IID_IvzSysExpert, &IID_IvzSysExpert2};
  for (const _GUID* iid : primary) {
    void* p = nullptr;
    ASSERT_EQ(expert_->QueryInterface(iid, &p), S_OK) << GuidDebugText(*iid);
    EXPECT_EQ(p, unknown) << GuidDebugText(*iid);
    static_cast<IUnknown*>(p)->Release();
  }

  Ref<IvzSysExpertFirmware> firmware = query<IvzSysExpertFirmware>(IID_IvzSysExpertFirmware);
  Ref<IvzSysExpertDiagnostic> diagnostic =
      query<IvzSysExpertDiagnostic>(IID_IvzSysExpertDiagnostic);
  ASSERT_TRUE(firmware && diagnostic);
  EXPECT_NE(static_cast<void*>(firmware.get()), unknown);
  // From a secondary interface back to the others of the same object.
  void* again = nullptr;
  ASSERT_EQ(firmware->QueryInterface(&IID_IvzSysExpertDiagnostic, &again), S_OK);
  EXPECT_EQ(again, static_cast<void*>(diagnostic.get()));
  static_cast<IUnknown*>(again)->Release();
  ASSERT_EQ(diagnostic->QueryInterface(&IID_IUnknown, &again), S_OK);
  EXPECT_EQ(again, unknown);
  static_cast<IUnknown*>(again)->Release();

  void* none = &again;
  EXPECT_EQ(expert_->QueryInterface(&IID_IvzSysPropertyBag, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ExpertTest, ReservedOperationsAreNotImplemented) {
  start(kOneDevice);
  int anything = 7;
  EXPECT_EQ(expert_->ReservedExpertA(&anything), E_NOTIMPL);
  EXPECT_EQ(expert_->ReservedExpertB(nullptr), E_NOTIMPL);
  Ref<IvzSysExpertDiagnostic> diagnostic =
      query<IvzSysExpertDiagnostic>(IID_IvzSysExpertDiagnostic);
  EXPECT_EQ(diagnostic->ReservedDiagnosticA(nullptr), E_NOTIMPL);
  EXPECT_EQ(diagnostic->ReservedDiagnosticB(&anything), E_NOTIMPL);
}

TEST_F(ExpertTest, ReferenceCountStartsAtOne) {
  start(kOneDevice);
  EXPECT_EQ(expert_->AddRef(), 2u);
  EXPECT_EQ(expert_->Release(), 1u);
}

TEST_F(ExpertTest, ShutdownTwiceThenRelease) {
  start(kOneDevice);
  EXPECT_EQ(expert_->Shutdown(), S_OK);
  const int polls = zulcanSimPollCount();
  EXPECT_EQ(expert_->Shutdown(), S_OK);
  EXPECT_EQ(zulcanSimPollCount(), polls) << "no pass after Shutdown";
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "Pump"}));
  expert_.reset();
}

TEST_F(ExpertTest, ReleaseWithoutShutdownStopsTheRefreshThread) {
  start(kOneDevice);
  expert_.reset();  // joins the refresh thread before freeing anything (sanitizers watch)
  const int polls = zulcanSimPollCount();
  EXPECT_EQ(zulcanSimWaitForPolls(polls + 1, 50), 0);
}

TEST_F(ExpertTest, ConcurrentShutdownsJoinOnce) {
  start(kOneDevice);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([this] { EXPECT_EQ(expert_->Shutdown(), S_OK); });
  }
  for (auto& t : threads) {
    t.join();
  }
}

// A configuration that cannot be loaded leaves only the interface item, and says so once on
// standard error: which file, and why.
TEST_F(ExpertTest, UnloadableConfigurationListsOnlyTheInterfaceAndSaysWhy) {
  struct Case {
    const char* name;
    bool directory;  // a directory where the file should be; otherwise no file at all
    const char* why;
  };
  for (const Case& c : {Case{"missing", false, "No such file or directory"},
                        Case{"directory", true, "Is a directory"}}) {
    SCOPED_TRACE(c.name);
    if (c.directory) {
      ASSERT_EQ(mkdir(configPath_.c_str(), 0700), 0);
    }
    ::testing::internal::CaptureStderr();
    start(kOneDevice, nullptr);
    expert_->Shutdown();  // the thread ended at once; Shutdown only joins it
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls("getNumberOfDevices"), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"can0"});
    EXPECT_EQ(said, "zulcan: device configuration \"" + configPath_ + "\" not loaded (" + c.why +
                        ", code " + (c.directory ? "-5002" : "-22") +
                        "); only \"can0\" is listed\n");
    EXPECT_EQ(expert_->GetInitStatus(nullptr), S_OK) << "a host may treat a failed init as fatal";
    expert_.reset();
    rmdir(configPath_.c_str());
  }
}

// Shutdown and the last Release end the wait between polls at once, whatever the interval
// (an hour here, the default 10 seconds without the key): this test would otherwise hang.
TEST_F(ExpertTest, ShutdownEndsTheWaitBetweenPolls) {
  for (const char* config : {"[Global]\nSecondsBetweenUpdates=3600\n", "[Global]\n"}) {
    SCOPED_TRACE(config);
    // Started by hand: start() would wait for a second poll, an interval away.
    auto firstPoll = [&] {
      FILE* f = std::fopen(configPath_.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(config, f);
      std::fclose(f);
      const int polls = zulcanSimPollCount();
      start(kOneDevice, nullptr);
      ASSERT_EQ(zulcanSimWaitForPolls(polls + 1, kWaitMs), 1);  // then the thread waits
    };
    firstPoll();
    EXPECT_EQ(expert_->Shutdown(), S_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"can0", "Pump"}));
    expert_.reset();
    firstPoll();
    expert_.reset();  // the last Release stops the waiting thread too
  }
}

}  // namespace
}  // namespace experttest
