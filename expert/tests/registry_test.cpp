// The registry merge on its own: records in, entries and presence out.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <string>
#include <vector>

#include "expert/DeviceRegistry.h"

namespace {

using zulcan::DeviceDescriptor;
using zulcan::DeviceRegistry;

// Copies the name without its terminator, at most the field's size, into a zeroed descriptor: a
// short name ends at the zeros left by d{}, while a 64-byte one fills the field with no
// terminator.
DeviceDescriptor record(const char* name, uint32_t id = 0) {
  DeviceDescriptor d{};
  std::memcpy(d.name, name, strnlen(name, sizeof d.name));
  d.idWord = id;
  return d;
}

// "name+" for a present entry, "name-" for an absent one, in registry order.
std::string state(const DeviceRegistry& registry) {
  // Lists every entry, present or absent, in the order entries() keeps.
  std::string out;
  for (const auto& entry : registry.entries()) {
    out += std::string(zulcan::fieldText(entry.descriptor.name)) + (entry.present ? "+ " : "- ");
  }
  return out;
}

// count goes to merge apart from names, so a case can pass fewer records than it lists, or an
// error with none.
struct Poll {
  std::vector<const char*> names;
  int count;  // what the library answered; -1 for an error
};

struct MergeCase {
  const char* title;
  std::vector<Poll> polls;
  const char* expected;
};

class RegistryMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(RegistryMerge, KeepsEveryDeviceEverSeen) {
  DeviceRegistry registry;
  for (const Poll& poll : GetParam().polls) {
    std::vector<DeviceDescriptor> records;
    for (const char* name : poll.names) {
      records.push_back(record(name));
    }
    registry.merge(records.data(), poll.count);
  }
  EXPECT_EQ(state(registry), GetParam().expected) << GetParam().title;
}

// Together the cases show merge never drops an entry: a name seen again keeps its slot, a new name
// is appended, a negative count leaves presence as it was, and records past count are not read.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryMerge,
    ::testing::Values(
        MergeCase{"first sighting in bus order", {{{"A", "B"}, 2}}, "A+ B+ "},
        MergeCase{"vanished device stays, absent", {{{"A", "B"}, 2}, {{"B"}, 1}}, "A- B+ "},
        MergeCase{"returns under the same name in place",
                  {{{"A", "B"}, 2}, {{"B"}, 1}, {{"B", "A"}, 2}},
                  "A+ B+ "},
        MergeCase{"returns under another name at the end",
                  {{{"A", "B"}, 2}, {{"C", "B"}, 2}},
                  "A- B+ C+ "},
        MergeCase{"duplicate names share one entry", {{{"A", "A"}, 2}}, "A+ "},
        MergeCase{"count 0 marks everything absent", {{{"A", "B"}, 2}, {{}, 0}}, "A- B- "},
        MergeCase{"a failed poll changes nothing", {{{"A", "B"}, 2}, {{}, -5}}, "A+ B+ "},
        MergeCase{"only the first count records count", {{{"A", "B", "C"}, 1}}, "A+ "}),
    [](const auto& c) { return "Case" + std::to_string(c.index); });

TEST(Registry, LaterDuplicateRecordWins) {
  DeviceRegistry registry;
  DeviceDescriptor records[] = {record("A", 1), record("A", 2)};
  registry.merge(records, 2);
  ASSERT_EQ(registry.size(), 1u);
  // Within one poll the later of two records with the same name supplies the stored descriptor:
  // idWord 1 then 2 leaves 2.
  EXPECT_EQ(registry.entries().front().descriptor.idWord, 2u);
}

TEST(Registry, VanishedDeviceKeepsItsLastDescriptor) {
  DeviceRegistry registry;
  DeviceDescriptor first = record("A", 7);
  registry.merge(&first, 1);
  // An empty poll marks A absent but keeps its descriptor, so idWord 7 is still there.
  registry.merge(nullptr, 0);
  EXPECT_EQ(registry.entries().front().descriptor.idWord, 7u);
}

