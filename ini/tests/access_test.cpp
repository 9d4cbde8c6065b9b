// Typed access: number grammars, Booleans, doubles, escapes, the string read variants and the
// setters' stored forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ini/tests/test_util.h"

using namespace initest;

namespace {

// A document with one key "v" in section "S" holding `text` as stored (no quote removal).
Doc withValue(const std::string& text) {
  Doc d = makeDoc();
  // The 0 passed as quote character keeps the text unquoted, so each case reaches the typed
  // parsers exactly as written.
  iniSetValue(d.get(), "S", "v", text.c_str(), 0);
  return d;
}

// Expected results of iniGetInt32 and iniGetUInt32 for one text; each value is checked only when
// its result is 1.
struct IntCase {
  const char* text;
  int signedResult;
  int32_t signedValue;
  int unsignedResult;
  uint32_t unsignedValue;
};

TEST(IniAccess, IntegerGrammar) {
  // Unsigned reads refuse any minus sign, even on "-0", while "+5" passes both. "2147483648"
  // overflows only the signed read and "4294967296" overflows both. Leading zeros do not count
  // towards overflow. Hex, exponents, inner blanks and separators are refused by both.
  const IntCase cases[] = {
      {"0", 1, 0, 1, 0},
      {"42", 1, 42, 1, 42},
      {"+5", 1, 5, 1, 5},
      {"-5", 1, -5, -5022, 0},
      {"-0", 1, 0, -5022, 0},
      {"2147483647", 1, 2147483647, 1, 2147483647u},
      {"-2147483648", 1, INT32_MIN, -5022, 0},
      {"2147483648", -5021, 0, 1, 2147483648u},
      {"-2147483649", -5021, 0, -5022, 0},
      {"4294967295", -5021, 0, 1, 4294967295u},
      {"4294967296", -5021, 0, -5022, 0},
      {"42949672950", -5021, 0, -5022, 0},
      {"00000000000000000007", 1, 7, 1, 7},
      {"- 5", -5021, 0, -5022, 0},
      {"5 5", -5021, 0, -5022, 0},
      {"0x10", -5021, 0, -5022, 0},
      {"1e3", -5021, 0, -5022, 0},
      {"5a", -5021, 0, -5022, 0},
      {"+", -5021, 0, -5022, 0},
      {"-", -5021, 0, -5022, 0},
      {"+-5", -5021, 0, -5022, 0},
      {"1,000", -5021, 0, -5022, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Doc d = withValue(c.text);
    // The 12345 sentinels show that a failed read leaves its output as it was.
    int32_t s = 12345;
    uint32_t u = 12345;
    EXPECT_EQ(iniGetInt32(d.get(), "S", "v", &s), c.signedResult);
    EXPECT_EQ(s, c.signedResult == 1 ? c.signedValue : 12345);
    EXPECT_EQ(iniGetUInt32(d.get(), "S", "v", &u), c.unsignedResult);
    EXPECT_EQ(u, c.unsignedResult == 1 ? c.unsignedValue : 12345u);
  }
  // Blanks around the digits are accepted; inside quotes they reach the parser.
  Doc d = loaded("[S]\nv=\" 17\t\"\n");
  int32_t s = 0;
  EXPECT_EQ(iniGetInt32(d.get(), "S", "v", &s), 1);
  EXPECT_EQ(s, 17);
}

// Only the words True and False, in any letter case, are accepted; "1", "yes", "on" and near
// misses fail and keep the sentinel 7.
TEST(IniAccess, Booleans) {
  struct Case {
    const char* text;
    int result;
    int32_t value;
  } cases[] = {
      {"True", 1, 1},  {"true", 1, 1},      {"TRUE", 1, 1},      {"False", 1, 0},
      {"fAlSe", 1, 0}, {"1", -5024, 7},     {"yes", -5024, 7},   {"on", -5024, 7},
      {"T", -5024, 7}, {"Truee", -5024, 7}, {"Tr ue", -5024, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Doc d = withValue(c.text);
    int32_t v = 7;
    EXPECT_EQ(iniGetBool(d.get(), "S", "v", &v), c.result);
    EXPECT_EQ(v, c.value);
  }
  // The load drops the quotes, leaving blanks around True that the Boolean read skips.
  Doc d = loaded("[S]\nv=\"  True \"\n");
  int32_t v = 0;
  EXPECT_EQ(iniGetBool(d.get(), "S", "v", &v), 1);
  EXPECT_EQ(v, 1);
  // Booleans ignore letter case even in a case-sensitive document.
  iniSetCaseSensitive(d.get(), 1);
  iniSetValue(d.get(), "S", "w", "tRUE", 0);
  EXPECT_EQ(iniGetBool(d.get(), "S", "w", &v), 1);
}

// Unlike the integer reads, a failed double read still writes what was parsed: "1.5x" leaves 1.5,
// "1e999" leaves HUGE_VAL and "abc" leaves 0.0. Infinity is spelt inf in any case, with an
// optional sign.
TEST(IniAccess, Doubles) {
  struct Case {
    const char* text;
    int result;
    double value;
  } cases[] = {
      {"1.5", 1, 1.5},      {"-2.25e2", 1, -225.0},
      {"inf", 1, HUGE_VAL}, {"+INF", 1, HUGE_VAL},
      {"Inf", 1, HUGE_VAL}, {"-inf", 1, -HUGE_VAL},
      {"1.5x", -5023, 1.5}, {"1e999", -5023, HUGE_VAL},
      {"abc", -5023, 0.0},  {"1.00000000000000e-01", 1, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Doc d = withValue(c.text);
    double v = 99.0;
    EXPECT_EQ(iniGetDouble(d.get(), "S", "v", &v), c.result);
    EXPECT_EQ(v, c.value);
  }
  // NaN is checked on its own, since EXPECT_EQ can never match NaN with itself.
  Doc d = withValue("nan");
  double v = 0;
  EXPECT_EQ(iniGetDouble(d.get(), "S", "v", &v), 1);
  EXPECT_TRUE(std::isnan(v));
  // Trailing blanks (only possible inside quotes) are refused.
  Doc q = loaded("[S]\nv=\"1.5 \"\n");
  EXPECT_EQ(iniGetDouble(q.get(), "S", "v", &v), -5023);
}

// With INI_READ_EMPTY_VALUES the empty and the all-blank keys exist, yet every typed read treats
// them like the missing key: result 0, with the sentinel 3 kept.
TEST(IniAccess, MissingAndBlankValues) {
  Doc d =
      loaded("[S]\nempty=\nblank=\"   \"\n", INI_READ_STRIP_DOUBLE_QUOTES | INI_READ_EMPTY_VALUES);
  for (const char* key : {"empty", "blank", "missing"}) {
    SCOPED_TRACE(key);
    int32_t i = 3;
    uint32_t u = 3;
    double x = 3;
    EXPECT_EQ(iniGetBool(d.get(), "S", key, &i), 0);
    EXPECT_EQ(iniGetInt32(d.get(), "S", key, &i), 0);
    EXPECT_EQ(iniGetUInt32(d.get(), "S", key, &u), 0);
    EXPECT_EQ(iniGetDouble(d.get(), "S", key, &x), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(u, 3u);
    EXPECT_EQ(x, 3.0);
  }
  const char* v = "untouched";
  // The string read does count the all-blank value as found and returns its blanks unchanged.
  EXPECT_EQ(iniGetString(d.get(), "S", "blank", &v), 1);
  EXPECT_STREQ(v, "   ");
  // On a miss the string read clears the pointer to null rather than leaving it as it was.
  EXPECT_EQ(iniGetString(d.get(), "S", "missing", &v), 0);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(iniGetString(d.get(), "Nope", "empty", &v), 0);
  // Prefilled so that the check shows a miss writes an empty string.
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(iniGetStringCopy(d.get(), "S", "missing", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  // A non-null sentinel that is never dereferenced, showing that a miss sets the pointer to null.
  char* dup = reinterpret_cast<char*>(1);
  EXPECT_EQ(iniGetStringDup(d.get(), "S", "missing", &dup), 0);
  EXPECT_EQ(dup, nullptr);
  EXPECT_EQ(iniGetEscapedString(d.get(), "S", "missing", &v), 0);
  EXPECT_EQ(v, nullptr);
}

// A copy into a short buffer keeps size minus one characters and still answers 1; a size of 0 or
// below answers -22.
TEST(IniAccess, StringCopyAndDup) {
  Doc d = withValue("abcdef");
  char small[4];
  EXPECT_EQ(iniGetStringCopy(d.get(), "S", "v", small, sizeof small), 1);
  EXPECT_STREQ(small, "abc");
  char one[1] = {'x'};
  EXPECT_EQ(iniGetStringCopy(d.get(), "S", "v", one, 1), 1);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(iniGetStringCopy(d.get(), "S", "v", one, 0), -22) << "no room for even the NUL";
  EXPECT_EQ(iniGetEscapedStringCopy(d.get(), "S", "v", one, -1), -22);
  char* dup = nullptr;
  EXPECT_EQ(iniGetStringDup(d.get(), "S", "v", &dup), 1);
  EXPECT_STREQ(dup, "abcdef");
  free(dup);
}

// Each text must survive the escaped setter and getter directly, and also a save and load under
// the spaced-separator write options.
TEST(IniAccess, EscapedStringsRoundTrip) {
  const std::string texts[] = {
      "tab\there",
      "line\nfeed",
      "quote\"d",
      "back\\slash",
      std::string("ctl\x01\x1f\x7f", 6),
      "high\xc3\xa9\xff bytes",
      "\\x41 literal",
      "\ttabs at the ends\t",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    Doc d = makeDoc();
    ASSERT_EQ(iniSetEscapedString(d.get(), "S", "v", text.c_str()), 1);
    const char* got = nullptr;
    ASSERT_EQ(iniGetEscapedString(d.get(), "S", "v", &got), 1);
    EXPECT_EQ(std::string(got), text);
    // Through a save and a load as well.
    iniSetWriteOptions(d.get(), 80, 0, INI_WRITE_SPACED_SEPARATOR);
    std::string saved = savedText(d.get());
    Doc back = loaded(saved);
    ASSERT_EQ(iniGetEscapedString(back.get(), "S", "v", &got), 1);
    EXPECT_EQ(std::string(got), text);
    char* dup = nullptr;
    ASSERT_EQ(iniGetEscapedStringDup(back.get(), "S", "v", &dup), 1);
    EXPECT_EQ(std::string(dup), text);
    free(dup);
  }
  Doc d = makeDoc();
  iniSetEscapedString(d.get(), "S", "v", "\t\n\"\\\x01");
  const char* raw = nullptr;
  iniGetString(d.get(), "S", "v", &raw);
  // The raw stored form shows the setter's escapes: backslash letters for tab and newline, a
  // backslash before a quote or a backslash, and \x with two hex digits for another control byte.
  EXPECT_STREQ(raw, "\\t\\n\\\"\\\\\\x01");
}

// Unknown escapes give their letter, and a lone trailing backslash is dropped. \x takes exactly
// two hex digits of either case, so "\x0ax" ends in a plain x. Malformed \x forms still answer 1,
// with the bytes listed.
TEST(IniAccess, EscapeDecoding) {
  struct Case {
    const char* stored;
    std::string decoded;
  } cases[] = {
      {"\\q", "q"},      {"end\\", "end"},   {"\\x41", "A"},    {"\\x4a\\x4A", "JJ"},
      {"\\xZZ", "\xEF"}, {"\\x4", "?"},      {"\\x", "\xEF"},   {"a\\\"b", "a\"b"},
      {"\\\\n", "\\n"},  {"\\t\\n", "\t\n"}, {"\\x0ax", "\nx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Doc d = withValue(c.stored);
    const char* got = nullptr;
    ASSERT_EQ(iniGetEscapedString(d.get(), "S", "v", &got), 1);
    EXPECT_EQ(std::string(got), c.decoded);
    // A three-byte buffer holds two decoded characters, so the copy variant is checked against the
    // first two.
    char buffer[3];
    ASSERT_EQ(iniGetEscapedStringCopy(d.get(), "S", "v", buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), c.decoded.substr(0, 2));
  }
  // The decoded text lives in one buffer per document, reused across reads.
  Doc d = withValue("\\x41");
  const char* first = nullptr;
  const char* second = nullptr;
  iniGetEscapedString(d.get(), "S", "v", &first);
  // A 5000-byte value is read after the first one, so the shared buffer must grow; first is not
  // looked at again.
  iniSetValue(d.get(), "S", "w", std::string(5000, 'w').c_str(), 0);
  iniGetEscapedString(d.get(), "S", "w", &second);
  EXPECT_EQ(strlen(second), 5000u);
}

// Any nonzero Boolean is stored as True, and doubles get fourteen decimals in exponent form. str
// comes out trimmed and double-quoted, a null string stores an empty value, and the quote
// character passed to iniSetValue wraps x in single quotes.
TEST(IniAccess, SettersStoreTheirTextForms) {
  Doc d = makeDoc();
  iniSetWriteOptions(d.get(), -1, 0, INI_WRITE_SPACED_SEPARATOR);
  iniSetBool(d.get(), "S", "bool", 7);
  iniSetBool(d.get(), "S", "off", 0);
  iniSetInt32(d.get(), "S", "int", INT32_MIN);
  iniSetUInt32(d.get(), "S", "uint", UINT32_MAX);
  iniSetDouble(d.get(), "S", "dbl", 0.1);
  iniSetDouble(d.get(), "S", "inf", -HUGE_VAL);
  iniSetString(d.get(), "S", "str", "  a;b  ");
  iniSetStringEx(d.get(), "S", "plain", nullptr, 0, 0);
  iniSetValue(d.get(), "S", "single", "x", '\'');
  auto lines = writtenLines(d.get());
  const std::vector<std::string> expected = {
      "[S]",
      "bool = True",
      "off = False",
      "int = -2147483648",
      "uint = 4294967295",
      "dbl = 1.00000000000000e-01",
      "inf = -inf",
      "str = \"a;b\"",
      "plain = ",
      "single = 'x'",
      "",
  };
  EXPECT_EQ(lines, expected);
  // Every stored form reads back through its twin.
  int32_t b = 0, i = 0;
  uint32_t u = 0;
  double x = 0;
  EXPECT_EQ(iniGetBool(d.get(), "S", "bool", &b), 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(iniGetInt32(d.get(), "S", "int", &i), 1);
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_EQ(iniGetUInt32(d.get(), "S", "uint", &u), 1);
  EXPECT_EQ(u, UINT32_MAX);
  EXPECT_EQ(iniGetDouble(d.get(), "S", "dbl", &x), 1);
  EXPECT_EQ(x, 0.1);
  EXPECT_EQ(iniGetDouble(d.get(), "S", "inf", &x), 1);
  EXPECT_EQ(x, -HUGE_VAL);
  // After a save and a load, the double quotes added to str are removed again.
  Doc back = loaded(savedText(d.get()));
  const char* s = nullptr;
  EXPECT_EQ(iniGetString(back.get(), "S", "str", &s), 1);
  EXPECT_STREQ(s, "a;b");
}

TEST(IniAccess, SettingExistingAndMissingKeys) {
  Doc d = loaded("; before\n[S]\n; about k\nk=1\n",
                 INI_READ_KEEP_COMMENTS | INI_READ_STRIP_DOUBLE_QUOTES);
  iniSetWriteOptions(d.get(), 80, 0, INI_WRITE_COMMENTS);
  EXPECT_EQ(iniSetInt32(d.get(), "s", "K", 2), 1);
  EXPECT_EQ(iniGetKeyLine(d.get(), "S", "k"), 4) << "replaced in place";
  EXPECT_EQ(iniSetInt32(d.get(), "New", "n", 3), 1);
  EXPECT_EQ(iniGetSectionLine(d.get(), "New"), -1);
  EXPECT_EQ(iniGetKeyLine(d.get(), "New", "n"), -1);
  const std::vector<std::string> expected = {"; before", "[S]",   "; about k", "k=2",
                                             "",         "[New]", "n=3",       ""};
  EXPECT_EQ(writtenLines(d.get()), expected);

  // With unique names off, setting an existing key appends a second k instead of replacing it.
  iniSetUniqueNames(d.get(), 0);
  EXPECT_EQ(iniSetInt32(d.get(), "S", "k", 9), 1);
  EXPECT_EQ(iniGetKeyCount(d.get(), "S"), 2);
  int32_t v = 0;
  iniGetInt32(d.get(), "S", "k", &v);
  EXPECT_EQ(v, 2) << "reads find the first";

  // Empty, all-blank and null names are refused with -6 and create nothing, as the unchanged
  // section count confirms.
  for (auto names : {std::pair<const char*, const char*>{"", "k"},
                     {"S", ""},
                     {"  ", "k"},
                     {"S", " \t"},
                     {nullptr, "k"},
                     {"S", nullptr}}) {
    EXPECT_EQ(iniSetInt32(d.get(), names.first, names.second, 1), -6);
  }
  EXPECT_EQ(iniGetSectionCount(d.get()), 2);
  // Names are stored trimmed.
  iniSetInt32(d.get(), "  Padded  ", "  key  ", 1);
  const char* name = nullptr;
  iniGetSectionName(d.get(), 3, &name);
  EXPECT_STREQ(name, "Padded");
  iniGetKeyName(d.get(), "Padded", 1, &name);
  EXPECT_STREQ(name, "key");
}

// Successful reads and iniKeyExists both move the last line to the line of the key found.
TEST(IniAccess, LastLineFollowsLookups) {
  Doc d = loaded("[S]\na=1\nb=2\n");
  int32_t v;
  iniGetInt32(d.get(), "S", "b", &v);
  EXPECT_EQ(iniGetLastLine(d.get()), 3);
  iniGetInt32(d.get(), "S", "missing", &v);
  EXPECT_EQ(iniGetLastLine(d.get()), 3) << "a miss leaves it";
  iniKeyExists(d.get(), "S", "a");
  EXPECT_EQ(iniGetLastLine(d.get()), 2);
}

}  // namespace
