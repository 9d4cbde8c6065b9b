// The dynamic property bag: typed reads and writes, their result and out-parameter rules,
// the changed-tag set, CloneBag, LockBag/UnlockBag and QueryInterface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "com/tests/bag_helpers.h"

namespace {

using comtest::changedTags;
using comtest::dump;
using comtest::newBag;
using comtest::Ref;

// Each field holds a different value, so the expected dump in TypesAndValuesReadBack pins the
// order in which the GUID's parts are printed.
constexpr _GUID kSomeGuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
// Fraction 0x8000 and seconds 3000000000, which the dump prints in hex as 8000/b2d05e00.
constexpr vzSysAttrTimestampUTC kSomeTime = {0x8000, 3000000000LL};

// One tag per kind: the kind number times 0x100.
constexpr uint32_t tagOf(PropertyType k) {
  // Bool (1) maps to 0x100 and Timestamp (7) to 0x700, matching the dump's 100:1 through 700:7
  // entries; no kind maps to 0x7777, the tests' absent tag.
  return static_cast<uint32_t>(k) * 0x100;
}

// Each row stores one fixed nonzero value of its kind under the given tag; name labels failures.
struct Setter {
  const char* name;
  PropertyType kind;
  std::function<HRESULT(IvzSysPropertyBag3*, uint32_t)> write;
};

// Seven rows in kind order. FilledBag stores each one under tagOf(kind), and the mismatch test
// pairs every row with every other kind's tag.
const Setter kSetters[] = {
    {"Bool", PropertyType::Bool, [](auto* b, uint32_t t) { return b->SetPropertyBool(t, 1); }},
    {"Long", PropertyType::Long, [](auto* b, uint32_t t) { return b->SetPropertyLong(t, -7); }},
    {"ULong", PropertyType::ULong,
     [](auto* b, uint32_t t) { return b->SetPropertyULong(t, 0xFFFFFFF0u); }},
    {"Double", PropertyType::Double,
     [](auto* b, uint32_t t) { return b->SetPropertyDouble(t, 2.5); }},
    {"Guid", PropertyType::Guid,
     [](auto* b, uint32_t t) { return b->SetPropertyGuid(t, kSomeGuid); }},
    {"String", PropertyType::String,
     [](auto* b, uint32_t t) { return b->SetPropertyString(t, L"text"); }},
    {"Timestamp", PropertyType::Timestamp,
     [](auto* b, uint32_t t) { return b->SetPropertyTimestamp(t, &kSomeTime); }},
};

// What a getter left in its out-parameter: the sentinel it was given, the "no value" form
// (0, null, six -1 fields), or something else.
enum class Out { Untouched, Cleared, Written };

// onFailure is what the out-parameter must show after a failed read, whether the tag is missing or
// holds another kind.
struct Getter {
  const char* name;
  PropertyType kind;
  Out onFailure;
  std::function<std::pair<HRESULT, Out>(IvzSysPropertyBag3*, uint32_t)> read;
};

// Compares raw bytes, so doubles, GUIDs and timestamps need no operator==. The sentinel is checked
// first: a getter that writes the sentinel's exact value counts as Untouched, and one that writes
// the cleared value counts as Cleared even on success. That is why every stored test value is
// nonzero.
template <class T>
Out classify(const T& v, const T& sentinel, const T& cleared) {
  if (std::memcmp(&v, &sentinel, sizeof(T)) == 0) {
    return Out::Untouched;
  }
  return std::memcmp(&v, &cleared, sizeof(T)) == 0 ? Out::Cleared : Out::Written;
}

// Seeds the out-parameter with the sentinel before the call, so classify can tell whether the
// getter wrote to it.
template <class T, class Call>
std::pair<HRESULT, Out> readWith(Call call, T sentinel, T cleared) {
  T v = sentinel;
  const HRESULT hr = call(&v);
  return {hr, classify(v, sentinel, cleared)};
}

const Getter kGetters[] = {
    {"Bool", PropertyType::Bool, Out::Cleared,
     [](auto* b, uint32_t t) {
       // The sentinel 77 differs from both the stored value and the cleared form 0, so all three
       // outcomes can be told apart.
       return readWith<int32_t>([&](int32_t* v) { return b->GetPropertyBool(t, v); }, 77, 0);
     }},
    {"Long", PropertyType::Long, Out::Untouched,
     [](auto* b, uint32_t t) {
       return readWith<int32_t>([&](int32_t* v) { return b->GetPropertyLong(t, v); }, 77, 0);
     }},
    {"ULong", PropertyType::ULong, Out::Untouched,
     [](auto* b, uint32_t t) {
       return readWith<uint32_t>([&](uint32_t* v) { return b->GetPropertyULong(t, v); }, 77, 0);
     }},
    {"Double", PropertyType::Double, Out::Untouched,
     [](auto* b, uint32_t t) {
       return readWith<double>([&](double* v) { return b->GetPropertyDouble(t, v); }, 77, 0);
     }},
    {"Guid", PropertyType::Guid, Out::Untouched,
     [](auto* b, uint32_t t) {
       return readWith<_GUID>([&](_GUID* v) { return b->GetPropertyGuid(t, v); },
                              {7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}}, {});
     }},
    {"String", PropertyType::String, Out::Cleared,
     [](auto* b, uint32_t t) {
       // Handled by hand because a returned string must be freed; the address 8 is only compared,
       // never read.
       wchar_t* v = reinterpret_cast<wchar_t*>(8);
       const HRESULT hr = b->GetPropertyString(t, &v);
       if (v == reinterpret_cast<wchar_t*>(8)) {
         return std::pair{hr, Out::Untouched};
       }
       const Out out = v == nullptr ? Out::Cleared : Out::Written;
       FreeString(v);
       return std::pair{hr, out};
     }},
    {"Timestamp", PropertyType::Timestamp, Out::Untouched,
     [](auto* b, uint32_t t) {
       return readWith<vzSysAttrTimestampUTC>(
           [&](vzSysAttrTimestampUTC* v) { return b->GetPropertyTimestamp(t, v); }, {7, 7}, {});
     }},
    // Reads Timestamp values; the -1 fields are its "no value" form.
    {"DateTime", PropertyType::Timestamp, Out::Cleared,
     [](auto* b, uint32_t t) {
       // Because its kind is Timestamp, EachGetterReadsOnlyItsOwnKind expects S_OK only on tag
       // 0x700, and E_PROPERTY_TYPE_MISMATCH with the -1 fields everywhere else.
       return readWith<PropertyDateTime>(
           [&](PropertyDateTime* v) { return b->GetPropertyDateTime(t, v); }, {7, 7, 7, 7, 7, 7},
           {-1, -1, -1, -1, -1, -1});
     }},
};

