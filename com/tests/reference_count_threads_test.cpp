// Reference counts and bag operations from many threads at once (runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "com/enumerators.h"
#include "com/property_bag.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 2000;

void runTogether(const std::function<void(int)>& body) {
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      body(i);
    });
  }
  for (auto& t : threads) {
    t.join();
  }
}

TEST(ReferenceCountThreads, CountsStayExactAndTheLastReleaseDestroysOnce) {
  auto* bag = CQMComObject<CvzDynamicPropertyBag>::CreateAndAddRef();
  runTogether([&](int) {
    for (int r = 0; r < kRounds; ++r) {
      bag->AddRef();
      void* out = nullptr;
      bag->QueryInterface(&IID_IvzSysPropertyBag2, &out);
      static_cast<IUnknown*>(out)->Release();
      bag->Release();
    }
  });
  EXPECT_EQ(bag->AddRef(), 2u);
  EXPECT_EQ(bag->Release(), 1u);

  for (int i = 0; i < kThreads; ++i) {
    bag->AddRef();
  }
  bag->Release();  // the threads now own every reference
  std::atomic<int> zeros{0};
  runTogether([&](int) {
    if (bag->Release() == 0) {
      zeros.fetch_add(1);
    }
  });
  // Exactly one thread saw 0 and destroyed it; a second destruction would show under the
  // sanitizers.
  EXPECT_EQ(zeros.load(), 1);
}

// Writers store equal values under two tags inside LockBag/UnlockBag; readers holding the
// lock must never see the two differ.
TEST(ReferenceCountThreads, LockBagMakesSeveralCallsAtomic) {
  IvzSysPropertyBag3* bag = CQMComObject<CvzDynamicPropertyBag>::CreateAndAddRef();
  bag->SetPropertyLong(1, 0);
  bag->SetPropertyLong(2, 0);
  std::atomic<int> torn{0};
  runTogether([&](int i) {
    for (int r = 0; r < kRounds / 4; ++r) {
      ASSERT_EQ(bag->LockBag(), S_OK);
      if (i % 2 == 0) {
        bag->SetPropertyLong(1, r + i * kRounds);
        bag->SetPropertyLong(2, r + i * kRounds);
      } else {
        int32_t a = -1;
        int32_t b = -2;
        bag->GetPropertyLong(1, &a);
        bag->GetPropertyLong(2, &b);
        if (a != b) {
          torn.fetch_add(1);
        }
      }
      ASSERT_EQ(bag->UnlockBag(), S_OK);
    }
  });
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(bag->UnlockBag(), E_FAIL);
  EXPECT_EQ(bag->Release(), 0u);
}

// A source and its clones share one container; each is used on its own thread and released
// there, in whatever order the threads finish.
TEST(ReferenceCountThreads, ClonesWorkOnOtherThreads) {
  std::vector<uint32_t> tags(500);
  for (uint32_t i = 0; i < tags.size(); ++i) {
    tags[i] = i;
  }
  IvzSysEnumPropertyTag* enumerators[kThreads] = {};
  ASSERT_EQ(CvzTagVectorEnum::Create(tags, &enumerators[0]), S_OK);
  for (int i = 1; i < kThreads; ++i) {
    ASSERT_EQ(enumerators[0]->Clone(&enumerators[i]), S_OK);
  }
  std::atomic<int> complete{0};
  runTogether([&](int i) {
    IvzSysEnumPropertyTag* e = enumerators[i];
    uint32_t expected = 0;
    uint32_t tag = 0;
    while (e->Next(1, &tag, nullptr) == S_OK && tag == expected) {
      ++expected;
    }
    if (expected == tags.size()) {
      complete.fetch_add(1);
    }
    e->Release();
  });
  EXPECT_EQ(complete.load(), kThreads);
}

}  // namespace
