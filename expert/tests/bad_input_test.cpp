// Bad input, case by case: null pointers on every operation, names at and beyond the 63-byte
// limit and with characters the locale cannot write, and configuration and bus files that are
// empty, binary, huge, a directory or marked as UTF-16. None of it may crash, hang or leave an
// expert that no longer answers.
#include <sys/stat.h>

#include <functional>

#include "expert/tests/expert_fixture.h"

namespace experttest {
namespace {

constexpr char kBus[] = "[Device1]\nName=Pump\nType=Direct\n[Device2]\nName=Valve\nType=Direct\n";

struct NullCase {
  const char* call;
  std::function<HRESULT(IvzSysExpert2*, IvzSysExpertFirmware*, IvzSysExpertDiagnostic*)> run;
};

TEST_F(ExpertTest, EveryNullPointerIsRefused) {
  start(kBus);
  auto firmware = query<IvzSysExpertFirmware>(IID_IvzSysExpertFirmware);
  auto diagnostic = query<IvzSysExpertDiagnostic>(IID_IvzSysExpertDiagnostic);
  auto bag = comtest::newBag();
  bag->SetPropertyBool(0x1A115000, 1);
  Ref<IvzSysEnumPropertyTag> tags;
  wchar_t* text = nullptr;
  int32_t value = 0;
  const NullCase cases[] = {
      {"QueryInterface iid",
       [](auto* e, auto*, auto*) {
         void* out = nullptr;
         return e->QueryInterface(nullptr, &out);
       }},
      {"GetExpertId", [](auto* e, auto*, auto*) { return e->GetExpertId(nullptr); }},
      {"GetExpertDisplayName",
       [](auto* e, auto*, auto*) { return e->GetExpertDisplayName(nullptr); }},
      {"GetExpertVersion", [](auto* e, auto*, auto*) { return e->GetExpertVersion(nullptr); }},
      {"GetExpertName", [](auto* e, auto*, auto*) { return e->GetExpertName(nullptr); }},
      {"EnumerateItemProperties",
       [](auto* e, auto*, auto*) { return e->EnumerateItemProperties(nullptr); }},
      {"EnumItemNames", [](auto* e, auto*, auto*) { return e->EnumItemNames(nullptr); }},
      {"GetItemProperties item",
       [](auto* e, auto*, auto*) {
         Ref<IvzSysPropertyBag> b;
         return e->GetItemProperties(nullptr, b.out());
       }},
      {"GetItemProperties out",
       [](auto* e, auto*, auto*) { return e->GetItemProperties(L"Pump", nullptr); }},
      {"RenameItem item", [](auto* e, auto*, auto*) { return e->RenameItem(nullptr, L"X", 0); }},
      {"RenameItem name", [](auto* e, auto*, auto*) { return e->RenameItem(L"Pump", nullptr, 0); }},
      {"ValidateItemChanges item",
       [&](auto* e, auto*, auto*) {
         return e->ValidateItemChanges(nullptr, bag.get(), tags.out(), &text);
       }},
      {"ValidateItemChanges changes",
       [&](auto* e, auto*, auto*) {
         return e->ValidateItemChanges(L"Pump", nullptr, tags.out(), &text);
       }},
      {"ValidateItemChanges tags",
       [&](auto* e, auto*, auto*) {
         return e->ValidateItemChanges(L"Pump", bag.get(), nullptr, &text);
       }},
      {"ApplyItemChanges item",
       [&](auto* e, auto*, auto*) { return e->ApplyItemChanges(nullptr, bag.get(), &value); }},
      {"ApplyItemChanges changes",
       [&](auto* e, auto*, auto*) { return e->ApplyItemChanges(L"Pump", nullptr, &value); }},
      {"ApplyItemChanges value",
       [&](auto* e, auto*, auto*) { return e->ApplyItemChanges(L"Pump", bag.get(), nullptr); }},
      {"PrepareFirmwareUpdate item",
       [&](auto*, auto* f, auto*) { return f->PrepareFirmwareUpdate(nullptr, 0, 0, &text); }},
      {"GetFirmwareUpdateStatus state",
       [&](auto*, auto* f, auto*) {
         return f->GetFirmwareUpdateStatus(0, nullptr, &value, &text);
       }},
      {"GetFirmwareUpdateStatus progress",
       [&](auto*, auto* f, auto*) {
         return f->GetFirmwareUpdateStatus(0, &value, nullptr, &text);
       }},
      {"GetFirmwareUpdateStatus text",
       [&](auto*, auto* f, auto*) {
         return f->GetFirmwareUpdateStatus(0, &value, &value, nullptr);
       }},
      {"RunSelfTest item",
       [&](auto*, auto*, auto* d) { return d->RunSelfTest(nullptr, 0, &text); }},
      {"RunSelfTest report",
       [](auto*, auto*, auto* d) { return d->RunSelfTest(L"Pump", 0, nullptr); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(expert_.get(), firmware.get(), diagnostic.get()), E_POINTER) << c.call;
    FreeString(text);
    text = nullptr;
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "Pump", "Valve"}));
  // Two pointers are optional: the prepare text and the image (null starts without one).
  EXPECT_EQ(firmware->PrepareFirmwareUpdate(L"Pump", 0, 0, nullptr), S_OK);
  zulcanSimSetFirmwareMs(0);
  EXPECT_EQ(firmware->StartFirmwareUpdate(0, 0, 0, 0, nullptr), S_OK);
}

// A null out-pointer to QueryInterface breaks the object model's contract: the process stops
// with a message rather than answering through it.
TEST_F(ExpertTest, QueryInterfaceWithNullPointersStopsTheProcess) {
  // Without a configuration the refresh thread ends at once; after Shutdown has joined it the
  // process has one thread, so the death test may fork without re-running the executable
  // (which the ARM leg's emulator could not do).
  start(kBus, nullptr);
  expert_->Shutdown();
  EXPECT_DEATH(expert_->QueryInterface(&IID_IvzSysExpert, nullptr), "contract");
}

struct NameCase {
  const char* title;
  std::wstring name;
};

// Whatever a rename answers, the expert stays consistent: a device renamed is found under the
// name the expert now lists for it, and its bag is there.
TEST_F(ExpertTest, RenameToAwkwardNames) {
  const NameCase cases[] = {
      {"empty", L""},
      {"63 bytes", std::wstring(63, L'a')},
      {"64 bytes", std::wstring(64, L'b')},
      {"1000 bytes", std::wstring(1000, L'c')},
      {"63 bytes ending in a two-byte character", std::wstring(61, L'd') + L"\u00e9"},
      {"characters the locale cannot write", L"\u4e2d\u6587"},
      {"control characters", L"tab\there\nnewline"},
      {"brackets and separators", L"[x]=;y"},
  };
  start(kBus);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<std::string> before = names();
    const std::string current = before[2];
    const std::wstring currentWide(current.begin(), current.end());
    const HRESULT hr = expert_->RenameItem(currentWide.c_str(), c.name.c_str(), 0);
    settle();
    const std::vector<std::string> after = names();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[1], "Pump");
    if (hr != S_OK) {
      EXPECT_EQ(after, before) << std::hex << hr;
    }
    // The listed name leads back to the device.
    Ref<IvzSysEnumStringList> list;
    ASSERT_EQ(expert_->EnumItemNames(list.out()), S_OK);
    wchar_t* listed[3] = {};
    uint32_t fetched = 0;
    ASSERT_EQ(list->Next(3, listed, &fetched), S_OK);
    Ref<IvzSysPropertyBag> bag;
    EXPECT_EQ(expert_->GetItemProperties(listed[2], bag.out()), S_OK);
    for (wchar_t* n : listed) {
      FreeString(n);
    }
    // Back to a plain name for the next case.
    if (hr == S_OK) {
      Ref<IvzSysEnumStringList> again;
      ASSERT_EQ(expert_->EnumItemNames(again.out()), S_OK);
      wchar_t* all[3] = {};
      ASSERT_EQ(again->Next(3, all, &fetched), S_OK);
      EXPECT_EQ(expert_->RenameItem(all[2], L"Valve", 0), S_OK);
      for (wchar_t* n : all) {
        FreeString(n);
      }
      settle();
    }
  }
}

