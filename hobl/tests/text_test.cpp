/*
 * Tests the text helpers in text.h: number writers with and without a base mark, the number
 * readers, tail copying, bytewise comparison, and splitting a command line into arguments. The
 * marked writer and textToUnsigned64 are tested as a pair, so every marked form written must read
 * back to the same value. Writers return a pointer to the terminating null. They return null when
 * the buffer is too small or the base is out of range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hobl/quarks/text.h"

using namespace nDAZIRIRIZ_1_0::nQMHOBL000;

namespace {

struct MarkedCase {
  uint64_t value;
  uint32_t base;
  const char* expected;
};

TEST(TextTest, MarkedNumbersRoundTrip) {
  // Base 16 is marked with 0x and base 10 has no mark. Any other base is written as the base, then
  // '#', then the digits, so 255 in base 8 is "8#377".
  const MarkedCase cases[] = {
      {255, 16, "0xFF"},
      {255, 10, "255"},
      {255, 8, "8#377"},
      {0, 16, "0x0"},
      {0, 10, "0"},
      {35, 36, "36#Z"},
      {5, 2, "2#101"},
      {UINT64_MAX, 16, "0xFFFFFFFFFFFFFFFF"},
      {UINT64_MAX, 10, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    char buffer[80];
    char* end = unsignedToMarkedText(buffer, sizeof buffer, c.value, c.base);
    ASSERT_NE(end, nullptr) << c.expected;
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(end, buffer + std::strlen(c.expected));
    EXPECT_EQ(textToUnsigned64(buffer), c.value) << c.expected;
  }
}

TEST(TextTest, WritersRefuseWhatDoesNotFit) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // Four bytes cannot hold 12345 and its terminator. The writer fails, leaves an empty string and
  // leaves buffer[4] as it was.
  EXPECT_EQ(unsignedToText(buffer, 4, 12345, 10), nullptr);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(buffer[4], '#');

  // Six bytes are exactly five digits plus the terminator.
  EXPECT_NE(unsignedToText(buffer, 6, 12345, 10), nullptr);
  EXPECT_STREQ(buffer, "12345");

  EXPECT_EQ(unsignedToMarkedText(buffer, 4, 255, 16), nullptr);  // "0xFF" needs 5 bytes
  EXPECT_EQ(unsignedToMarkedText(buffer, 5, 255, 8), nullptr);   // "8#377" needs 6
  // Bases 0 and 37 are refused, as is a zero-size buffer.
  EXPECT_EQ(unsignedToText(buffer, sizeof buffer, 1, 0), nullptr);
  EXPECT_EQ(unsignedToText(buffer, sizeof buffer, 1, 37), nullptr);
  EXPECT_EQ(unsignedToText(buffer, 0, 1, 10), nullptr);
}

TEST(TextTest, MinimumWidthPadsWithZeros) {
  char buffer[32];
  // The width pads with leading zeros to at least 8 digits but never cuts a longer number, so
  // 0x123456789 keeps all 9 digits.
  unsignedToText(buffer, sizeof buffer, 0xAB, 16, 8);
  EXPECT_STREQ(buffer, "000000AB");
  unsignedToText(buffer, sizeof buffer, 0x123456789ULL, 16, 8);
  EXPECT_STREQ(buffer, "123456789");
  // Eight bytes hold only 7 digits plus the terminator, which is too few for a width of 8.
  EXPECT_EQ(unsignedToText(buffer, 8, 0xAB, 16, 8), nullptr);
}

TEST(TextTest, TextToInt) {
  // Leading whitespace, including \v, \f and \r, is skipped, and reading stops at the first
  // non-digit. A 0x or 0X prefix is skipped even in base 10, so "0x10" reads as 10 there. Text
  // with no digits gives 0.
  struct Case {
    const char* text;
    uint32_t base;
    int32_t expected;
  } cases[] = {
      {"  \t\n42xyz", 10, 42}, {"0x1f", 16, 31}, {"0XfF", 16, 255}, {"1F", 16, 31},
      {"0x10", 10, 10},        {"abc", 10, 0},   {"", 10, 0},       {"\v\f\r7", 10, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textToInt(c.text, c.base), c.expected) << c.text;
  }
  // A null pointer reads as 0.
  EXPECT_EQ(textToInt(nullptr, 10), 0);
}

TEST(TextTest, TextToUnsigned64) {
  // With no base given, 0x means hex, base#digits means that base, and anything else is decimal.
  // "8#9" gives 0 because 9 is not an octal digit, and "0#5" also gives 0.
  struct Case {
    const char* text;
    uint64_t expected;
  } cases[] = {
      {" 18446744073709551615", UINT64_MAX},
      {"0xdeadBEEF", 0xDEADBEEF},
      {"16#ff", 255},
      {"2#1010 tail", 10},
      {"12abc", 12},
      {"8#9", 0},
      {"0#5", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textToUnsigned64(c.text), c.expected) << c.text;
  }
}

TEST(TextTest, CopyTailKeepsTheEndOrZeroFills) {
  char field[6];
  std::memset(field, '#', sizeof field);
  // A source longer than 5 keeps its last five characters, and the terminator goes at index 5, so
  // the field needs size + 1 bytes.
  copyTail(field, 5, "abcdefgh");
  EXPECT_STREQ(field, "defgh");

  std::memset(field, '#', sizeof field);
  // A shorter source is copied, and the rest of the field, including index 5, is filled with
  // zeros.
  copyTail(field, 5, "ab");
  EXPECT_EQ(std::memcmp(field, "ab\0\0\0\0", 6), 0);
}

TEST(TextTest, CompareIsBytewise) {
  EXPECT_EQ(compareText("abc", "abc"), 0);
  EXPECT_LT(compareText("abc", "abd"), 0);
  EXPECT_GT(compareText("abc", "ab"), 0);
  EXPECT_GT(compareText("\xC3", "a"), 0);  // unsigned bytes
}

TEST(TextTest, CommandLineArguments) {
  // Whitespace (blanks, tabs and line feeds) separates arguments, and double quotes group text
  // that contains spaces. An unterminated quote runs to the end of the line, and "" yields an
  // empty argument.
  struct Case {
    const char* line;
    std::vector<std::string> expected;
  } cases[] = {
      {"a \"b c\" d", {"a", "b c", "d"}},
      {"  spaced\tout \n", {"spaced", "out"}},
      {"", {}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"\"\" x", {"", "x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(countArguments(c.line), static_cast<int32_t>(c.expected.size())) << c.line;
    // splitArguments cuts the line it is given and returns pointers into it, so it works on a
    // writable copy.
    std::string copy = c.line;
    char* arguments[8] = {};
    const int32_t count = splitArguments(copy.data(), arguments, 8);
    ASSERT_EQ(count, static_cast<int32_t>(c.expected.size())) << c.line;
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(arguments[i], c.expected[static_cast<size_t>(i)]) << c.line;
    }
  }
}

TEST(TextTest, SplitStopsAtTheGivenCount) {
  std::string line = "one two three";
  char* arguments[2] = {};
  // With room for two pointers, splitting stops after "two" and returns 2, and the rest of the
  // line is ignored.
  EXPECT_EQ(splitArguments(line.data(), arguments, 2), 2);
  EXPECT_STREQ(arguments[0], "one");
  EXPECT_STREQ(arguments[1], "two");
}

}  // namespace
