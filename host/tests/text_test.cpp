#include "host/text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace zulcan::host {
namespace {

TEST(DescribeResult, NamesHexAndMeaning) {
  struct Case {
    HRESULT result;
    const char* text;
  };
  const Case cases[] = {
      {E_NAME_IN_USE, "E_NAME_IN_USE (0x8004037B): name already in use by another item"},
      {E_FAIL, "E_FAIL (0x80004005): unspecified failure"},
      {E_UPDATE_BUSY,
       "E_UPDATE_BUSY (0x80040385): a firmware update is already prepared or running"},
      {S_OK, "S_OK (0x00000000): success"},
      // The device library's own results are passed through unchanged.
      {-110, "-110 (0xFFFFFF92): failure reported by the CAN device library"},
      {1, "1 (0x00000001): failure reported by the CAN device library"},
      {static_cast<HRESULT>(0x80040399u), "0x80040399: unknown failure code"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describeResult(c.result), c.text) << c.result;
  }
}

TEST(ParseUnsigned, AcceptsOnlyPlainDecimal32Bit) {
  EXPECT_EQ(parseUnsigned("0"), 0u);
  EXPECT_EQ(parseUnsigned("63"), 63u);
  EXPECT_EQ(parseUnsigned("4294967295"), 4294967295u);
  for (const char* bad : {"", "-1", "+1", "12x", " 1", "0x10", "4294967296", "99999999999"}) {
    EXPECT_FALSE(parseUnsigned(bad).has_value()) << bad;
  }
}

TEST(Utf8, EncodesEveryRangeAndReplacesNonCharacters) {
  EXPECT_EQ(toUtf8(L"A\u00e9\u20ac\U0001F600"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  const wchar_t invalid[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(toUtf8(invalid), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(JsonString, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(jsonString(L"a\"b\\c\nd\x01\u00e9"), "\"a\\\"b\\\\c\\nd\\u0001\xC3\xA9\"");
  EXPECT_EQ(jsonString(L""), "\"\"");
}

TEST(OneLine, KeepsAValueOnOneLine) {
  EXPECT_EQ(oneLine(L"a\nb\tc\x1b"), L"a\\nb\\tc\\x1b");
}

TEST(LocaleText, RoundTripsInUtf8AndReplacesWhatCLocaleCannotShow) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(toLocale(L"F\u00f6rderband"), "F\xC3\xB6rderband");
  EXPECT_EQ(fromLocale("F\xC3\xB6rderband"), std::wstring(L"F\u00f6rderband"));
  EXPECT_FALSE(fromLocale("bad \xC3").has_value());
  EXPECT_EQ(displayWidth(L"F\u00f6rderband"), 10u);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(toLocale(L"F\u00f6rderband"), "F?rderband");
}

TEST(TagNames, KnownAndUnknownTags) {
  EXPECT_EQ(tagName(0x1A110000), "device ID");
  EXPECT_EQ(tagName(0x01004000), "vendor");
  EXPECT_EQ(tagName(0x12345678), "");
  EXPECT_EQ(kindName(6), "string");
  EXPECT_EQ(kindName(9), "kind 9");
}

TEST(GuidText, RegistryForm) {
  const _GUID id = {0x67450e27, 0x1fc6, 0x4105, {0x94, 0xb5, 0xbe, 0x6d, 0x09, 0xe3, 0x54, 0x99}};
  EXPECT_EQ(guidText(id), "{67450e27-1fc6-4105-94b5-be6d09e35499}");
}

}  // namespace
}  // namespace zulcan::host