// Each test starts with seven properties, one per kind at tagOf(kind). Every write also marks its
// tag as changed.
class FilledBag : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& s : kSetters) {
      ASSERT_EQ(s.write(bag.get(), tagOf(s.kind)), S_OK) << s.name;
    }
  }
  Ref<IvzSysPropertyBag3> bag = newBag();
};

// Eight getters run against one missing tag and the seven stored tags, 64 reads in all; each read
// checks both the result code and the out-parameter.
TEST_F(FilledBag, EachGetterReadsOnlyItsOwnKind) {
  const uint32_t kMissing = 0x7777;
  for (const auto& g : kGetters) {
    SCOPED_TRACE(g.name);
    auto [missingHr, missingOut] = g.read(bag.get(), kMissing);
    EXPECT_EQ(missingHr, E_PROPERTY_NOT_FOUND);
    EXPECT_EQ(missingOut, g.onFailure);
    for (const auto& s : kSetters) {
      SCOPED_TRACE(s.name);
      auto [hr, out] = g.read(bag.get(), tagOf(s.kind));
      if (s.kind == g.kind) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(out, Out::Written);
      } else {
        EXPECT_EQ(hr, E_PROPERTY_TYPE_MISMATCH);
        EXPECT_EQ(out, g.onFailure);
      }
    }
  }
}

