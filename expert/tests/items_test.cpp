// Item names, the whole-system property walk and renaming.
#include <iconv.h>
#include <locale.h>

#include <atomic>
#include <string>
#include <vector>

#include "expert/SystemApiExpert.h"
#include "expert/tests/expert_fixture.h"
#include "expert/tests/host_objects.h"
#include "txl/tests/test_locales.h"

namespace experttest {
namespace {

constexpr char kTwo[] = "[Device1]\nName=A\nType=T\n[Device2]\nName=B\nType=T\n";

TEST_F(ExpertTest, NamesComeInOrderOfFirstSighting) {
  start(kTwo);
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "A", "B"}));
  ASSERT_EQ(zulcanSimLoadBusText("[Device1]\nName=B\nType=T\n[Device2]\nName=C\nType=T\n"), 0);
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "A", "B", "C"}));
  EXPECT_EQ(expert_->EnumItemNames(nullptr), E_POINTER);
}

TEST_F(ExpertTest, EmptyBusListsOnlyTheInterface) {
  start("");
  EXPECT_EQ(names(), std::vector<std::string>{"can0"});
  TestCollector collector;
  EXPECT_EQ(expert_->EnumerateItemProperties(&collector), S_OK);
  EXPECT_EQ(collector.calls, 1);
}

TEST_F(ExpertTest, CollectorReceivesEveryItem) {
  start(kTwo);
  TestCollector collector;
  collector.recordNames = true;
  EXPECT_EQ(expert_->EnumerateItemProperties(&collector), S_OK);
  EXPECT_EQ(collector.seen, (std::vector<std::string>{"can0", "A", "B"}));
  EXPECT_EQ(expert_->EnumerateItemProperties(nullptr), E_POINTER);
}

TEST_F(ExpertTest, FailingCollectorStopsTheWalk) {
  start(kTwo);
  TestCollector collector(2, static_cast<HRESULT>(0x80041234));
  EXPECT_EQ(expert_->EnumerateItemProperties(&collector), static_cast<HRESULT>(0x80041234));
  EXPECT_EQ(collector.calls, 2);
}

struct RenameCase {
  const char* title;
  const wchar_t* item;
  std::wstring newName;
  int32_t mode;
  HRESULT expected;
};

class Rename : public ExpertTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(Rename, IsRefusedWithoutTouchingTheDevice) {
  const std::string bus =
      "[Device1]\nName=A\nType=T\n[Device2]\nName=B\nType=T\n"
      "[Device3]\nName=Gone\nType=T\n[Device4]\nName=" +
      std::string(63, 'L') + "\nType=T\n";
  start(bus.c_str());
  // "Gone" was seen once and is absent now.
  ASSERT_EQ(zulcanSimLoadBusText((bus + "[Device3]\nPresent=False\n").c_str()), 0);
  settle();
  const auto& c = GetParam();
  EXPECT_EQ(expert_->RenameItem(c.item, c.newName.c_str(), c.mode), c.expected) << c.title;
  EXPECT_EQ(calls("saveDeviceName"), 0) << c.title;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rename,
    ::testing::Values(RenameCase{"interface item", L"can0", L"X", 0, E_ITEM_NOT_FOUND},
                      RenameCase{"unknown item", L"Nobody", L"X", 0, E_ITEM_NOT_FOUND},
                      RenameCase{"name of another device", L"A", L"B", 0, E_NAME_IN_USE},
                      RenameCase{"same in mode 1", L"A", L"B", 1, E_NOTIMPL},
                      RenameCase{"own name", L"A", L"A", 2, E_NAME_IN_USE},
                      RenameCase{"name of an absent device", L"A", L"Gone", 0, E_NAME_IN_USE},
                      RenameCase{"the interface item's name", L"A", L"can0", 0, E_NAME_IN_USE},
                      RenameCase{"a name whose stored cut is taken", L"A", std::wstring(70, L'L'),
                                 0, E_NAME_IN_USE}),
    [](const auto& c) { return "Case" + std::to_string(c.index); });

TEST_F(ExpertTest, RenamedDeviceKeepsItsPlace) {
  start(kTwo);
  ASSERT_EQ(expert_->RenameItem(L"A", L"D", 0), S_OK);
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "D", "B"}));
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "D", "B"}));
  EXPECT_EQ(properties(L"D").find("1024000:2=1;") != std::string::npos, true);
}