TEST(Registry, NameWithoutTerminatorUsesAll64Bytes) {
  DeviceRegistry registry;
  DeviceDescriptor d{};
  std::memset(d.name, 'x', sizeof d.name);
  // Merging the same unterminated 64 bytes twice still gives one entry, so matching compares the
  // whole field rather than stopping at a terminator that is not there.
  registry.merge(&d, 1);
  registry.merge(&d, 1);
  ASSERT_EQ(registry.size(), 1u);
  EXPECT_EQ(zulcan::fieldText(registry.entries().front().descriptor.name).size(), 64u);
  EXPECT_EQ(zulcan::wideField(d.name).length(), 64u);
}

TEST(Registry, DifferentBytesNeverShareAnEntry) {
  // In the "C" locale both names read as "?"; they are still two devices.
  DeviceRegistry registry;
  DeviceDescriptor records[] = {record("\xC3\xA4"), record("\xC3\xB6")};
  registry.merge(records, 2);
  EXPECT_EQ(registry.size(), 2u);
}

TEST(Registry, RenameRekeysTheEntry) {
  DeviceRegistry registry;
  DeviceDescriptor a = record("A");
  registry.merge(&a, 1);
  auto* entry = registry.findEntryByBytes("A");
  ASSERT_NE(entry, nullptr);
  // rename calls the callback for the device's answer and returns it; 0 lets the rename through.
  // The 100-byte name is cut to 63 bytes so that byte 63 holds the terminator, and the old key no
  // longer finds the entry.
  EXPECT_EQ(registry.rename(*entry, std::string(100, 'n'), [] { return 0; }), 0);
  EXPECT_EQ(registry.findEntryByBytes("A"), nullptr);
  EXPECT_EQ(registry.findEntryByBytes(std::string(63, 'n')), entry);
  EXPECT_EQ(entry->descriptor.name[63], '\0');
  // The next poll reports the stored name and reuses the entry.
  DeviceDescriptor renamed = record(std::string(63, 'n').c_str());
  // The next poll reporting the cut name matches the renamed entry, so it stays the only entry and
  // is marked present.
  registry.merge(&renamed, 1);
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_TRUE(entry->present);
  EXPECT_EQ(registry.findEntryByName(std::wstring(63, L'n').c_str()), entry);
}

}  // namespace