// The changed set is cleared first, so if any of the 42 refused writes marked a tag it shows at
// the end; the dump catches any value a write altered.
TEST_F(FilledBag, SetterOfAnotherKindChangesNothing) {
  ASSERT_EQ(bag->ClearChangedTags(), S_OK);
  const std::string before = dump(bag.get());
  for (const auto& s : kSetters) {
    for (const auto& stored : kSetters) {
      if (stored.kind != s.kind) {
        EXPECT_EQ(s.write(bag.get(), tagOf(stored.kind)), E_PROPERTY_TYPE_MISMATCH)
            << s.name << " on " << stored.name;
      }
    }
  }
  EXPECT_EQ(dump(bag.get()), before);
  EXPECT_TRUE(changedTags(bag.get()).empty());
}

TEST_F(FilledBag, TypesAndValuesReadBack) {
  for (const auto& s : kSetters) {
    int32_t kind = 0;
    EXPECT_EQ(bag->GetPropertyType(tagOf(s.kind), &kind), S_OK);
    EXPECT_EQ(kind, static_cast<int32_t>(s.kind)) << s.name;
  }
  // A failed type lookup leaves the out-parameter as the caller set it.
  int32_t kind = 99;
  EXPECT_EQ(bag->GetPropertyType(0x7777, &kind), E_PROPERTY_NOT_FOUND);
  EXPECT_EQ(kind, 99);
  // Entries come in ascending tag order as hex tag, kind number and value: 0xFFFFFFF0 reads as
  // 4294967280, and 2.5 prints as the hex float 0x1.4p+1.
  EXPECT_EQ(dump(bag.get()),
            "100:1=1;200:2=-7;300:3=4294967280;400:4=0x1.4p+1;"
            "500:5= 1020304- 506- 708- 9 a b c d e f10;600:6=text;700:7=8000/b2d05e00;");
}

TEST(PropertyBag, ValueRules) {
  auto bag = newBag();
  int32_t b = 0;
  // Any nonzero bool is stored as 1.
  EXPECT_EQ(bag->SetPropertyBool(1, 5), S_OK);
  EXPECT_EQ(bag->GetPropertyBool(1, &b), S_OK);
  EXPECT_EQ(b, 1);

  // The sentinel 8 shows that the getter really wrote the stored null back.
  wchar_t* text = reinterpret_cast<wchar_t*>(8);
  EXPECT_EQ(bag->SetPropertyString(2, nullptr), S_OK);
  EXPECT_EQ(bag->GetPropertyString(2, &text), S_OK);
  EXPECT_EQ(text, nullptr);

  // Overwriting a string frees the old text and keeps a copy of the new one.
  wchar_t source[] = L"first";
  EXPECT_EQ(bag->SetPropertyString(2, source), S_OK);
  // Changing the caller's buffer after the write does not reach the stored copy, which still reads
  // first with length 5.
  source[0] = L'X';
  EXPECT_EQ(bag->SetPropertyString(3, L"second"), S_OK);
  EXPECT_EQ(bag->GetPropertyString(2, &text), S_OK);
  EXPECT_STREQ(text, L"first");
  EXPECT_EQ(StringLength(text), 5u);
  FreeString(text);

  const vzSysAttrTimestampUTC zero{0, 0};
  PropertyDateTime dt{7, 7, 7, 7, 7, 7};
  // An all-zero timestamp is the no-value form, so the calendar read yields -1 fields.
  EXPECT_EQ(bag->SetPropertyTimestamp(4, &zero), S_OK);
  EXPECT_EQ(bag->GetPropertyDateTime(4, &dt), S_OK);
  EXPECT_EQ(dt.year, -1);
  EXPECT_EQ(dt.second, -1);

  const PropertyDateTime any{2026, 1, 1, 0, 0, 0};
  // The refused write leaves tag 5 absent, while tag 4 remains.
  EXPECT_EQ(bag->SetPropertyDateTime(5, &any), E_NOTIMPL);
  EXPECT_EQ(bag->HasProperty(5), S_FALSE);
  EXPECT_EQ(bag->HasProperty(4), S_OK);
}

