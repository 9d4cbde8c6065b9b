// Conversions run on many threads at once, each thread in its own locale.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "txl/Exception.h"
#include "txl/StringBase.h"
#include "txl/Utf8ToWide.h"
#include "txl/WideToUtf8.h"
#include "txl/osdep/AbsTimeToString.h"
#include "txl/tests/test_locales.h"

namespace qm::txl {
namespace {

struct Worker {
  locale_t locale;       // owned by the worker's ScopedLocale once the thread runs
  std::string expected;  // L"Gr\u00FC\u00DF \u20AC" in the worker's encoding
};

TEST(ConversionThreads, ConcurrentConversionsInDifferentLocales) {
  constexpr int kIterations = 200;
  std::vector<Worker> workers;
  // Opened before any thread starts: opening the Latin-1 locale touches the environment.
  for (int round = 0; round < 2; ++round) {
    workers.push_back({test::openLocale("C"), "Gr?? ?"});
    if (locale_t utf8 = test::openLocale("C.UTF-8")) {
      workers.push_back({utf8, "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"});
    }
    if (locale_t latin1 = test::openLocale("latin1")) {
      workers.push_back({latin1, "Gr\xFC\xDF ?"});
    }
  }
  ASSERT_NE(workers.front().locale, nullptr);

  const WideString text(L"Gr\u00FC\u00DF \u20AC");
  std::atomic<int> failures{0};
  std::atomic<int> skipped{0};
  std::latch start(static_cast<std::ptrdiff_t>(workers.size()));
  std::vector<std::thread> threads;
  for (Worker& w : workers) {
    threads.emplace_back([&, w] {
      test::ScopedLocale scope(w.locale);
      start.arrive_and_wait();
      try {
        for (int i = 0; i < kIterations; ++i) {
          const NarrowBuffer narrow = text.toNarrow();
          if (narrow.c_str() != w.expected) {
            ++failures;
          }
          const WideString back(w.expected.c_str());
          if (back.toNarrow().c_str() != w.expected) {
            ++failures;
          }
          if (Utf8ToWide(WideToUtf8(text).c_str()) != text) {
            ++failures;
          }
          struct tm out = {};
          toUtcTime(AbsoluteTime::fromParts(kSecondsFrom1904To1970 + i, 0), out, true);
          if (out.tm_sec != i % 60) {
            ++failures;
          }
        }
      } catch (const exception::InvalidLocale&) {
        ++skipped;  // no converter for this locale's encoding on this target
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0);
  if (skipped.load() != 0) {
    std::printf("%d worker(s) had no converter for their locale\n", skipped.load());
  }
}

}  // namespace
}  // namespace qm::txl