TEST_F(ExpertTest, LongNameIsStoredCutTo63Bytes) {
  start(kTwo);
  const std::wstring longName(80, L'x');
  ASSERT_EQ(expert_->RenameItem(L"A", longName.c_str(), 0), S_OK);
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", std::string(63, 'x'), "B"}));
  settle();
  EXPECT_EQ(names().size(), 3u) << "the next poll reuses the entry";
}

// Renames in a locale whose encoding has characters of more than one byte (UTF-8) and in one
// whose bytes are all whole characters (Latin-1): a name over 63 bytes loses whole characters
// only, the device and the cached entry keep the same cut, and the in-use check compares that
// cut.
class RenameCut : public ExpertTest {
 protected:
  void SetUp() override {
    ExpertTest::SetUp();
    // Opened before the expert starts its thread (opening Latin-1 switches the process locale).
    utf8_ = qm::txl::test::openLocale("C.UTF-8");
    latin1_ = qm::txl::test::openLocale("latin1");
    // The ARM target's C library ships no converters beyond the built-in ones: without one for
    // Latin-1 the expert cannot convert names in that locale, and the Latin-1 rows are left out.
    const iconv_t converter = iconv_open("WCHAR_T", "ISO-8859-1");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
      if (latin1_ != nullptr) {
        freelocale(latin1_);
      }
      latin1_ = nullptr;
    } else {
      iconv_close(converter);
    }
  }
  void TearDown() override {
    uselocale(LC_GLOBAL_LOCALE);
    ExpertTest::TearDown();
    for (locale_t loc : {utf8_, latin1_}) {
      if (loc != nullptr) {
        freelocale(loc);
      }
    }
  }

  // The item names as the host reads them in the calling thread's locale.
  std::vector<std::wstring> wideNames() {
    Ref<IvzSysEnumStringList> list;
    EXPECT_EQ(expert_->EnumItemNames(list.out()), S_OK);
    std::vector<std::wstring> out;
    wchar_t* name = nullptr;
    while (list && list->Next(1, &name, nullptr) == S_OK) {
      out.emplace_back(name, StringLength(name));
      FreeString(name);
    }
    return out;
  }

  locale_t utf8_ = nullptr;
  locale_t latin1_ = nullptr;
};

struct CutCase {
  const char* title;
  bool latin1;  // else UTF-8
  std::wstring newName;
  HRESULT expected;
  std::wstring shown;  // the renamed device's name afterwards
};

TEST_F(RenameCut, NameIsCutAtTheLastWholeCharacter) {
  if (utf8_ == nullptr) {
    GTEST_SKIP() << "C.UTF-8 is not available here";
  }
  const std::wstring a62(62, L'a'), u62(62, L'u'), v62(62, L'v');
  const CutCase cases[] = {
      {"two-byte character across the limit", false, a62 + L"\u00f6", S_OK, a62},
      {"63 bytes ending in a whole two-byte character", false, std::wstring(61, L'a') + L"\u00f6z",
       S_OK, std::wstring(61, L'a') + L"\u00f6"},
      {"three-byte character across the limit", false, std::wstring(61, L'a') + L"\u20ac", S_OK,
       std::wstring(61, L'a')},
      {"63 bytes ending in a whole three-byte character", false,
       std::wstring(60, L'a') + L"\u20ac\u20ac", S_OK, std::wstring(60, L'a') + L"\u20ac"},
      {"equal to another device's name once cut", false, u62 + L"\u00f6", E_NAME_IN_USE, L""},
      {"one-byte character at the limit", true, a62 + L"\u00f6z", S_OK, a62 + L"\u00f6"},
      // In Latin-1 these two bytes are two characters, though UTF-8 would read them as one.
      {"bytes of a UTF-8 pair", true, a62 + L"\u00c3\u00a9", S_OK, a62 + L"\u00c3"},
      {"equal to another device's name once cut", true, v62 + L"\u00f6z", E_NAME_IN_USE, L""},
  };
  const std::string bus = "[Device1]\nName=A\nType=T\n[Device2]\nName=" + std::string(62, 'u') +
                          "\nType=T\n[Device3]\nName=" + std::string(62, 'v') + "\xF6\nType=T\n";
  start(bus.c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + (c.latin1 ? " (Latin-1)" : " (UTF-8)"));
    if (c.latin1 && latin1_ == nullptr) {
      continue;  // no Latin-1 locale, or no converter for it, here
    }
    uselocale(c.latin1 ? latin1_ : utf8_);
    const std::vector<std::wstring> before = wideNames();
    const int sent = calls("saveDeviceName");
    ASSERT_EQ(expert_->RenameItem(L"A", c.newName.c_str(), 0), c.expected);
    if (c.expected != S_OK) {
      EXPECT_EQ(calls("saveDeviceName"), sent) << "nothing is sent to the device";
      EXPECT_EQ(wideNames(), before);
      continue;
    }
    std::vector<std::wstring> expected = before;
    expected[1] = c.shown;
    EXPECT_EQ(wideNames(), expected) << "the cached name";
    settle();
    EXPECT_EQ(wideNames(), expected) << "the name the device keeps";
    ASSERT_EQ(expert_->RenameItem(c.shown.c_str(), L"A", 0), S_OK);
    settle();
  }
}

