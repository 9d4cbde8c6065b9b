// The property tables of the interface item and of device items.
#include <locale.h>

#include <string>

#include "expert/tests/expert_fixture.h"

namespace experttest {
namespace {

// The interface item's whole expected bag as properties() renders it, one tag:code=value entry per
// property closed by ';'; the seventeen entries are compared as one string, so any changed, added
// or missing property fails both tests that use it.
constexpr char kInterfaceTable[] =
    "1001000:1=1;1002000:3=0;1004000:6=Quellmark;1006000:6=CAN Interface;1007000:6=;"
    "1008000:1=1;101c000:2=1;101d000:6=can0;101f000:6=can0;1024000:2=1;1026000:3=14;"
    "1027000:6=can0;1028000:1=0;102a000:2=536870911;102f000:6=;1037000:3=917504;"
    "104a000:1=0;";

// The device columns up to the configurable values, for device "Pump" of type "P".
std::string deviceTable(const std::string& vendor, int present, const std::string& firmware,
                        const std::string& pattern, const std::string& rename,
                        const std::string& selfTest, const std::string& tail) {
  // Splices the varying values between fixed columns: present goes out in decimal, firmware,
  // rename and selfTest are passed as the text "0" or "1", and tail holds the trailing ID, info
  // and LED columns. The fixed values Pump and first come from kPump's Name and Info0.
  return "1001000:1=1;1002000:3=14;1004000:6=" + vendor +
         ";1006000:6=P;1007000:6=;1008000:1=0;100a000:6=can0;101c000:2=1;101d000:6=Pump;"
         "101f000:6=Pump;1024000:2=" +
         std::to_string(present) +
         ";1028000:1=0;102a000:2=536870911;102f000:6=first;1037000:3=917504;104a000:1=" + firmware +
         ";104b000:6=" + pattern + ";104c000:2=0;1054000:1=" + rename + ";1056000:1=" + selfTest +
         ";1081000:6=P;" + tail;
}

// Info2 is left out and Led=True is set, yet the LED column shows only in cases that turn
// broadcast assignment off, as the first DeviceConfiguration case does.
constexpr char kPump[] =
    "[Device1]\nName=Pump\nType=P\nID=56\nInfo0=first\nInfo1=second\nInfo3=fourth\nLed=True\n";

TEST_F(ExpertTest, InterfaceItemHasItsSeventeenProperties) {
  start(kPump);
  EXPECT_EQ(properties(L"can0"), kInterfaceTable);
}

TEST_F(ExpertTest, DeviceOfUnconfiguredTypeUsesEveryDefault) {
  start(kPump);
  // No LED property: IDs go by broadcast by default. Only the non-empty info texts appear.
  EXPECT_EQ(properties(L"Pump"), deviceTable("", 1, "0", "", "0", "0",
                                             "1a110000:3=56;1a111000:6=second;1a113000:6=fourth;"));
}

// title only labels a failure; section is raw configuration text appended after kDefaultConfig.
struct ConfigCase {
  const char* title;
  const char* section;
  std::string expected;
};

class DeviceConfiguration : public ExpertTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(DeviceConfiguration, ShapesTheDeviceTable) {
  const std::string config = std::string(kDefaultConfig) + GetParam().section;
  start(kPump, config.c_str());
  EXPECT_EQ(properties(L"Pump"), GetParam().expected) << GetParam().title;
}

// The ID and info columns every case ends with; a case where the LED shows appends 1a115000 after
// them.
const char kTail[] = "1a110000:3=56;1a111000:6=second;1a113000:6=fourth;";

// The first case shows that section names match in any case and with blanks around them, and that
// True, TRUE and true all parse; the third shows that an unparsed or empty value keeps the
// default; the last shows that broadcast set on explicitly looks like the default, with no LED
// column.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceConfiguration,
    ::testing::Values(
        ConfigCase{
            "every key set, section name in other case with blanks",
            "[  p ]\nVendorName=Maker\nFirmwareSupportUpdate=true\n"
            "FirmwareFilePattern=*.bin\nDriverSupportRenameAlias=TRUE\n"
            "SupportSelfTest=True\nAssignDeviceIDBroadcast=false\n",
            deviceTable("Maker", 1, "1", "*.bin", "1", "1", std::string(kTail) + "1a115000:1=1;")},
        ConfigCase{"pattern without vendor leaves the vendor empty",
                   "[P]\nFirmwareFilePattern=x*\n", deviceTable("", 1, "0", "x*", "0", "0", kTail)},
        ConfigCase{"values that do not parse keep the defaults",
                   "[P]\nFirmwareSupportUpdate=yes\nSupportSelfTest=\n"
                   "AssignDeviceIDBroadcast=maybe\n",
                   deviceTable("", 1, "0", "", "0", "0", kTail)},
        ConfigCase{"broadcast explicitly on hides the LED",
                   "[P]\nAssignDeviceIDBroadcast=True\nDriverSupportRenameAlias=true\n",
                   deviceTable("", 1, "0", "", "1", "0", kTail)}),
    [](const auto& c) { return "Case" + std::to_string(c.index); });

TEST_F(ExpertTest, AbsentDeviceStillHasAFullBag) {
  start(kPump);
  // An empty bus text makes later polls report no devices; after settle() the entry keeps its last
  // data and only the present column turns 0.
  ASSERT_EQ(zulcanSimLoadBusText(""), 0);
  settle();
  EXPECT_EQ(properties(L"Pump"), deviceTable("", 0, "0", "", "0", "0",
                                             "1a110000:3=56;1a111000:6=second;1a113000:6=fourth;"));
}

TEST_F(ExpertTest, UnknownItemIsAFailure) {
  start(kPump);
  Ref<IvzSysPropertyBag> bag;
  EXPECT_EQ(expert_->GetItemProperties(L"Nobody", bag.out()), E_FAIL);
  EXPECT_FALSE(bag);
  EXPECT_EQ(expert_->GetItemProperties(L"pump", bag.out()), E_FAIL) << "names are exact";
  EXPECT_EQ(expert_->GetItemProperties(L"Pump", nullptr), E_POINTER);
  EXPECT_EQ(expert_->GetItemProperties(nullptr, bag.out()), E_POINTER);
}

TEST_F(ExpertTest, DeviceNamedCan0IsHiddenByTheInterfaceItem) {
  // The device takes the interface's name, yet the can0 lookup still returns the interface table,
  // not the device's.
  start("[Device1]\nName=can0\nType=P\n");
  EXPECT_EQ(properties(L"can0"), kInterfaceTable);
}

// Device texts beyond ASCII read as the calling thread's locale reads them: '?' for each byte
// the C locale cannot convert, the characters themselves in UTF-8.
TEST_F(ExpertTest, TextsBeyondAsciiFollowTheCallersLocale) {
  // Info1 holds text around a two-byte sequence and Info2 one such sequence; the expectations
  // below show each byte as '?' under C and each sequence as one character under C.UTF-8.
  start("[Device1]\nName=Pump\nType=P\nInfo1=25 \xC2\xB0\x43\nInfo2=\xC3\xA4\n");
  const auto text = [&](uint32_t tag) {
    Ref<IvzSysPropertyBag> bag;
    EXPECT_EQ(expert_->GetItemProperties(L"Pump", bag.out()), S_OK);
    wchar_t* value = nullptr;
    EXPECT_EQ(bag ? bag->GetPropertyString(tag, &value) : E_FAIL, S_OK);
    const std::wstring out = value != nullptr ? value : L"(null)";
    FreeString(value);
    return out;
  };
  EXPECT_EQ(text(0x1A111000), L"25 ??C");
  EXPECT_EQ(text(0x1A112000), L"??");
  locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) {
    GTEST_SKIP() << "C.UTF-8 is not available here";
  }
  // uselocale switches only this thread and returns the locale to restore; the lookups below run
  // on this thread, which is why their text changes.
  const locale_t previous = uselocale(utf8);
  EXPECT_EQ(text(0x1A111000), L"25 \u00B0C");
  EXPECT_EQ(text(0x1A112000), L"\u00E4");
  uselocale(previous);
  freelocale(utf8);
}

TEST_F(ExpertTest, EveryWrittenTagIsMarkedChanged) {
  start(kPump);
  Ref<IvzSysPropertyBag> bag;
  ASSERT_EQ(expert_->GetItemProperties(L"Pump", bag.out()), S_OK);
  Ref<IvzSysPropertyBag2> bag2;
  // The bag is read back through IvzSysPropertyBag2; every tag it holds must also be in its
  // changed set, so building the bag marks each written property changed.
  bag->QueryInterface(&IID_IvzSysPropertyBag2, reinterpret_cast<void**>(bag2.out()));
  Ref<IvzSysEnumPropertyTag> all;
  bag2->EnumPropertyTags(all.out());
  EXPECT_EQ(comtest::changedTags(bag2.get()), comtest::drain(all.get()));
}

}  // namespace
}  // namespace experttest
