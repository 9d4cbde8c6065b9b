// Null documents and null pointers on every function: -22 (or null, or nothing at all), never a
// crash.
#include <gtest/gtest.h>

#include <functional>

#include "ini/tests/test_util.h"

namespace initest {
namespace {

// Pairs a function name with a call that needs only the document pointer, so one loop can drive
// every entry point with the same argument and tag any wrong result with the call's name.
struct NullCase {
  const char* call;
  std::function<int(IniDocument*)> run;
};

// A line writer for iniWrite that accepts every line and reports success, so it is never what
// makes the call fail.
int sink(void*, const char*) {
  return 0;
}
// A line source for iniParse that, on its first call, reports end of input (end = 1) with no
// incomplete line (complete = 0) and leaves its other out-pointer untouched.
int source(void*, char*, int, int* end, int* complete, int*) {
  *end = 1;
  *complete = 0;
  return 0;
}

TEST(IniBadInput, NullArgumentsAreRefused) {
  // Out-parameter storage shared with the lambdas through [&]; buffer holds 8 bytes to match the
  // size passed to the Copy variants.
  const char* text = nullptr;
  char* dup = nullptr;
  char buffer[8];
  int32_t i32 = 0;
  uint32_t u32 = 0;
  double d = 0;
  // Every other argument is an ordinary value: a path, stdin, "S", "k", a sink or source. Only the
  // document is null, so -22 has to come from the document check.
  const NullCase cases[] = {
      {"iniLoadFile", [](IniDocument* doc) { return iniLoadFile(doc, "/nonexistent"); }},
      {"iniLoadStream", [](IniDocument* doc) { return iniLoadStream(doc, stdin); }},
      {"iniParse", [](IniDocument* doc) { return iniParse(doc, source, nullptr); }},
      {"iniHasFileChanged", [](IniDocument* doc) { return iniHasFileChanged(doc); }},
      {"iniGetString", [&](IniDocument* doc) { return iniGetString(doc, "S", "k", &text); }},
      {"iniGetStringCopy",
       [&](IniDocument* doc) { return iniGetStringCopy(doc, "S", "k", buffer, 8); }},
      {"iniGetStringDup", [&](IniDocument* doc) { return iniGetStringDup(doc, "S", "k", &dup); }},
      {"iniGetEscapedString",
       [&](IniDocument* doc) { return iniGetEscapedString(doc, "S", "k", &text); }},
      {"iniGetEscapedStringCopy",
       [&](IniDocument* doc) { return iniGetEscapedStringCopy(doc, "S", "k", buffer, 8); }},
      {"iniGetEscapedStringDup",
       [&](IniDocument* doc) { return iniGetEscapedStringDup(doc, "S", "k", &dup); }},
      {"iniGetBool", [&](IniDocument* doc) { return iniGetBool(doc, "S", "k", &i32); }},
      {"iniGetInt32", [&](IniDocument* doc) { return iniGetInt32(doc, "S", "k", &i32); }},
      {"iniGetUInt32", [&](IniDocument* doc) { return iniGetUInt32(doc, "S", "k", &u32); }},
      {"iniGetDouble", [&](IniDocument* doc) { return iniGetDouble(doc, "S", "k", &d); }},
      {"iniSetValue", [](IniDocument* doc) { return iniSetValue(doc, "S", "k", "v", 0); }},
      {"iniSetStringEx", [](IniDocument* doc) { return iniSetStringEx(doc, "S", "k", "v", 0, 0); }},
      {"iniSetString", [](IniDocument* doc) { return iniSetString(doc, "S", "k", "v"); }},
      {"iniSetEscapedString",
       [](IniDocument* doc) { return iniSetEscapedString(doc, "S", "k", "v"); }},
      {"iniSetBool", [](IniDocument* doc) { return iniSetBool(doc, "S", "k", 1); }},
      {"iniSetInt32", [](IniDocument* doc) { return iniSetInt32(doc, "S", "k", 1); }},
      {"iniSetUInt32", [](IniDocument* doc) { return iniSetUInt32(doc, "S", "k", 1); }},
      {"iniSetDouble", [](IniDocument* doc) { return iniSetDouble(doc, "S", "k", 1.5); }},
      {"iniWrite", [](IniDocument* doc) { return iniWrite(doc, sink, nullptr); }},
      {"iniSaveStream", [](IniDocument* doc) { return iniSaveStream(doc, stdout, 1); }},
      {"iniSaveFile", [](IniDocument* doc) { return iniSaveFile(doc, "/tmp/never-written.ini"); }},
      {"iniSectionExists", [](IniDocument* doc) { return iniSectionExists(doc, "S"); }},
      {"iniGetSectionLine", [](IniDocument* doc) { return iniGetSectionLine(doc, "S"); }},
      {"iniGetSectionCount", [](IniDocument* doc) { return iniGetSectionCount(doc); }},
      {"iniGetSectionName", [&](IniDocument* doc) { return iniGetSectionName(doc, 1, &text); }},
      {"iniRenameSection", [](IniDocument* doc) { return iniRenameSection(doc, "S", "T"); }},
      {"iniDeleteSection", [](IniDocument* doc) { return iniDeleteSection(doc, "S"); }},
      {"iniKeyExists", [](IniDocument* doc) { return iniKeyExists(doc, "S", "k"); }},
      {"iniGetKeyLine", [](IniDocument* doc) { return iniGetKeyLine(doc, "S", "k"); }},
      {"iniGetKeyCount", [](IniDocument* doc) { return iniGetKeyCount(doc, "S"); }},
      {"iniGetKeyName", [&](IniDocument* doc) { return iniGetKeyName(doc, "S", 1, &text); }},
      {"iniGetValueAt", [&](IniDocument* doc) { return iniGetValueAt(doc, "S", 1, &text); }},
      {"iniDeleteKey", [](IniDocument* doc) { return iniDeleteKey(doc, "S", "k"); }},
  };
  // Each call gets nullptr as its document and must return -22; the streamed name identifies the
  // failing call.
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(nullptr), -22) << c.call;
  }
  // The option setters take non-pointer settings and are checked one by one, with the same -22
  // expected.
  EXPECT_EQ(iniSetUniqueNames(nullptr, 1), -22);
  EXPECT_EQ(iniSetCaseSensitive(nullptr, 1), -22);
  EXPECT_EQ(iniSetReadFlags(nullptr, 0), -22);
  EXPECT_EQ(iniSetWriteOptions(nullptr, -1, 0, 0), -22);