namespace lookup {

using zulcan::RegistryEntry;

// Makes a locale the calling thread's for the scope; skips the test where it is missing.
class ThreadLocale {
 public:
  // newlocale gives null where the locale is missing; then nothing is switched and available() is
  // false, so the caller can skip.
  explicit ThreadLocale(const char* name) : locale_(newlocale(LC_ALL_MASK, name, nullptr)) {
    if (locale_ != nullptr) {
      previous_ = uselocale(locale_);
    }
  }
  ~ThreadLocale() {
    if (locale_ != nullptr) {
      // The previous locale is put back before freeing, since freeing a locale that a thread still
      // uses is undefined.
      uselocale(previous_);
      freelocale(locale_);
    }
  }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  bool available() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t previous_ = nullptr;
};

// Copies each named entry's wideName in namedEntries() order; the tests call it right after
// lookups under the same locale, so it shows the names as that locale converted them.
std::vector<std::wstring> wideNames(DeviceRegistry& registry) {
  std::vector<std::wstring> out;
  for (const RegistryEntry& entry : registry.namedEntries()) {
    out.emplace_back(entry.wideName.c_str(), entry.wideName.length());
  }
  return out;
}

// Lookups keep the names they converted; each must still see the names as the calling
// thread's locale reads them at that moment.
TEST(RegistryLookup, FollowsTheLocaleOfEachCall) {
  DeviceRegistry registry;
  DeviceDescriptor records[] = {record("Pump"), record("\xC3\xA4"), record("\xC3\xB6")};
  registry.merge(records, 3);
  RegistryEntry* umlautA = registry.findEntryByBytes("\xC3\xA4");
  RegistryEntry* umlautO = registry.findEntryByBytes("\xC3\xB6");

  // Two rounds so that C runs again after UTF-8, showing names converted under one locale are not
  // reused under the next.
  for (int round = 0; round < 2; ++round) {
    {
      ThreadLocale c("C");
      ASSERT_TRUE(c.available());
      // Both umlauts read "??" in ASCII: the first entry with that name is the one found,
      // also by a caller that expects the second.
      EXPECT_EQ(registry.findEntryByName(L"??"), umlautA);
      EXPECT_EQ(registry.findEntryByName(L"??", umlautO), umlautA);
      // Under C no stored name converts to this single character, so the wide lookup misses.
      EXPECT_EQ(registry.findEntryByName(L"\u00E4"), nullptr);
      EXPECT_EQ(wideNames(registry), (std::vector<std::wstring>{L"Pump", L"??", L"??"}));
    }
    ThreadLocale utf8("C.UTF-8");
    if (!utf8.available()) {
      GTEST_SKIP() << "C.UTF-8 is not available here";
    }
    EXPECT_EQ(registry.findEntryByName(L"??"), nullptr);
    EXPECT_EQ(registry.findEntryByName(L"\u00E4"), umlautA);
    EXPECT_EQ(registry.findEntryByName(L"\u00F6"), umlautO);
    EXPECT_EQ(registry.findEntryByName(L"Pump"), &registry.entries().front());
    EXPECT_EQ(wideNames(registry), (std::vector<std::wstring>{L"Pump", L"\u00E4", L"\u00F6"}));
  }
}

TEST(RegistryLookup, SeesEntriesAddedAndRenamedSinceTheLastLookup) {
  DeviceRegistry registry;
  DeviceDescriptor a = record("A");
  registry.merge(&a, 1);
  EXPECT_EQ(registry.findEntryByName(L"B"), nullptr);

  DeviceDescriptor both[] = {record("A"), record("B")};
  registry.merge(both, 2);
  // B, merged after the failed lookup above, is now found, so an earlier lookup does not freeze
  // the set of names.
  RegistryEntry* b = registry.findEntryByName(L"B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(wideNames(registry), (std::vector<std::wstring>{L"A", L"B"}));

  registry.rename(*b, "C", [] { return 0; });
  EXPECT_EQ(registry.findEntryByName(L"B"), nullptr);
  // With an expected entry the name is still checked: b no longer answers to B.
  EXPECT_EQ(registry.findEntryByName(L"B", b), nullptr) << "an expected entry is checked";
  EXPECT_EQ(registry.findEntryByName(L"C"), b);
  // An expected entry that lacks the name is not returned; the lookup goes on to the entry that
  // has it.
  EXPECT_EQ(registry.findEntryByName(L"C", &registry.entries().front()), b);
  EXPECT_EQ(registry.findEntryByName(nullptr), nullptr);
  EXPECT_EQ(wideNames(registry), (std::vector<std::wstring>{L"A", L"C"}));
}

// The device refuses: nothing changes. A name given up goes to the next entry that has it, and
// an entry renamed to a name an earlier entry has stays behind that one.
TEST(RegistryLookup, RenameMovesTheNameOnlyWhenTheDeviceTookIt) {
  ThreadLocale c("C");
  ASSERT_TRUE(c.available());
  DeviceRegistry registry;
  DeviceDescriptor records[] = {record("\xC3\xA4"), record("\xC3\xB6"), record("A")};
  registry.merge(records, 3);
  RegistryEntry* first = registry.findEntryByBytes("\xC3\xA4");
  RegistryEntry* second = registry.findEntryByBytes("\xC3\xB6");
  RegistryEntry* a = registry.findEntryByBytes("A");

  int calls = 0;
  // The callback's 42 is returned as it is, the callback runs once, and the entry keeps both its
  // wide name and its bytes.
  EXPECT_EQ(registry.rename(*first, "B", [&] { return ++calls, 42; }), 42);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(registry.findEntryByName(L"??"), first);
  EXPECT_EQ(registry.findEntryByBytes("\xC3\xA4"), first);

  ASSERT_EQ(registry.rename(*first, "B", [] { return 0; }), 0);
  EXPECT_EQ(registry.findEntryByName(L"??"), second);
  EXPECT_EQ(registry.findEntryByName(L"??", second), second);
  ASSERT_EQ(registry.rename(*first, "\xC3\xBC", [] { return 0; }), 0);
  EXPECT_EQ(registry.findEntryByName(L"??"), first);
  EXPECT_EQ(registry.findEntryByName(L"??", second), first);
  EXPECT_EQ(registry.findEntryByName(L"A", a), a);
  EXPECT_EQ(wideNames(registry), (std::vector<std::wstring>{L"??", L"??", L"A"}));
}

}  // namespace lookup
