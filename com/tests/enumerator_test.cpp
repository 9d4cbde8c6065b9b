// Tag and item-name enumerators: Next, Skip, Reset, Clone and ownership of what they hand out.
#include <gtest/gtest.h>

#include <cwchar>
#include <list>
#include <set>
#include <vector>

#include "com/tests/bag_helpers.h"

namespace {

using comtest::drain;
using comtest::Ref;
using Names = std::list<qm::txl::WideString>;

// EXPECT is used here rather than ASSERT, because gtest allows ASSERT only in functions that
// return void.
Ref<IvzSysEnumPropertyTag> tagsOf(std::vector<uint32_t> tags) {
  Ref<IvzSysEnumPropertyTag> e;
  EXPECT_EQ(CvzTagVectorEnum::Create(std::move(tags), e.out()), S_OK);
  return e;
}

// Steps applied in order to a fresh three-element enumerator {10, 20, 30}.
struct Step {
  // op chooses which method the step calls, and count is that method's argument; Reset ignores
  // count.
  enum Op { Next, Skip, Reset } op;
  uint32_t count;
  // result is the code the call must return. For Next, fetched lists the tags that must be written
  // in order, and its size is also the fetched count that must be reported.
  HRESULT result;
  std::vector<uint32_t> fetched;  // Next only
};

struct StepCase {
  const char* name;
  std::vector<Step> steps;
};

// Every case starts from a fresh enumerator over {10, 20, 30}. Next(2) gives S_OK with 10 and 20.
// A second Next(2) finds only one tag left, so it gives S_FALSE with 30. At the end, Next gives
// S_FALSE with nothing. S_OK means the whole request was met: Skip(3) lands exactly on the end and
// is S_OK, while Skip(4) is S_FALSE.
TEST(TagEnumerator, NextSkipReset) {
  const StepCase cases[] = {
      {"next in pieces",
       {{Step::Next, 2, S_OK, {10, 20}},
        {Step::Next, 2, S_FALSE, {30}},
        {Step::Next, 1, S_FALSE, {}}}},
      {"next of zero", {{Step::Next, 0, S_OK, {}}, {Step::Next, 1, S_OK, {10}}}},
      {"skip to the end exactly", {{Step::Skip, 3, S_OK, {}}, {Step::Next, 1, S_FALSE, {}}}},
      {"skip past the end", {{Step::Skip, 4, S_FALSE, {}}, {Step::Skip, 0, S_OK, {}}}},
      {"skip then next", {{Step::Skip, 1, S_OK, {}}, {Step::Next, 5, S_FALSE, {20, 30}}}},
      {"reset after exhaustion",
       {{Step::Next, 3, S_OK, {10, 20, 30}},
        {Step::Reset, 0, S_OK, {}},
        {Step::Next, 1, S_OK, {10}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = tagsOf({10, 20, 30});
    for (const auto& s : c.steps) {
      switch (s.op) {
        case Step::Next: {
          // The buffer is one longer than count, so data() is non-null even for a count of zero.
          // fetched starts at 99, so a call that never writes it fails the size check.
          std::vector<uint32_t> buffer(s.count + 1, 0xDEAD);
          uint32_t fetched = 99;
          EXPECT_EQ(e->Next(s.count, buffer.data(), &fetched), s.result);
          ASSERT_EQ(fetched, s.fetched.size());
          // Cutting the buffer back to the reported count means only what Next claims to have
          // written is compared.
          buffer.resize(fetched);
          EXPECT_EQ(buffer, s.fetched);
          break;
        }
        case Step::Skip:
          EXPECT_EQ(e->Skip(s.count), s.result);
          break;
        case Step::Reset:
          EXPECT_EQ(e->Reset(), s.result);
          break;
      }
    }
  }
}

// A null array, or a null fetched pointer with a count above one, gives E_POINTER. In that case
// the position does not move and fetched is not written. A null fetched pointer is accepted when
// the count is one.
TEST(TagEnumerator, PointerRules) {
  auto e = tagsOf({10, 20, 30});
  uint32_t tags[2] = {};
  uint32_t fetched = 99;
  EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(e->Next(2, tags, nullptr), E_POINTER);
  EXPECT_EQ(fetched, 99u);
  EXPECT_EQ(e->Next(1, tags, nullptr), S_OK);  // nothing moved before this
  EXPECT_EQ(tags[0], 10u);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);
  EXPECT_EQ(CvzTagVectorEnum::Create(std::vector<uint32_t>{}, nullptr), E_POINTER);
}

// An empty enumerator reports S_FALSE and zero fetched for both Next and Skip. The set-backed
// enumerator yields the set's ascending order, whatever order the tags were listed in.
TEST(TagEnumerator, EmptyContainerAndSetOrder) {
  auto empty = tagsOf({});
  uint32_t tag = 0;
  uint32_t fetched = 9;
  EXPECT_EQ(empty->Next(1, &tag, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(empty->Skip(1), S_FALSE);

  Ref<IvzSysEnumPropertyTag> fromSet;
  ASSERT_EQ(CvzTagSetEnum::Create(std::set<uint32_t>{30, 10, 20}, fromSet.out()), S_OK);
  EXPECT_EQ(drain(fromSet.get()), (std::vector<uint32_t>{10, 20, 30}));
}

// The clone starts at its source's position: the source has taken 10, so the clone's next tag is
// 20. After that, each moves on its own. The second clone keeps its position and its data after
// both earlier enumerators are released, and Reset takes it back to the full list. QueryInterface
// for IUnknown returns the same pointer and adds a reference, which is released at once.
TEST(TagEnumerator, CloneMovesIndependentlyAndOutlivesItsSource) {
  auto source = tagsOf({10, 20, 30});
  uint32_t tag = 0;
  ASSERT_EQ(source->Next(1, &tag, nullptr), S_OK);
  Ref<IvzSysEnumPropertyTag> clone;
  ASSERT_EQ(source->Clone(clone.out()), S_OK);
  ASSERT_NE(clone.get(), source.get());

  ASSERT_EQ(clone->Next(1, &tag, nullptr), S_OK);
  EXPECT_EQ(tag, 20u);
  ASSERT_EQ(source->Next(1, &tag, nullptr), S_OK);
  EXPECT_EQ(tag, 20u);

  Ref<IvzSysEnumPropertyTag> second;
  ASSERT_EQ(clone->Clone(second.out()), S_OK);
  source.reset();
  clone.reset();
  EXPECT_EQ(drain(second.get()), (std::vector<uint32_t>{30}));
  EXPECT_EQ(second->Reset(), S_OK);
  EXPECT_EQ(drain(second.get()), (std::vector<uint32_t>{10, 20, 30}));

  void* unknown = nullptr;
  ASSERT_EQ(second->QueryInterface(&IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, second.get());
  static_cast<IUnknown*>(unknown)->Release();
  EXPECT_EQ(second->QueryInterface(&IID_IvzSysEnumStringList, &unknown), E_NOINTERFACE);
}

// The Ref from newBag holds one reference to the owner, and Init adds another, so AddRef returns 3
// and Release returns it to 2. The clone takes one more, giving 4 and then 3. Releasing e to zero
// drops its reference. Releasing the clone leaves only the Ref's reference, so AddRef gives 2.
TEST(TagEnumerator, KeepsItsOwnerAliveWithOneReferencePerEnumerator) {
  auto owner = comtest::newBag();
  auto* e = CQMComObject<CvzTagVectorEnum>::CreateAndAddRef();
  e->Init(owner.get(), std::make_shared<const std::vector<uint32_t>>(std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(owner->AddRef(), 3u);
  EXPECT_EQ(owner->Release(), 2u);
  Ref<IvzSysEnumPropertyTag> clone;
  ASSERT_EQ(e->Clone(clone.out()), S_OK);
  EXPECT_EQ(owner->AddRef(), 4u);
  EXPECT_EQ(owner->Release(), 3u);
  EXPECT_EQ(e->Release(), 0u);
  EXPECT_EQ(drain(clone.get()), (std::vector<uint32_t>{1, 2}));
  clone.reset();
  EXPECT_EQ(owner->AddRef(), 2u);
  EXPECT_EQ(owner->Release(), 1u);
}

// Asking for four names when only three remain gives S_FALSE and fetched 3. Each name is its own
// counted string, which the caller frees with FreeString. Freeing names[0] early and releasing e
// before the clone is read shows that the clone and the remaining buffers do not depend on them.
// From position 1, Skip(5) passes the two names left and gives S_FALSE.
TEST(ItemNameEnumerator, HandsOutSeparateBuffers) {
  Ref<IvzSysEnumStringList> e;
  ASSERT_EQ(CvzItemNameEnum::Create(Names{L"can0", L"", L"dev-2"}, e.out()), S_OK);
  wchar_t* names[4] = {};
  uint32_t fetched = 0;
  EXPECT_EQ(e->Next(4, names, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_STREQ(names[0], L"can0");
  EXPECT_EQ(StringLength(names[0]), 4u);
  ASSERT_NE(names[1], nullptr);  // an empty name is an empty buffer
  EXPECT_EQ(StringLength(names[1]), 0u);
  EXPECT_STREQ(names[2], L"dev-2");
  FreeString(names[0]);

  Ref<IvzSysEnumStringList> clone;
  ASSERT_EQ(e->Clone(clone.out()), S_OK);
  e.reset();
  ASSERT_EQ(clone->Reset(), S_OK);
  wchar_t* again = nullptr;
  ASSERT_EQ(clone->Next(1, &again, nullptr), S_OK);
  EXPECT_STREQ(again, L"can0");
  EXPECT_STREQ(names[2], L"dev-2");
  EXPECT_EQ(clone->Skip(5), S_FALSE);
  FreeString(again);
  FreeString(names[1]);
  FreeString(names[2]);
}

}  // namespace
