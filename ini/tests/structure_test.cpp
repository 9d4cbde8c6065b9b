// Structure queries and edits, with the comment lines that move when an item is deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ini/tests/test_util.h"

using namespace initest;

namespace {

// Keeping comments lets the deletion tests see where comment lines end up; stripping double quotes
// matches the default of loaded().
const uint32_t kKeep = INI_READ_KEEP_COMMENTS | INI_READ_STRIP_DOUBLE_QUOTES;

// Turns on INI_WRITE_COMMENTS, so savedText includes comment lines. With comments on, sections
// read from the file get no blank line after them, so the expected texts here contain none.
Doc commented(const std::string& text) {
  Doc d = loaded(text, kKeep);
  iniSetWriteOptions(d.get(), 80, 0, INI_WRITE_COMMENTS);
  return d;
}

// A deleted item's own comments are not dropped; they move in front of whatever follows. For
// example, deleting a from "[S]\n;a\na=1\n;b\nb=2\n" leaves ";a" above ";b" and b=2. Deleting a
// whole section carries its own comments and those of its keys forward to the next section, or to
// the end of the text.
TEST(IniStructure, DeletingMovesCommentsToWhatFollows) {
  struct Case {
    const char* name;
    const char* text;
    const char* section;  // section to delete, or the section of `key`
    const char* key;      // key to delete, or nullptr to delete the section
    const char* expected;
  } cases[] = {
      {"first of two keys", "[S]\n;a\na=1\n;b\nb=2\n", "S", "a", "[S]\n;a\n;b\nb=2\n"},
      {"only key of the last section", "[S]\n;a\na=1\n;end\n", "S", "a", "[S]\n;a\n;end\n"},
      {"last key before another section", "[S]\n;a\na=1\n;t\n[T]\nt=1\n", "S", "a",
       "[S]\n;a\n;t\n[T]\nt=1\n"},
      {"section with commented keys", ";s\n[S]\n;a\na=1\n;b\nb=2\n;t\n[T]\nt=1\n", "S", nullptr,
       ";s\n;a\n;b\n;t\n[T]\nt=1\n"},
      {"last section", "[S]\ns=1\n;t\n[T]\n;x\nx=1\n;end\n", "T", nullptr,
       "[S]\ns=1\n;t\n;x\n;end\n"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the gtest output, since every case runs in the same test.
    SCOPED_TRACE(c.name);
    Doc d = commented(c.text);
    if (c.key) {
      // A return of 1 means one item was removed.
      EXPECT_EQ(iniDeleteKey(d.get(), c.section, c.key), 1);
    } else {
      EXPECT_EQ(iniDeleteSection(d.get(), c.section), 1);
    }
    EXPECT_EQ(savedText(d.get()), c.expected);
  }
}

// Absent names return 0 and change nothing. Equal keys are deleted one at a time, first in list
// order.
TEST(IniStructure, MissingItemsAndDuplicates) {
  Doc d = makeDoc();
  // Must come before the load, so that both k lines in [S] are kept as separate entries.
  iniSetUniqueNames(d.get(), 0);
  loadBytes(d.get(), "[S]\nk=1\nk=2\n[T]\n");
  EXPECT_EQ(iniDeleteKey(d.get(), "S", "missing"), 0);
  EXPECT_EQ(iniDeleteKey(d.get(), "Missing", "k"), 0);
  EXPECT_EQ(iniDeleteSection(d.get(), "Missing"), 0);
  EXPECT_EQ(iniDeleteKey(d.get(), "S", "k"), 1);
  const char* v = nullptr;
  iniGetString(d.get(), "S", "k", &v);
  EXPECT_STREQ(v, "2") << "the first of two equal keys went";
  EXPECT_EQ(iniDeleteKey(d.get(), "S", "k"), 1);
  // Removing every key leaves [S] in place with no keys, so only deleting T lowers the section
  // count.
  EXPECT_EQ(iniGetKeyCount(d.get(), "S"), 0);
  EXPECT_EQ(iniDeleteSection(d.get(), "T"), 1);
  EXPECT_EQ(iniSectionExists(d.get(), "T"), 0);
  EXPECT_EQ(iniGetSectionCount(d.get()), 1);
}

// Section and key indexes are 1-based, file line numbers count from 1, and section names match
// without regard to case.
TEST(IniStructure, Queries) {
  Doc d = loaded("[A]\nx=1\ny=2\n[B]\nz=3\n");
  // A key added after loading has no file line, so iniGetKeyLine reports -1 for it; it becomes A's
  // third key.
  iniSetInt32(d.get(), "A", "made", 4);
  EXPECT_EQ(iniGetSectionCount(d.get()), 2);
  const char* name = nullptr;
  // With two sections, 0 and -1 fall below the range and 3 falls above it.
  for (int bad : {0, 3, -1})
    EXPECT_EQ(iniGetSectionName(d.get(), bad, &name), 0);
  EXPECT_EQ(iniGetSectionName(d.get(), 2, &name), 1);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(iniGetSectionLine(d.get(), "B"), 4);
  EXPECT_EQ(iniGetSectionLine(d.get(), "C"), -1);
  EXPECT_EQ(iniGetKeyCount(d.get(), "A"), 3);
  EXPECT_EQ(iniGetKeyCount(d.get(), "C"), 0);
  EXPECT_EQ(iniGetKeyLine(d.get(), "A", "y"), 3);
  EXPECT_EQ(iniGetKeyLine(d.get(), "A", "made"), -1);
  EXPECT_EQ(iniGetKeyLine(d.get(), "A", "nope"), -1);
  // The preset value shows that a failed lookup leaves the output pointer as it was.
  const char* key = "untouched";
  EXPECT_EQ(iniGetKeyName(d.get(), "A", 4, &key), 0);
  EXPECT_EQ(iniGetKeyName(d.get(), "C", 1, &key), 0);
  EXPECT_STREQ(key, "untouched");
  // The lowercase "a" still finds section A.
  EXPECT_EQ(iniGetKeyName(d.get(), "a", 3, &key), 1);
  EXPECT_STREQ(key, "made");
  const char* value = nullptr;
  EXPECT_EQ(iniGetValueAt(d.get(), "A", 2, &value), 1);
  EXPECT_STREQ(value, "2");
  EXPECT_EQ(iniGetValueAt(d.get(), "A", 0, &value), 0);
}

TEST(IniStructure, Renaming) {
  Doc d = loaded(";c\n[A]\nx=1\n[B]\ny=2\n[C]\nc=1\n", kKeep);
  EXPECT_EQ(iniRenameSection(d.get(), "missing", "Z"), 0);
  EXPECT_EQ(iniRenameSection(d.get(), "a", "  Renamed  "), 1);
  EXPECT_EQ(iniSectionExists(d.get(), "A"), 0);
  EXPECT_EQ(iniGetSectionLine(d.get(), "renamed"), 2);
  const char* name = nullptr;
  iniGetSectionName(d.get(), 1, &name);
  EXPECT_STREQ(name, "Renamed");
  // Renaming onto an existing name leaves two; lookups find the first in list order.
  EXPECT_EQ(iniRenameSection(d.get(), "B", "Renamed"), 1);
  EXPECT_EQ(iniKeyExists(d.get(), "Renamed", "y"), 1) << "the renamed section is cached";
  // Looking up C moves the cache off the section that was B, so the next lookups of "Renamed" fall
  // back to list order and find the former A.
  EXPECT_EQ(iniKeyExists(d.get(), "C", "c"), 1);
  EXPECT_EQ(iniKeyExists(d.get(), "Renamed", "x"), 1);
  EXPECT_EQ(iniKeyExists(d.get(), "Renamed", "y"), 0);
  // ...and renaming the first away uncovers the second.
  EXPECT_EQ(iniRenameSection(d.get(), "Renamed", "First"), 1);
  EXPECT_EQ(iniKeyExists(d.get(), "Renamed", "y"), 1);
  // With comments written, ";c" comes out first and no blank lines separate the loaded sections.
  iniSetWriteOptions(d.get(), 80, 0, INI_WRITE_COMMENTS);
  EXPECT_EQ(savedText(d.get()), ";c\n[First]\nx=1\n[Renamed]\ny=2\n[C]\nc=1\n");
  // A blank new name is accepted, stored empty, and found by any blank name.
  EXPECT_EQ(iniSectionExists(d.get(), ""), 0);
  // Spaces trim to nothing, so C is stored with an empty name.
  EXPECT_EQ(iniRenameSection(d.get(), "C", "   "), 1);
  iniGetSectionName(d.get(), 1, &name);  // the cache elsewhere
  // " \t" also trims to empty, so it names the same section.
  EXPECT_EQ(iniKeyExists(d.get(), " \t", "c"), 1);
  EXPECT_EQ(iniGetSectionName(d.get(), 3, &name), 1);
  EXPECT_STREQ(name, "");
}

// Lookups by name first try the section touched last by index. Only when that misses do they
// search the list from the start.
TEST(IniStructure, SectionCacheIsTriedFirst) {
  Doc d = makeDoc();
  iniSetUniqueNames(d.get(), 0);
  loadBytes(d.get(), "[A]\nk=first\n[A]\nk=second\n");
  const char* v = nullptr;
  iniGetString(d.get(), "A", "k", &v);
  EXPECT_STREQ(v, "first");
  const char* name = nullptr;
  // ASSERT because every later expectation depends on this call caching the second [A].
  ASSERT_EQ(iniGetSectionName(d.get(), 2, &name), 1);
  iniGetString(d.get(), "a", "k", &v);
  EXPECT_STREQ(v, "second") << "the section named by index is tried first";
  iniSectionExists(d.get(), "Other");
  iniGetString(d.get(), "A", "k", &v);
  EXPECT_STREQ(v, "second") << "a miss leaves the cache";
  ASSERT_EQ(iniDeleteSection(d.get(), "A"), 1) << "deletes the cached one";
  iniGetString(d.get(), "A", "k", &v);
  EXPECT_STREQ(v, "first");
}

}  // namespace
