/*
 * Checks the text helpers. describeResult and resultName are tested on interface codes, negated
 * errno values and other codes; toUtf8 and fromUtf8 on UTF-8 encoding and strict decoding.
 * Escaping is checked for tables and JSON, and toLocale, fromLocale and displayWidth on locale
 * conversion. The remaining checks cover the switch of ASCII locales to UTF-8, nearest-name
 * suggestions for typos and GUID formatting.
 */
#include "host/text.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <optional>
#include <string>

namespace zulcan::host {
namespace {

TEST(DescribeResult, NamesTheCodeAndWhatItMeans) {
  struct Case {
    HRESULT result;
    const char* text;
  };
  // Codes with a name get the name and hex; small library codes get decimal and hex, such as -9999
  // shown as its two's complement 0xFFFFD8F1; an unnamed code with the top bit set gets hex only.
  const Case cases[] = {
      {E_NAME_IN_USE, "E_NAME_IN_USE (0x8004037B): name already in use by another item"},
      {E_FAIL, "E_FAIL (0x80004005): unspecified failure"},
      {S_OK, "S_OK (0x00000000): success"},
      // The CAN device library answers negated errno values: shown by name and text.
      {-110, "-110 ETIMEDOUT: Connection timed out"},
      {-22, "-22 EINVAL: Invalid argument"},
      // Its other results are passed through as they are.
      {2, "2 (0x00000002): failure code of the CAN device library"},
      {-9999, "-9999 (0xFFFFD8F1): failure code of the CAN device library"},
      {static_cast<HRESULT>(0x80040399u), "0x80040399: unknown failure code"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describeResult(c.result), c.text) << c.result;
  }
}

TEST(DescribeResult, TheCommandsMeaningReplacesTheSystemsText) {
  // The command's text replaces the system's only for the code it names; -5 is not in the map and
  // keeps strerror's text.
  EXPECT_EQ(describeResult(-110, {{-110, "no device had its button pressed in time"}}),
            "-110 ETIMEDOUT: no device had its button pressed in time");
  EXPECT_EQ(describeResult(-5, {{-110, "no device had its button pressed in time"}}),
            "-5 EIO: Input/output error");
  // Interface codes keep their own meaning whatever the command says.
  EXPECT_EQ(describeResult(E_FAIL, {{E_FAIL, "x"}}), "E_FAIL (0x80004005): unspecified failure");
}

TEST(Utf8, EncodesEveryRangeAndReplacesNonCharacters) {
  // One, two, three and four UTF-8 bytes in turn.
  EXPECT_EQ(toUtf8(L"A\u00e9\u20ac\U0001F600"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A lone surrogate and a value beyond U+10FFFF each become U+FFFD, EF BF BD in UTF-8.
  const wchar_t invalid[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(toUtf8(invalid), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, DecodesOnlyWellFormedText) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::wstring> text;
  };
  // Any malformed sequence, or an embedded NUL, rejects the whole text as nullopt rather than
  // replacing part of it.
  const Case cases[] = {
      {"ASCII", "Pump 1", L"Pump 1"},
      {"two, three and four bytes", "F\xC3\xB6rder \xE2\x82\xAC \xF0\x9F\x94\xA7",
       L"F\u00F6rder \u20AC \U0001F527"},
      {"empty", "", L""},
      {"stray continuation byte", "a\x80", std::nullopt},
      {"cut sequence", "\xE2\x82", std::nullopt},
      {"overlong slash", "\xC0\xAF", std::nullopt},
      {"overlong three bytes", "\xE0\x80\xAF", std::nullopt},
      {"surrogate", "\xED\xA0\x80", std::nullopt},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt},
      {"NUL", std::string("a\0b", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fromUtf8(c.bytes), c.text) << c.name;
  }
}

TEST(DescribeResult, NamesForMachines) {
  EXPECT_EQ(resultName(E_NAME_IN_USE), "E_NAME_IN_USE");
  EXPECT_EQ(resultName(-110), "ETIMEDOUT");
  // Codes without a known name give an empty string.
  EXPECT_EQ(resultName(2), "");
  EXPECT_EQ(resultName(static_cast<HRESULT>(0x80040399u)), "");
}

TEST(Escaping, TablesAndJsonWriteTheSameEscapes) {
  const wchar_t* name = L"a\"b\\c\nd\te\x01";
  EXPECT_EQ(escaped(name), L"a\\\"b\\\\c\\nd\\te\\x01");
  EXPECT_EQ(jsonString(name), "\"a\\\"b\\\\c\\nd\\te\\u0001\"");
  // Non-ASCII characters are not escaped in JSON but written as UTF-8.
  EXPECT_EQ(jsonString(L"\u00e9"), "\"\xC3\xA9\"");
}

TEST(LocaleText, RoundTripsInUtf8AndReplacesWhatCLocaleCannotShow) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(toLocale(L"F\u00f6rderband"), "F\xC3\xB6rderband");
  EXPECT_EQ(fromLocale("F\xC3\xB6rderband"), std::wstring(L"F\u00f6rderband"));
  EXPECT_FALSE(fromLocale("bad \xC3").has_value());
  // ö counts as one column, so the ten characters take ten columns.
  EXPECT_EQ(displayWidth(L"F\u00f6rderband"), 10u);
  std::setlocale(LC_ALL, "C");
  // The C locale cannot encode ö, so it comes out as '?'.
  EXPECT_EQ(toLocale(L"F\u00f6rderband"), "F?rderband");
}

TEST(LocaleText, AnAsciiLocaleGetsUtf8Characters) {
  for (const char* ascii : {"C", "POSIX"}) {
    ASSERT_NE(std::setlocale(LC_ALL, ascii), nullptr);
    // A non-empty result marks the switch; afterwards the codeset is UTF-8 and UTF-8 arguments
    // decode.
    EXPECT_FALSE(useUtf8WhenAscii().empty()) << ascii;
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8") << ascii;
    EXPECT_EQ(fromLocale("F\xC3\xB6rderband"), std::wstring(L"F\u00f6rderband")) << ascii;
  }
  // A locale that already has a codeset of its own is left alone.
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(useUtf8WhenAscii(), "");
  std::setlocale(LC_ALL, "C");
}

TEST(NearestName, SuggestsALikelyTypoOnly) {
  const std::vector<std::wstring> names = {L"can0", L"Pump 1", L"Fan Sensor", L"Hoist Drive Left"};
  struct Case {
    const wchar_t* wanted;
    const wchar_t* suggested;  // null: no suggestion
  };
  // Case differences and small edits are suggested, as is "can" for "can0"; names too far from
  // every candidate get no suggestion.
  const Case cases[] = {
      {L"Pump 2", L"Pump 1"},
      {L"pump 1", L"Pump 1"},
      {L"fan sensr", L"Fan Sensor"},
      {L"Hoist Drive Lft", L"Hoist Drive Left"},
      {L"can", L"can0"},
      {L"Nobody", nullptr},
      {L"Conveyor", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::wstring> got = nearestName(c.wanted, names);
    if (c.suggested == nullptr) {
      EXPECT_FALSE(got.has_value()) << toUtf8(c.wanted) << " -> " << toUtf8(got.value_or(L""));
    } else {
      EXPECT_EQ(got, std::wstring(c.suggested)) << toUtf8(c.wanted);
    }
  }
  // An empty list of names gives no suggestion.
  EXPECT_FALSE(nearestName(L"x", {}).has_value());
}

TEST(GuidText, RegistryForm) {
  const _GUID id = {0x67450e27, 0x1fc6, 0x4105, {0x94, 0xb5, 0xbe, 0x6d, 0x09, 0xe3, 0x54, 0x99}};
  // Lower-case hex in braces, with the last eight bytes split two and six.
  EXPECT_EQ(guidText(id), "{67450e27-1fc6-4105-94b5-be6d09e35499}");
}

}  // namespace
}  // namespace zulcan::host