TEST_F(ExpertTest, LibraryRefusalLeavesTheName) {
  start(kTwo);
  ASSERT_EQ(zulcanSimInjectResult("saveDeviceName", "A", 42), 0);
  EXPECT_EQ(expert_->RenameItem(L"A", L"D", 0), 42);
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "A", "B"}));
  EXPECT_EQ(expert_->RenameItem(nullptr, L"D", 0), E_POINTER);
  EXPECT_EQ(expert_->RenameItem(L"A", nullptr, 0), E_POINTER);
}

TEST_F(ExpertTest, PollFromBeforeARenameLeavesNoPhantom) {
  start(kTwo);
  // Hold the next poll after it has read the bus, rename meanwhile, then let it merge.
  ASSERT_EQ(zulcanSimCloseGate("getListOfDevices", ZULCAN_SIM_GATE_EXIT), 0);
  ASSERT_EQ(zulcanSimWaitAtGate("getListOfDevices", ZULCAN_SIM_GATE_EXIT, 1, kWaitMs), 1);
  ASSERT_EQ(expert_->RenameItem(L"A", L"D", 0), S_OK);
  ASSERT_EQ(zulcanSimOpenGate("getListOfDevices", ZULCAN_SIM_GATE_EXIT), 0);
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "D", "B"}));
}

}  // namespace
}  // namespace experttest

namespace experttest {
namespace {

TEST_F(ExpertTest, FailedPollChangesNothing) {
  start(kTwo);
  ASSERT_EQ(zulcanSimLoadBusText("[Bus]\nListResult=-3\n"), 0);
  settle();
  EXPECT_NE(properties(L"A").find("1024000:2=1;"), std::string::npos) << "still present";
}

// A count that no room can hold (over the cap, or whose byte size would overflow) drops that
// one pass; the next normal poll lists devices again.
TEST_F(ExpertTest, ImpossibleDeviceCountDropsOnlyThatPass) {
  start(kTwo);
  RefreshGate refresh(kWaitMs);
  for (int count : {70000, 0x7FFFFFFF}) {
    SCOPED_TRACE(count);
    // Hold the next pass at its first call, then let it hear the impossible count.
    ASSERT_TRUE(refresh.park());
    ASSERT_EQ(zulcanSimInjectResult("getNumberOfDevices", nullptr, count), 0);
    const int listed = calls("getListOfDevices");
    // Held again at the start of the next pass: the dropped one never asked for the list.
    ASSERT_TRUE(refresh.stepOnePass());
    EXPECT_EQ(calls("getListOfDevices"), listed);
    zulcanSimClearInjections();
  }
  refresh.unpark();
  ASSERT_EQ(zulcanSimLoadBusText("[Device1]\nName=A\nType=T\n[Device2]\nName=C\nType=T\n"), 0);
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "A", "B", "C"}));
}

// The poll room follows the count up, and is given back once counts are normal again.
TEST_F(ExpertTest, PollRoomGrownForALargeCountIsGivenBack) {
  start(kTwo);
  ASSERT_EQ(expert_->Shutdown(), S_OK);  // passes run on this thread from here on
  auto* core = static_cast<zulcan::SystemApiExpert*>(expert_.get());
  std::vector<CANDeviceInterface1::DeviceDescriptor> room;
  ASSERT_EQ(zulcanSimInjectResult("getNumberOfDevices", nullptr, 5000), 0);
  ASSERT_TRUE(core->runOnePass(room));
  EXPECT_GE(room.capacity(), 5000u);
  zulcanSimClearInjections();
  ASSERT_TRUE(core->runOnePass(room));
  EXPECT_LE(room.capacity(), 256u);
  EXPECT_EQ(names(), (std::vector<std::string>{"can0", "A", "B"}));
}

}  // namespace
}  // namespace experttest