// Tag 1 holds a Long, yet the mismatched getters also return E_POINTER, so the null check comes
// before the type check. The refused SetPropertyTimestamp leaves tag 9 unset.
TEST(PropertyBag, NullPointersAreRefused) {
  auto bag = newBag();
  ASSERT_EQ(bag->SetPropertyLong(1, 1), S_OK);
  const std::pair<const char*, std::function<HRESULT()>> cases[] = {
      {"EnumPropertyTags", [&] { return bag->EnumPropertyTags(nullptr); }},
      {"EnumChangedTags", [&] { return bag->EnumChangedTags(nullptr); }},
      {"CloneBag", [&] { return bag->CloneBag(nullptr); }},
      {"GetPropertyType", [&] { return bag->GetPropertyType(1, nullptr); }},
      {"GetPropertyBool", [&] { return bag->GetPropertyBool(1, nullptr); }},
      {"GetPropertyLong", [&] { return bag->GetPropertyLong(1, nullptr); }},
      {"GetPropertyULong", [&] { return bag->GetPropertyULong(1, nullptr); }},
      {"GetPropertyDouble", [&] { return bag->GetPropertyDouble(1, nullptr); }},
      {"GetPropertyGuid", [&] { return bag->GetPropertyGuid(1, nullptr); }},
      {"GetPropertyString", [&] { return bag->GetPropertyString(1, nullptr); }},
      {"GetPropertyDateTime", [&] { return bag->GetPropertyDateTime(1, nullptr); }},
      {"GetPropertyTimestamp", [&] { return bag->GetPropertyTimestamp(1, nullptr); }},
      {"SetPropertyTimestamp", [&] { return bag->SetPropertyTimestamp(9, nullptr); }},
  };
  for (const auto& [name, call] : cases) {
    EXPECT_EQ(call(), E_POINTER) << name;
  }
  EXPECT_EQ(bag->HasProperty(9), S_FALSE);
}

TEST(PropertyBag, TagsEnumerateAscending) {
  auto bag = newBag();
  Ref<IvzSysEnumPropertyTag> e;
  // On an empty bag both enumerations report S_FALSE and hand out no enumerator.
  EXPECT_EQ(bag->EnumPropertyTags(e.out()), S_FALSE);
  EXPECT_FALSE(e);
  EXPECT_EQ(bag->EnumChangedTags(e.out()), S_FALSE);
  EXPECT_FALSE(e);

  // The tags are stored out of order; the enumerator yields them in ascending order.
  for (uint32_t tag : {0x01028000u, 0x01001000u, 0x0101C000u}) {
    ASSERT_EQ(bag->SetPropertyULong(tag, 1), S_OK);
  }
  ASSERT_EQ(bag->EnumPropertyTags(e.out()), S_OK);
  // A snapshot: later changes do not show.
  ASSERT_EQ(bag->RemoveProperty(0x01001000u), S_OK);
  EXPECT_EQ(comtest::drain(e.get()),
            (std::vector<uint32_t>{0x01001000u, 0x0101C000u, 0x01028000u}));
}

// ClearChangedTags reports S_FALSE when the set was already empty and S_OK when it removed
// something. The set lists tags in ascending order, whatever the write order.
TEST(PropertyBag, ChangedTagSet) {
  auto bag = newBag();
  EXPECT_EQ(bag->ClearChangedTags(), S_FALSE);
  ASSERT_EQ(bag->SetPropertyULong(3, 1), S_OK);
  ASSERT_EQ(bag->SetPropertyLong(1, 1), S_OK);
  ASSERT_EQ(bag->SetPropertyLong(2, 1), S_OK);
  EXPECT_EQ(changedTags(bag.get()), (std::vector<uint32_t>{1, 2, 3}));

  EXPECT_EQ(bag->ClearChangedTags(), S_OK);
  EXPECT_EQ(bag->ClearChangedTags(), S_FALSE);
  // Writing the value already stored still marks the tag.
  ASSERT_EQ(bag->SetPropertyLong(2, 1), S_OK);
  ASSERT_EQ(bag->SetPropertyULong(3, 5), S_OK);
  EXPECT_EQ(changedTags(bag.get()), (std::vector<uint32_t>{2, 3}));

  // Removing a tag also drops it from the changed set, and a second removal finds nothing.
  EXPECT_EQ(bag->RemoveProperty(2), S_OK);
  EXPECT_EQ(bag->RemoveProperty(2), E_PROPERTY_NOT_FOUND);
  EXPECT_EQ(changedTags(bag.get()), (std::vector<uint32_t>{3}));

  // RemoveAllProperties empties the changed set along with the values, and it returns S_OK even on
  // an empty bag.
  EXPECT_EQ(bag->RemoveAllProperties(), S_OK);
  EXPECT_EQ(bag->HasProperty(1), S_FALSE);
  EXPECT_EQ(bag->ClearChangedTags(), S_FALSE);
  EXPECT_EQ(bag->RemoveAllProperties(), S_OK);
}

