// Filling a bag in one go (CreateWithRoom, BulkFill) against the setters, the text arena under
// rewriting, and the heap blocks a bag holds.
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "com/tests/bag_helpers.h"
#include "com/tests/failing_allocator.h"

namespace {

using comtest::BagObject;
using comtest::changedTags;
using comtest::dump;
using comtest::Ref;

// One write: a tag, a kind and its value (texts: null stands for a null text).
struct Write {
  // number serves the Bool, Long and ULong kinds, and text serves only String, where a null
  // pointer means a null text.
  uint32_t tag;
  PropertyType kind;
  int64_t number;
  const wchar_t* text;
};

// The setters are the reference path that a bulk fill must match. A Bool is passed as its number,
// so 5 arrives as 5.
HRESULT throughSetter(IvzSysPropertyBag3* bag, const Write& w) {
  switch (w.kind) {
    case PropertyType::Bool:
      return bag->SetPropertyBool(w.tag, static_cast<int32_t>(w.number));
    case PropertyType::Long:
      return bag->SetPropertyLong(w.tag, static_cast<int32_t>(w.number));
    case PropertyType::ULong:
      return bag->SetPropertyULong(w.tag, static_cast<uint32_t>(w.number));
    default:
      return bag->SetPropertyString(w.tag, w.text);
  }
}

// The same write through BulkFill. A Bool becomes number != 0, so 5 becomes true. A text is passed
// with its length, which is 0 for a null text.
void throughFill(CvzDynamicPropertyBag::BulkFill& fill, const Write& w) {
  switch (w.kind) {
    case PropertyType::Bool:
      fill.setBool(w.tag, w.number != 0);
      break;
    case PropertyType::Long:
      fill.setLong(w.tag, static_cast<int32_t>(w.number));
      break;
    case PropertyType::ULong:
      fill.setULong(w.tag, static_cast<uint32_t>(w.number));
      break;
    default:
      fill.setString(w.tag, w.text, w.text != nullptr ? std::wcslen(w.text) : 0);
      break;
  }
}

constexpr PropertyType kB = PropertyType::Bool;
constexpr PropertyType kL = PropertyType::Long;
constexpr PropertyType kU = PropertyType::ULong;
constexpr PropertyType kS = PropertyType::String;

struct FillCase {
  const char* name;
  std::vector<Write> writes;
};

// The second case changes 0x100's value while keeping its kind, makes 0x500's text longer and
// 0x300's shorter, then adds 0x200. In the third case, 0x100 is first written as a text and then
// as a Long; the setter refuses the second write, and both paths must stop there.
const FillCase kFillCases[] = {
    {"ascending, every kind the expert writes",
     {{0x100, kB, 5, nullptr},
      {0x200, kU, 14, nullptr},
      {0x300, kS, 0, L"Quellmark"},
      {0x400, kS, 0, L""},
      {0x500, kL, -1, nullptr},
      {0x600, kS, 0, nullptr},
      {0x700, kS, 0, L"a text longer than any room made for this bag"}}},
    {"out of order and written twice",
     {{0x500, kS, 0, L"five"},
      {0x100, kU, 1, nullptr},
      {0x300, kS, 0, L"three"},
      {0x100, kU, 2, nullptr},
      {0x500, kS, 0, L"five, longer now"},
      {0x300, kS, 0, L"3"},
      {0x200, kL, 7, nullptr}}},
    {"a mismatch stops the filling; what came before stays",
     {{0x100, kS, 0, L"text"}, {0x200, kU, 9, nullptr}, {0x100, kL, 1, nullptr}}},
};

// The room each filled bag starts with: none, too little (it grows), or plenty.
struct Room {
  const char* name;
  bool made;
  std::size_t values;
  std::size_t chars;
};
// When made is true, the bag comes from CreateWithRoom. In every case, values and chars are also
// passed to BulkFill, so the second row gives room only through the filling.
const Room kRooms[] = {{"plain bag", false, 0, 0},
                       {"plain bag, room made by the filling", false, 16, 200},
                       {"no room", true, 0, 0},
                       {"too little room", true, 2, 5},
                       {"plenty of room", true, 16, 200}};

// The expected bag stops at the first failing setter. BulkFill reports failure only by throwing,
// so GuardedCall must turn that into the same code. The two bags must then match in contents, in
// changed tags, and after one more ordinary write.
TEST(BulkFill, ReadsAsABagFilledThroughTheSetters) {
  for (const FillCase& c : kFillCases) {
    SCOPED_TRACE(c.name);
    for (const Room& room : kRooms) {
      SCOPED_TRACE(room.name);
      Ref<IvzSysPropertyBag3> expected = comtest::newBag();
      HRESULT stoppedBy = S_OK;
      for (const Write& w : c.writes) {
        stoppedBy = throughSetter(expected.get(), w);
        if (FAILED(stoppedBy)) {
          break;
        }
      }
      Ref<IvzSysPropertyBag3> bag(
          room.made ? CvzDynamicPropertyBag::CreateWithRoom(room.values, room.chars)
                    : BagObject::CreateAndAddRef());
      auto* object = static_cast<BagObject*>(bag.get());
      const HRESULT hr = GuardedCall([&] {
        CvzDynamicPropertyBag::BulkFill fill(*object, room.values, room.chars);
        for (const Write& w : c.writes) {
          throughFill(fill, w);
        }
        return S_OK;
      });
      EXPECT_EQ(hr, stoppedBy);
      EXPECT_EQ(dump(bag.get()), dump(expected.get()));
      EXPECT_EQ(changedTags(bag.get()), changedTags(expected.get()));
      // And it goes on like any bag.
      EXPECT_EQ(bag->SetPropertyString(0x300, L"later"),
                expected->SetPropertyString(0x300, L"later"));
      EXPECT_EQ(dump(bag.get()), dump(expected.get()));
    }
  }
}

// Room no block could hold is a memory failure, never a wrapped size.
TEST(BulkFill, RoomBeyondAnyBlockIsAMemoryFailure) {
  // Each room is beyond any block, in the value count, the character count or both. CreateWithRoom
  // throws std::bad_alloc, and BulkFill on an existing bag gives E_OUTOFMEMORY while leaving that
  // bag's earlier Long as it was.
  constexpr std::size_t kHuge = static_cast<std::size_t>(-1);
  const struct {
    std::size_t values;
    std::size_t chars;
  } rooms[] = {{kHuge, 0}, {kHuge / 24, 0}, {0, kHuge}, {1, kHuge / 4}};
  for (const auto& room : rooms) {
    SCOPED_TRACE(std::to_string(room.values) + " values, " + std::to_string(room.chars) +
                 " characters");
    EXPECT_THROW(CvzDynamicPropertyBag::CreateWithRoom(room.values, room.chars), std::bad_alloc);
    Ref<IvzSysPropertyBag3> bag = comtest::newBag();
    ASSERT_EQ(bag->SetPropertyLong(1, 1), S_OK);
    EXPECT_EQ(GuardedCall([&] {
                CvzDynamicPropertyBag::BulkFill fill(*static_cast<BagObject*>(bag.get()),
                                                     room.values, room.chars);
                return S_OK;
              }),
              E_OUTOFMEMORY);
    EXPECT_EQ(dump(bag.get()), "1:2=1;");
  }
}

// Texts rewritten longer and shorter, removed and copied: the arena is repacked again and
// again underneath, and every value must read back as last written.
TEST(BagTexts, SurviveRewritingRemovalAndCopying) {
  // Each round sets six texts of (round * 7 + tag * 13) % 37 characters. For example, tag 1 has 13
  // characters in round 0 and 20 in round 1. So lengths rise and fall between 0 and 36, one tag is
  // removed, and a new ULong tag is added. model holds what each text must read back as.
  Ref<IvzSysPropertyBag3> bag = comtest::newBag();
  std::map<uint32_t, std::wstring> model;
  for (int round = 0; round < 40; ++round) {
    for (uint32_t tag = 1; tag <= 6; ++tag) {
      const std::wstring text(static_cast<std::size_t>((round * 7 + tag * 13) % 37),
                              static_cast<wchar_t>(L'a' + tag));
      ASSERT_EQ(bag->SetPropertyString(tag, text.c_str()), S_OK);
      model[tag] = text;
    }
    // gone cycles through 1 to 6. The removed tag is written again at the start of the next round.
    const uint32_t gone = static_cast<uint32_t>(round % 6) + 1;
    ASSERT_EQ(bag->RemoveProperty(gone), S_OK);
    model.erase(gone);
    ASSERT_EQ(bag->SetPropertyULong(100 + round, 1), S_OK);

    // CloneBag gives the plain interface, and the query reaches the one that has
    // GetPropertyString. Both the bag and its copy are read back every round.
    Ref<IvzSysPropertyBag> plainCopy;
    ASSERT_EQ(bag->CloneBag(plainCopy.out()), S_OK);
    Ref<IvzSysPropertyBag2> copy;
    ASSERT_EQ(
        plainCopy->QueryInterface(&IID_IvzSysPropertyBag2, reinterpret_cast<void**>(copy.out())),
        S_OK);
    for (IvzSysPropertyBag2* b : {static_cast<IvzSysPropertyBag2*>(bag.get()), copy.get()}) {
      for (const auto& [tag, text] : model) {
        wchar_t* got = nullptr;
        ASSERT_EQ(b->GetPropertyString(tag, &got), S_OK);
        // The comparison uses StringLength, the stored count, so an empty text must come back as a
        // zero-length buffer.
        EXPECT_EQ(std::wstring(got, StringLength(got)), text)
            << "round " << round << " tag " << tag;
        FreeString(got);
      }
    }
  }
}

// Heap blocks held by a bag of 27 values, 14 of them texts, shaped like a device bag.
struct Blocks {
  const char* name;
  std::function<Ref<IvzSysPropertyBag3>()> make;
  int64_t most;
};

// There are 27 tags, 0x1000 apart, starting at 0x01001000. The even i give 14 texts of 18
// characters, and the odd i give the ULong i.
void writeDeviceLike(const std::function<void(const Write&)>& write) {
  for (uint32_t i = 0; i < 27; ++i) {
    const uint32_t tag = 0x01001000 + i * 0x1000;
    write(i % 2 == 0 ? Write{tag, kS, 0, L"Serial 40-118-0474"} : Write{tag, kU, i, nullptr});
  }
}

// The make step counts the operator new blocks that are still alive after it: at most 2 through
// the setters, and 1 for a bag made with room or copied. stringBlocksMade staying unchanged shows
// that no counted string was made. After reset, the live count must be back where it started.
TEST(BagBlocks, ADeviceSizedBagHoldsFewBlocks) {
  const Blocks cases[] = {
      {"through the setters: the object and one block of values and texts",
       [] {
         Ref<IvzSysPropertyBag3> bag = comtest::newBag();
         writeDeviceLike([&](const Write& w) { EXPECT_EQ(throughSetter(bag.get(), w), S_OK); });
         return bag;
       },
       2},
      {"made with its room and filled in one go: one block",
       [] {
         // 14 * 18 = 252 characters and 27 values, room that matches the writes exactly.
         Ref<IvzSysPropertyBag3> bag(CvzDynamicPropertyBag::CreateWithRoom(27, 14 * 18));
         CvzDynamicPropertyBag::BulkFill fill(*static_cast<BagObject*>(bag.get()), 27, 14 * 18);
         writeDeviceLike([&](const Write& w) { throughFill(fill, w); });
         return bag;
       },
       1},
      {"a copy: one block",
       [] {
         Ref<IvzSysPropertyBag3> source = comtest::newBag();
         writeDeviceLike([&](const Write& w) { throughSetter(source.get(), w); });
         Ref<IvzSysPropertyBag> copy;
         EXPECT_EQ(source->CloneBag(copy.out()), S_OK);
         Ref<IvzSysPropertyBag3> copy3;
         copy->QueryInterface(&IID_IvzSysPropertyBag3, reinterpret_cast<void**>(copy3.out()));
         return copy3;  // the source goes: what stays is the copy's
       },
       1},
  };
  for (const Blocks& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = comtest::liveObjectAllocations();
    const int64_t strings = comtest::stringBlocksMade();
    Ref<IvzSysPropertyBag3> bag = c.make();
    const int64_t held = comtest::liveObjectAllocations() - before;
    // At least one block is held: the one the bag object itself lives in.
    EXPECT_GE(held, 1);
    EXPECT_LE(held, c.most);
    EXPECT_EQ(comtest::stringBlocksMade(), strings) << "texts live in the bag's own block";
    EXPECT_EQ(bag->HasProperty(0x01001000 + 26 * 0x1000), S_OK);
    bag.reset();
    EXPECT_EQ(comtest::liveObjectAllocations(), before);
  }
}

}  // namespace
