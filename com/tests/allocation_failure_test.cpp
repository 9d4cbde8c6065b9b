// Failing each allocation of an operation in turn: the operation must answer E_OUTOFMEMORY,
// leave the bag as it was, hand nothing out and leak nothing.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "com/tests/bag_helpers.h"
#include "com/tests/failing_allocator.h"
#include "com/tests/out_slots.h"

namespace {

using comtest::changedTags;
using comtest::dump;
using comtest::FailAllocation;
using comtest::newBag;
using comtest::OutSlots;
using comtest::Ref;
using Names = std::list<qm::txl::WideString>;

// One host call, or a short chain of them, on a prepared bag; out-pointers come from the
// slots, so the sweep checks them all the same way.
struct BagOperation {
  const char* name;
  // run gets the prepared bag and a slot set for any out-pointers. It returns the call's result,
  // which the sweep compares with S_OK or E_OUTOFMEMORY.
  std::function<HRESULT(IvzSysPropertyBag3*, OutSlots&)> run;
};

// Bag with a little of everything, its changed-tag set partly cleared.
Ref<IvzSysPropertyBag3> preparedBag() {
  auto bag = newBag();
  const vzSysAttrTimestampUTC t{1, 2};
  bag->SetPropertyString(1, L"old text");
  bag->SetPropertyLong(2, 5);
  bag->SetPropertyTimestamp(3, &t);
  // After the clear only tag 4 counts as changed. An operation that adds a tag to that set must
  // also allocate, and undo that on failure.
  bag->ClearChangedTags();
  bag->SetPropertyULong(4, 6);
  return bag;
}

TEST(AllocationFailure, BagOperationsFailCleanly) {
  const BagOperation operations[] = {
      {"new string", [](auto* b, auto&) { return b->SetPropertyString(10, L"new text"); }},
      {"overwrite string", [](auto* b, auto&) { return b->SetPropertyString(1, L"replacement"); }},
      {"new long", [](auto* b, auto&) { return b->SetPropertyLong(11, 1); }},
      {"overwrite long, tag not yet changed",
       [](auto* b, auto&) { return b->SetPropertyLong(2, 9); }},
      {"new timestamp",
       [](auto* b, auto&) {
         // The timestamp sits on the stack. It is passed by pointer, as the interface takes it.
         const vzSysAttrTimestampUTC t{3, 4};
         return b->SetPropertyTimestamp(12, &t);
       }},
      {"get string",
       [](auto* b, OutSlots& outs) {
         wchar_t** text = outs.take<wchar_t>();
         // record hands the result back unchanged, so the lambda can test it as well.
         const HRESULT hr = outs.record(b->GetPropertyString(1, text));
         if (hr == S_OK) {
           EXPECT_NE(*text, nullptr);
         }
         return hr;
       }},
      {"enum tags",
       [](auto* b, OutSlots& outs) {
         IvzSysEnumPropertyTag** e = outs.take<IvzSysEnumPropertyTag>();
         const HRESULT hr = outs.record(b->EnumPropertyTags(e));
         if (hr == S_OK) {
           EXPECT_NE(*e, nullptr);
         }
         return hr;
       }},
      {"enum changed tags",
       [](auto* b, OutSlots& outs) {
         IvzSysEnumPropertyTag** e = outs.take<IvzSysEnumPropertyTag>();
         const HRESULT hr = outs.record(b->EnumChangedTags(e));
         if (hr == S_OK) {
           EXPECT_NE(*e, nullptr);
         }
         return hr;
       }},
      {"fill in one go",
       [](auto* b, auto&) {
         return GuardedCall([&] {
           // The bag under test is a BagObject, so the downcast reaches BulkFill. The sweep
           // expects GuardedCall to answer E_OUTOFMEMORY when an allocation inside the lambda
           // fails.
           CvzDynamicPropertyBag::BulkFill fill(*static_cast<comtest::BagObject*>(b), 8, 100);
           // Lengths are given without a terminator: the text is 28 characters.
           fill.setString(20, L"a text the room was made for", 28);
           fill.setLong(21, 5);
           return S_OK;
         });
       }},
      {"fill in one go beyond the room made",
       [](auto* b, auto&) {
         return GuardedCall([&] {
           CvzDynamicPropertyBag::BulkFill fill(*static_cast<comtest::BagObject*>(b), 0, 0);
           // Tag 1 holds "old text", 8 characters. The 46-character replacement cannot fit in the
           // room the bag already has.
           fill.setString(1, L"a replacement longer than the text it replaces", 46);
           return S_OK;
         });
       }},
      {"clone bag",
       [](auto* b, OutSlots& outs) {
         IvzSysPropertyBag** copy = outs.take<IvzSysPropertyBag>();
         const HRESULT hr = outs.record(b->CloneBag(copy));
         if (hr == S_OK) {
           EXPECT_NE(*copy, nullptr);
         }
         return hr;
       }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    bool succeeded = false;
    // n picks which allocation fails. The sweep stops at the first n the operation gets through
    // without reaching, and 64 tries is the limit.
    for (int n = 0; n < 64 && !succeeded; ++n) {
      SCOPED_TRACE(n);
      // Sampled before the bag exists and compared only after its scope closes, so the count
      // covers the bag, its out-slots and anything they handed back.
      const int64_t live = comtest::liveObjectAllocations();
      {
        auto bag = preparedBag();
        const std::string before = dump(bag.get());
        const auto changedBefore = changedTags(bag.get());
        HRESULT hr;
        bool triggered;
        OutSlots outs;
        {
          FailAllocation fail(n);
          hr = op.run(bag.get(), outs);
          triggered = fail.triggered();
        }
        outs.check();
        // The armed failure never fired, so the whole operation ran and must have succeeded.
        if (!triggered) {
          EXPECT_EQ(hr, S_OK);
          succeeded = true;
        } else {
          EXPECT_EQ(hr, E_OUTOFMEMORY);
          // A failed operation must leave content and the changed-tag set exactly as before, down
          // to the order and formatting that dump produces.
          EXPECT_EQ(dump(bag.get()), before);
          EXPECT_EQ(changedTags(bag.get()), changedBefore);
        }
      }
      EXPECT_EQ(comtest::liveObjectAllocations(), live);
    }
    // Fails if even 64 armed failures still hit the operation.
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
      OutSlots outs;
      IvzSysEnumStringList** e = outs.take<IvzSysEnumStringList>();
      uint32_t fetched = 99;
      // next starts as E_OUTOFMEMORY, so a failure during Create also counts as a failed Next for
      // the checks below.
      HRESULT created, next = E_OUTOFMEMORY;
      wchar_t** got = nullptr;
      {
        FailAllocation fail(n);
        created = outs.record(CvzItemNameEnum::Create(names, e));
        if (created == S_OK) {
          IvzSysEnumStringList** clone = outs.take<IvzSysEnumStringList>();
          // The clone comes from the enumerator before anything is read, so it must survive its
          // own allocation failures without disturbing *e.
          const HRESULT cloned = outs.record((*e)->Clone(clone));
          if (cloned == S_OK) {
            EXPECT_NE(*clone, nullptr);
          }
          got = outs.take<wchar_t>(3);
          next = outs.record((*e)->Next(3, got, &fetched));
        }
        triggered = fail.triggered();
      }
      outs.check();
      if (!triggered) {
        EXPECT_EQ(next, S_OK);
      }
      // After a failed Next, fetched must be 0 and the position unmoved. The retry, without a
      // failure armed, has to start again at "a".
      if (created == S_OK && next != S_OK) {
        EXPECT_EQ(next, E_OUTOFMEMORY);
        EXPECT_EQ(fetched, 0u);
        // Nothing was lost: the next attempt starts where the failed one did.
        wchar_t* again[3] = {};
        ASSERT_EQ((*e)->Next(3, again, &fetched), S_OK);
        EXPECT_STREQ(again[0], L"a");
        for (wchar_t* name : again) {
          FreeString(name);
        }
      }
    }
    EXPECT_EQ(comtest::liveObjectAllocations(), live);
    // The first clean run ends the sweep. Reaching the end of the loop means every try was hit.
    if (!triggered) {
      return;
    }
  }
  ADD_FAILURE() << "never got through without a failure";
}

// A name table that cannot grow keeps the names it had, where they were.
TEST(AllocationFailure, NameTableKeepsItsNames) {
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    const int64_t live = comtest::liveObjectAllocations();
    bool triggered;
    {
      CvzNameTable table;
      table.append(L"can0", 4);
      table.append(L"Pump", 4);
      // Address of the first name's storage, compared after the attempted growth.
      const wchar_t* first = table.begin()->c_str();
      const std::wstring longer(40, L'x');
      {
        FailAllocation fail(n);
        // bad_alloc is swallowed, so either the append or the reserve may be the step that failed.
        try {
          table.append(longer.c_str(), longer.size());
          table.reserve(100, 1000);
        } catch (const std::bad_alloc&) {
        }
        triggered = fail.triggered();
      }
      std::vector<std::wstring> names;
      for (const auto& name : table) {
        names.emplace_back(name.c_str(), name.length());
      }
      // A size of 2 means the append failed. A size of 3 means it succeeded, even if reserve threw
      // afterwards, and the new name must be whole.
      if (table.size() == 2) {
        EXPECT_EQ(names, (std::vector<std::wstring>{L"can0", L"Pump"}));
        EXPECT_EQ(table.begin()->c_str(), first) << "a failed growth moves nothing";
      } else {
        EXPECT_EQ(names, (std::vector<std::wstring>{L"can0", L"Pump", longer}));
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
  const int64_t live = comtest::liveObjectAllocations();
  {
    // The first allocation fails. CreateInstance must turn that into E_OUTOFMEMORY and leave its
    // out pointer null.
    FailAllocation fail(0);
    EXPECT_EQ(CQMComObject<CvzDynamicPropertyBag>::CreateInstance(&bag), E_OUTOFMEMORY);
  }
  EXPECT_EQ(bag, nullptr);
  {
    FailAllocation fail(0);
    // CreateWithRoom reports the same failure by throwing, not by returning an HRESULT.
    EXPECT_THROW(CvzDynamicPropertyBag::CreateWithRoom(27, 300), std::bad_alloc);
  }
  EXPECT_EQ(comtest::liveObjectAllocations(), live);
  {
    FailAllocation fail(0);
    // AllocString reports failure by returning null.
    EXPECT_EQ(AllocString(L"x"), nullptr);
  }
}

}  // namespace
