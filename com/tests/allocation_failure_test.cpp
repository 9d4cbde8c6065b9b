// Failing each allocation of an operation in turn: the operation must answer E_OUTOFMEMORY,
// leave the bag as it was, hand nothing out and leak nothing.
#include <gtest/gtest.h>

#include <functional>

#include "com/tests/bag_helpers.h"
#include "com/tests/failing_allocator.h"

namespace {

using comtest::changedTags;
using comtest::dump;
using comtest::FailAllocation;
using comtest::newBag;
using comtest::Ref;
using Names = std::list<qm::txl::WideString>;

struct BagOperation {
  const char* name;
  std::function<HRESULT(IvzSysPropertyBag3*)> run;
};

// Bag with a little of everything, its changed-tag set partly cleared.
Ref<IvzSysPropertyBag3> preparedBag() {
  auto bag = newBag();
  const vzSysAttrTimestampUTC t{1, 2};
  bag->SetPropertyString(1, L"old text");
  bag->SetPropertyLong(2, 5);
  bag->SetPropertyTimestamp(3, &t);
  bag->ClearChangedTags();
  bag->SetPropertyULong(4, 6);
  return bag;
}

TEST(AllocationFailure, BagOperationsFailCleanly) {
  const BagOperation operations[] = {
      {"new string", [](auto* b) { return b->SetPropertyString(10, L"new text"); }},
      {"overwrite string", [](auto* b) { return b->SetPropertyString(1, L"replacement"); }},
      {"new long", [](auto* b) { return b->SetPropertyLong(11, 1); }},
      {"overwrite long, tag not yet changed", [](auto* b) { return b->SetPropertyLong(2, 9); }},
      {"new timestamp",
       [](auto* b) {
         const vzSysAttrTimestampUTC t{3, 4};
         return b->SetPropertyTimestamp(12, &t);
       }},
      {"get string",
       [](auto* b) {
         wchar_t* text = reinterpret_cast<wchar_t*>(8);
         const HRESULT hr = b->GetPropertyString(1, &text);
         EXPECT_EQ(hr == S_OK, text != nullptr);
         FreeString(text);
         return hr;
       }},
      {"enum tags",
       [](auto* b) {
         Ref<IvzSysEnumPropertyTag> e;
         const HRESULT hr = b->EnumPropertyTags(e.out());
         EXPECT_EQ(hr == S_OK, static_cast<bool>(e));
         return hr;
       }},
      {"enum changed tags",
       [](auto* b) {
         Ref<IvzSysEnumPropertyTag> e;
         const HRESULT hr = b->EnumChangedTags(e.out());
         EXPECT_EQ(hr == S_OK, static_cast<bool>(e));
         return hr;
       }},
      {"clone bag",
       [](auto* b) {
         Ref<IvzSysPropertyBag> copy;
         const HRESULT hr = b->CloneBag(copy.out());
         EXPECT_EQ(hr == S_OK, static_cast<bool>(copy));
         return hr;
       }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    bool succeeded = false;
    for (int n = 0; n < 64 && !succeeded; ++n) {
      SCOPED_TRACE(n);
      const int64_t live = comtest::liveObjectAllocations();
      {
        auto bag = preparedBag();
        const std::string before = dump(bag.get());
        const auto changedBefore = changedTags(bag.get());
        HRESULT hr;
        bool triggered;
        {
          FailAllocation fail(n);
          hr = op.run(bag.get());
          triggered = fail.triggered();
        }
        if (!triggered) {
          EXPECT_EQ(hr, S_OK);
          succeeded = true;
        } else {
          EXPECT_EQ(hr, E_OUTOFMEMORY);
          EXPECT_EQ(dump(bag.get()), before);
          EXPECT_EQ(changedTags(bag.get()), changedBefore);
        }
      }
      EXPECT_EQ(comtest::liveObjectAllocations(), live);
    }
    EXPECT_TRUE(succeeded);
  }
}

TEST(AllocationFailure, EnumeratorsFailCleanly) {
  for (int n = 0; n < 32; ++n) {
    SCOPED_TRACE(n);
    const int64_t live = comtest::liveObjectAllocations();
    bool triggered;
    {
      Names names{L"a", L"bb", L"ccc"};
      Ref<IvzSysEnumStringList> e;
      Ref<IvzSysEnumStringList> clone;
      wchar_t* got[3] = {};
      uint32_t fetched = 99;
      HRESULT created, cloned, next;
      {
        FailAllocation fail(n);
        created = CvzItemNameEnum::Create(names, e.out());
        cloned = e ? e->Clone(clone.out()) : E_OUTOFMEMORY;
        next = e ? e->Next(3, got, &fetched) : E_OUTOFMEMORY;
        triggered = fail.triggered();
      }
      EXPECT_EQ(created == S_OK, static_cast<bool>(e));
      EXPECT_EQ(cloned == S_OK, static_cast<bool>(clone));
      if (!triggered) {
        EXPECT_EQ(next, S_OK);
      }
      if (e && next != S_OK) {
        EXPECT_EQ(next, E_OUTOFMEMORY);
        EXPECT_EQ(fetched, 0u);
        for (wchar_t* name : got) {
          EXPECT_EQ(name, nullptr);
        }
        // Nothing was lost: the next attempt starts where the failed one did.
        ASSERT_EQ(e->Next(3, got, &fetched), S_OK);
        EXPECT_STREQ(got[0], L"a");
      }
      for (wchar_t* name : got) {
        FreeString(name);
      }
    }
    EXPECT_EQ(comtest::liveObjectAllocations(), live);
    if (!triggered) {
      return;
    }
  }
  ADD_FAILURE() << "never got through without a failure";
}

TEST(AllocationFailure, CreationGivesOutOfMemory) {
  CQMComObject<CvzDynamicPropertyBag>* bag = nullptr;
  {
    FailAllocation fail(0);
    EXPECT_EQ(CQMComObject<CvzDynamicPropertyBag>::CreateInstance(&bag), E_OUTOFMEMORY);
  }
  EXPECT_EQ(bag, nullptr);
  {
    FailAllocation fail(0);
    EXPECT_EQ(AllocString(L"x"), nullptr);
  }
}

}  // namespace