  // A real document, null out-pointers and a null line source.
  Doc doc = loaded("[S]\nk=1\n");
  // Section S and key k exist here, so the refusal has to come from the null out-pointer and not
  // from a missing value.
  EXPECT_EQ(iniGetBool(doc.get(), "S", "k", nullptr), -22);
  EXPECT_EQ(iniGetInt32(doc.get(), "S", "k", nullptr), -22);
  EXPECT_EQ(iniGetUInt32(doc.get(), "S", "k", nullptr), -22);
  EXPECT_EQ(iniGetDouble(doc.get(), "S", "k", nullptr), -22);
  EXPECT_EQ(iniGetStringDup(doc.get(), "S", "k", nullptr), -22);
  // A null line source with a valid document is refused as well.
  EXPECT_EQ(iniParse(doc.get(), nullptr, nullptr), -22);
  // The next check proves that the refusal happens before the loaded content is touched.
  EXPECT_EQ(iniSectionExists(doc.get(), "S"), 1) << "a refused parse leaves the document alone";
  // Passing null to iniDestroy must simply return; the test only requires that it does not crash.
  iniDestroy(nullptr);
  // iniCreate accepts only 0 as its option value; here 1 must yield nullptr.
  EXPECT_EQ(iniCreate(1), nullptr) << "options other than 0";
}

// Null section or key names on a real document: missing, never a crash.
TEST(IniBadInput, NullNamesAreMissing) {
  // One section S with one key k = 1, so that every miss below is caused by the null name and not
  // by an empty document.
  Doc doc = loaded("[S]\nk=1\n");
  // The starting values "untouched", 5 and nullptr let the checks after the loop see whether a
  // lookup wrote through its out-pointer.
  const char* text = "untouched";
  int32_t i32 = 5;
  char* dup = nullptr;
  // Each entry passes a null section or key name where a name is expected.
  const NullCase cases[] = {
      {"iniGetString, section",
       [&](IniDocument* d) { return iniGetString(d, nullptr, "k", &text); }},
      {"iniGetString, key", [&](IniDocument* d) { return iniGetString(d, "S", nullptr, &text); }},
      {"iniGetInt32", [&](IniDocument* d) { return iniGetInt32(d, nullptr, "k", &i32); }},
      {"iniGetEscapedStringDup",
       [&](IniDocument* d) { return iniGetEscapedStringDup(d, "S", nullptr, &dup); }},
      {"iniSectionExists", [](IniDocument* d) { return iniSectionExists(d, nullptr); }},
      {"iniKeyExists", [](IniDocument* d) { return iniKeyExists(d, "S", nullptr); }},
      {"iniGetKeyCount", [](IniDocument* d) { return iniGetKeyCount(d, nullptr); }},
      {"iniGetKeyName", [&](IniDocument* d) { return iniGetKeyName(d, nullptr, 1, &text); }},
      {"iniDeleteKey, section", [](IniDocument* d) { return iniDeleteKey(d, nullptr, "k"); }},
      {"iniDeleteKey, key", [](IniDocument* d) { return iniDeleteKey(d, "S", nullptr); }},
      {"iniDeleteSection", [](IniDocument* d) { return iniDeleteSection(d, nullptr); }},
      {"iniRenameSection", [](IniDocument* d) { return iniRenameSection(d, nullptr, "T"); }},
  };
  // A null name must behave like a name that is absent: 0, not -22 and not a crash.
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(doc.get()), 0) << c.call;
  }
  // The integer and dup outputs keep their starting values.
  EXPECT_EQ(i32, 5);
  EXPECT_EQ(dup, nullptr);
  // Line lookups report a missing name as -1 rather than 0.
  EXPECT_EQ(iniGetSectionLine(doc.get(), nullptr), -1);
  EXPECT_EQ(iniGetKeyLine(doc.get(), "S", nullptr), -1);
  // k is still present, so neither null-name delete removed anything.
  EXPECT_EQ(iniKeyExists(doc.get(), "S", "k"), 1) << "nothing was deleted";
}

}  // namespace
}  // namespace initest