struct FileCase {
  const char* title;
  std::string bytes;  // written as the file; "<dir>" makes a directory instead
};

std::vector<FileCase> awkwardFiles() {
  std::string binary;
  for (int i = 0; i < 4096; ++i) {
    binary += static_cast<char>((i * 37 + 11) & 0xFF);
  }
  std::string huge;
  for (int i = 0; huge.size() < 4u * 1024 * 1024; ++i) {
    huge += "[Section" + std::to_string(i) + "]\nKey=" + std::string(200, 'v') + "\n";
  }
  return {
      {"empty", ""},
      {"binary", binary},
      {"huge", huge},
      {"a directory", "<dir>"},
      {"UTF-16 LE mark", std::string("\xFF\xFE[\0G\0]\0", 8)},
      {"UTF-16 BE mark", std::string("\xFE\xFF\0[\0G\0]", 8)},
      {"UTF-32 LE mark", std::string("\xFF\xFE\0\0[\0\0\0", 8)},
  };
}

void writeCase(const std::string& path, const FileCase& c) {
  if (c.bytes == "<dir>") {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    return;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
  std::fclose(f);
}

void removeCase(const std::string& path) {
  if (rmdir(path.c_str()) != 0) {
    std::remove(path.c_str());
  }
}

TEST_F(ExpertTest, AwkwardConfigurationFiles) {
  for (const auto& c : awkwardFiles()) {
    SCOPED_TRACE(c.title);
    ASSERT_NO_FATAL_FAILURE(writeCase(configPath_, c));
    zulcan::setConfigurationPath(configPath_.c_str());
    ASSERT_EQ(zulcanSimLoadBusText(kBus), 0);
    Ref<IvzSysExpert2> expert;
    ASSERT_EQ(createSysApiExpert(expert.out()), S_OK);
    EXPECT_EQ(expert->GetInitStatus(nullptr), S_OK);
    EXPECT_EQ(expert->Shutdown(), S_OK);
    Ref<IvzSysEnumStringList> list;
    ASSERT_EQ(expert->EnumItemNames(list.out()), S_OK);
    wchar_t* first = nullptr;
    ASSERT_EQ(list->Next(1, &first, nullptr), S_OK);
    EXPECT_EQ(take(first), "can0");
    expert.reset();
    removeCase(configPath_);
  }
}

TEST_F(ExpertTest, AwkwardBusFiles) {
  start(kBus);
  const std::string busPath = dir_ + "/bus.ini";
  for (const auto& c : awkwardFiles()) {
    SCOPED_TRACE(c.title);
    ASSERT_NO_FATAL_FAILURE(writeCase(busPath, c));
    zulcanSimLoadBusFile(busPath.c_str());
    settle();
    const auto list = names();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0], "can0");
    removeCase(busPath);
  }
  ASSERT_EQ(zulcanSimLoadBusText(kBus), 0);
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "Pump", "Valve"}));
}

}  // namespace
}  // namespace experttest