// CloneBag hands back the base interface, and QueryInterface reaches the IvzSysPropertyBag3
// methods. The clone has equal values but an empty changed set, while the source keeps its seven
// marks.
TEST_F(FilledBag, CloneIsIndependentAndStartsUnchanged) {
  Ref<IvzSysPropertyBag> plain;
  ASSERT_EQ(bag->CloneBag(plain.out()), S_OK);
  Ref<IvzSysPropertyBag3> copy;
  ASSERT_EQ(plain->QueryInterface(&IID_IvzSysPropertyBag3, reinterpret_cast<void**>(copy.out())),
            S_OK);
  const std::string original = dump(bag.get());
  EXPECT_EQ(dump(copy.get()), original);
  EXPECT_TRUE(changedTags(copy.get()).empty());
  EXPECT_EQ(changedTags(bag.get()).size(), 7u);

  // Strings are separate buffers.
  wchar_t* a = nullptr;
  wchar_t* b = nullptr;
  copy->GetPropertyString(tagOf(PropertyType::String), &a);
  bag->GetPropertyString(tagOf(PropertyType::String), &b);
  EXPECT_NE(a, b);
  FreeString(a);
  FreeString(b);

  // Editing, removing and adding in the copy must leave the source's dump as it was.
  ASSERT_EQ(copy->SetPropertyString(tagOf(PropertyType::String), L"changed"), S_OK);
  ASSERT_EQ(copy->RemoveProperty(tagOf(PropertyType::Long)), S_OK);
  ASSERT_EQ(copy->SetPropertyLong(0x9999, 1), S_OK);
  EXPECT_EQ(dump(bag.get()), original);

  // The source outlives nothing it shares with the copy.
  bag.reset();
  EXPECT_NE(dump(copy.get()).find("600:6=changed"), std::string::npos);
}

// Locks nest: each LockBag needs its own UnlockBag, and an unlock with no lock held returns
// E_FAIL.
TEST(PropertyBag, LockDepth) {
  auto bag = newBag();
  EXPECT_EQ(bag->UnlockBag(), E_FAIL);
  EXPECT_EQ(bag->LockBag(), S_OK);
  EXPECT_EQ(bag->LockBag(), S_OK);
  EXPECT_EQ(bag->SetPropertyLong(1, 1), S_OK);  // the holder's own calls go through
  EXPECT_EQ(bag->UnlockBag(), S_OK);
  EXPECT_EQ(bag->UnlockBag(), S_OK);
  EXPECT_EQ(bag->UnlockBag(), E_FAIL);
}

TEST(PropertyBag, ReleasedWhileLockedNeitherHangsNorLeaks) {
  auto bag = newBag();
  ASSERT_EQ(bag->SetPropertyString(1, L"x"), S_OK);
  ASSERT_EQ(bag->LockBag(), S_OK);
  ASSERT_EQ(bag->LockBag(), S_OK);
  // Release returning 0 shows the bag was destroyed with two locks still held; the Ref then drops
  // its pointer through forget.
  EXPECT_EQ(bag->Release(), 0u);
  bag.forget();
}

TEST(PropertyBag, AnswersItsThreeInterfacesWithOnePointer) {
  auto bag = newBag();
  // IUnknown and all three bag interfaces yield the bag's own pointer, and each successful query
  // adds a reference.
  for (const _GUID* iid :
       {&IID_IUnknown, &IID_IvzSysPropertyBag, &IID_IvzSysPropertyBag2, &IID_IvzSysPropertyBag3}) {
    void* out = nullptr;
    ASSERT_EQ(bag->QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, bag.get());
    EXPECT_EQ(bag->Release(), 1u);  // the reference the query took
  }
  // The value is seeded with 1 so the test can see that a refused query writes null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(bag->QueryInterface(&IID_IvzSysEnumPropertyTag, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
