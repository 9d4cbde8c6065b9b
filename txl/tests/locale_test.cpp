// Conversions between wide text and the locale's narrow encoding.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "txl/Exception.h"
#include "txl/StringBase.h"
#include "txl/osdep/IConv.h"
#include "txl/tests/test_locales.h"

namespace qm::txl {
namespace {

using test::openLocale;
using test::ScopedLocale;

struct LocaleCase {
  const char* name;    // test name
  const char* locale;  // locale to use ("latin1": generated in the build tree)
  std::string narrow;
  std::wstring wide;
  enum Direction { kBoth, kToWide, kToNarrow } direction;
};

class LocaleConversion : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleConversion, ConvertsWithQuestionMarksForWhatTheEncodingLacks) {
  const LocaleCase& c = GetParam();
  locale_t loc = openLocale(c.locale);
  if (loc == nullptr) {
    GTEST_SKIP() << "locale " << c.locale << " is not available here";
  }
  ScopedLocale scope(loc);
  try {
    if (c.direction != LocaleCase::kToNarrow) {
      const WideString wide(c.narrow.c_str());
      EXPECT_EQ(std::wstring(wide.c_str()), c.wide);
    }
    if (c.direction != LocaleCase::kToWide) {
      const NarrowBuffer narrow = WideString(c.wide.c_str()).toNarrow();
      EXPECT_EQ(std::string(narrow.c_str()), c.narrow);
      EXPECT_EQ(narrow.length(), c.narrow.size());
    }
  } catch (const exception::InvalidLocale&) {
    // The ARM target's C library ships no converters beyond the built-in ones.
    GTEST_SKIP() << "no iconv converter for the encoding of " << c.locale;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocaleConversion,
    ::testing::Values(
        LocaleCase{"C_Ascii", "C", "can0 device", L"can0 device", LocaleCase::kBoth},
        LocaleCase{"C_RejectsHighByte", "C", "a\xE9z", L"a?z", LocaleCase::kToWide},
        LocaleCase{"C_RejectsNonAscii", "C", "a?z", L"a\u00E9z", LocaleCase::kToNarrow},
        LocaleCase{"Utf8_Both", "C.UTF-8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                   L"a\u00E9\u20AC\U0001F600", LocaleCase::kBoth},
        LocaleCase{"Utf8_BadByte", "C.UTF-8", "a\xFFz", L"a?z", LocaleCase::kToWide},
        // Every byte of a broken sequence becomes one '?'.
        LocaleCase{"Utf8_BrokenSequence", "C.UTF-8", "\xE2\x82x", L"??x", LocaleCase::kToWide},
        LocaleCase{"Utf8_CutAtEnd", "C.UTF-8", "ab\xE2\x82", L"ab??", LocaleCase::kToWide},
        LocaleCase{"Utf8_Surrogate", "C.UTF-8", "a?z", std::wstring(L"a") + L'\xD800' + L"z",
                   LocaleCase::kToNarrow},
        LocaleCase{"Latin1_Both", "latin1", "Gr\xFC\xDF Gott \xE9", L"Gr\u00FC\u00DF Gott \u00E9",
                   LocaleCase::kBoth},
        LocaleCase{"Latin1_NoEuro", "latin1", "5 ?", L"5 \u20AC", LocaleCase::kToNarrow}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LocaleConversion, AsciiVariantIgnoresTheLocale) {
  locale_t loc = openLocale("C.UTF-8");
  if (loc == nullptr) {
    GTEST_SKIP() << "C.UTF-8 is not available here";
  }
  ScopedLocale scope(loc);
  const WideString s(L"Caf\u00E9 \u20AC5");
  EXPECT_STREQ(s.toAscii().c_str(), "Caf? ?5");
  EXPECT_STREQ(s.toNarrow().c_str(),
               "Caf\xC3\xA9 \xE2\x82\xAC"
               "5");
}

TEST(LocaleConversion, FollowsTheProcessLocale) {
  // No thread locale set: the process locale decides.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    GTEST_SKIP() << "C.UTF-8 is not available here";
  }
  const WideString s("\xC3\xA9");
  const NarrowBuffer back = s.toNarrow();
  std::setlocale(LC_ALL, "C");
  EXPECT_STREQ(s.c_str(), L"\u00E9");
  EXPECT_STREQ(back.c_str(), "\xC3\xA9");
  EXPECT_STREQ(WideString("\xC3\xA9").c_str(), L"??");
}

TEST(LocaleConversion, EmptyTextNeedsNoConverter) {
  const NarrowBuffer empty = osdep::wideToNarrow(L"", 0, "NO-SUCH-ENCODING");
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(empty.capacity(), 0u);
  EXPECT_STREQ(WideString().toNarrow().c_str(), "");
}

TEST(LocaleConversion, UnknownEncodingThrowsInvalidLocale) {
  EXPECT_THROW(osdep::wideToNarrow(L"x", 1, "NO-SUCH-ENCODING"), exception::InvalidLocale);
  EXPECT_THROW(osdep::IConv("NO-SUCH-ENCODING", "WCHAR_T"), exception::InvalidLocale);
}

TEST(LocaleConversion, EveryBadByteOfALongTextIsReplaced) {
  const std::string bad(1000, '\xFF');
  const WideString s(bad.c_str());  // "C" locale: nothing above 0x7F is valid
  EXPECT_EQ(std::wstring(s.c_str()), std::wstring(1000, L'?'));
  EXPECT_EQ(s.capacity(), 1000u);
}

// A stateful encoding needs more than four bytes per character when it switches often; the
// conversion must grow its buffer instead of cutting the text.
TEST(LocaleConversion, StatefulEncodingIsNotCutOff) {
  std::wstring wide;
  for (int i = 0; i < 50; ++i) {
    wide += L"a\u6F22";  // ASCII and a kanji: each pair costs two escape sequences
  }
  NarrowBuffer narrow;
  try {
    narrow = osdep::wideToNarrow(wide.c_str(), wide.size(), "ISO-2022-JP");
  } catch (const exception::InvalidLocale&) {
    GTEST_SKIP() << "no ISO-2022-JP converter here";
  }
  ASSERT_GT(narrow.length(), wide.size() * 4);
  // Decode it back with a plain converter.
  osdep::IConv back("WCHAR_T", "ISO-2022-JP");
  std::vector<wchar_t> out(wide.size() * 2);
  const char* in = narrow.c_str();
  std::size_t inLeft = narrow.length();
  char* outPos = reinterpret_cast<char*>(out.data());
  std::size_t outLeft = out.size() * sizeof(wchar_t);
  ASSERT_EQ(back.convert(in, inLeft, outPos, outLeft), osdep::IConv::Result::kDone);
  EXPECT_EQ(std::wstring(out.data(), reinterpret_cast<wchar_t*>(outPos)), wide);
}

namespace kept {

struct Step {
  const char* locale;
  std::string narrow;
  std::wstring wide;  // narrow, converted
  std::string back;   // wide, converted back
};

// One thread switches between locales from call to call, in and out of every converter it
// keeps (more encodings than it keeps at once, so some are closed and opened again), and every
// conversion must still be the one of the locale in force at that call.
TEST(KeptConverters, FollowTheLocaleOfEachCall) {
  const Step steps[] = {
      {"C", "a\xE9z", L"a?z", "a?z"},
      {"C.UTF-8", "a\xC3\xA9z", L"a\u00E9z", "a\xC3\xA9z"},
      {"latin1", "a\xE9z", L"a\u00E9z", "a\xE9z"},
      {"C", "plain", L"plain", "plain"},
      {"C.UTF-8", "\xE2\x82\xAC", L"\u20AC", "\xE2\x82\xAC"},
      {"latin1", "\xFC", L"\u00FC", "\xFC"},
  };
  std::vector<std::pair<const Step*, locale_t>> usable;
  for (const Step& step : steps) {
    if (locale_t loc = openLocale(step.locale)) {
      usable.emplace_back(&step, loc);
    }
  }
  ASSERT_FALSE(usable.empty());
  for (int round = 0; round < 3; ++round) {
    for (const auto& [step, loc] : usable) {
      const locale_t previous = uselocale(loc);
      try {
        EXPECT_EQ(std::wstring(WideString(step->narrow.c_str()).c_str()), step->wide)
            << step->locale << " round " << round;
        EXPECT_EQ(std::string(WideString(step->wide.c_str()).toNarrow().c_str()), step->back)
            << step->locale << " round " << round;
        EXPECT_STREQ(WideString(L"\u00E9!").toAscii().c_str(), "?!");
      } catch (const exception::InvalidLocale&) {
        // No converter for this locale's encoding on this target (see above).
      }
      uselocale(previous);
    }
  }
  for (const auto& [step, loc] : usable) {
    freelocale(loc);
  }
}

// A kept converter starts every text in its initial state: the same text converts to the same
// bytes each time, escape sequences included.
TEST(KeptConverters, StatefulEncodingStartsEachTextAfresh) {
  const std::wstring wide = L"\u6F22a\u6F22";
  std::string first;
  for (int i = 0; i < 3; ++i) {
    NarrowBuffer narrow;
    try {
      narrow = osdep::wideToNarrow(wide.c_str(), wide.size(), "ISO-2022-JP");
    } catch (const exception::InvalidLocale&) {
      GTEST_SKIP() << "no ISO-2022-JP converter here";
    }
    if (i == 0) {
      first = narrow.c_str();
      ASSERT_EQ(first.rfind("\x1B$B", 0), 0u) << "starts with the switch to JIS X 0208";
    }
    EXPECT_EQ(std::string(narrow.c_str()), first);
  }
}

}  // namespace kept

}  // namespace
}  // namespace qm::txl
