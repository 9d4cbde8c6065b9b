/*
 * Tests tStatus, a record of 164 bytes by default that holds a code, its origin (component, file,
 * line) and a stack list. Once an error (a negative code) is stored, later codes are refused. A
 * positive code is not fatal and is not replaced by another positive one, but an error replaces
 * it. Origin texts are cut to their fields, and a record too short for them keeps only the code.
 * mergeFrom copies code, origin and stack under the same first-error rule, and formatContents
 * never writes past the buffer it is given.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "hobl/quarks/status.h"

using namespace nDAZIRIRIZ_1_0::nQMHOBL000;

namespace {

TEST(StatusTest, FreshRecordIsEmptyAndFull) {
  tStatus status;
  EXPECT_EQ(status.getSize(), 164u);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_FALSE(status.isFatal());
  EXPECT_STREQ(status.getComponent(), "");
  EXPECT_STREQ(status.getFile(), "");
  EXPECT_EQ(status.getLine(), 0u);
  EXPECT_EQ(status.getStackEntry(0), 0u);
}

TEST(StatusTest, FirstErrorWins) {
  tStatus status;
  // setCode returns true only when it stored the code.
  EXPECT_TRUE(status.setCode(statusInvalidParameter, "daziririz", "lib.cpp", 12));
  EXPECT_TRUE(status.isFatal());
  EXPECT_EQ(status.getCode(), -52005);
  EXPECT_STREQ(status.getComponent(), "daziririz");
  EXPECT_STREQ(status.getFile(), "lib.cpp");
  EXPECT_EQ(status.getLine(), 12u);

  EXPECT_FALSE(status.setCode(statusNoResources, "other", "other.cpp", 99));
  EXPECT_FALSE(status.setCode(7, "other", "other.cpp", 99));
  // Even code 0 cannot clear a stored error.
  EXPECT_FALSE(status.setCode(0, "other", "other.cpp", 99));
  EXPECT_EQ(status.getCode(), -52005);
  EXPECT_STREQ(status.getFile(), "lib.cpp");
  EXPECT_EQ(status.getLine(), 12u);
}

TEST(StatusTest, ErrorReplacesWarningButWarningDoesNot) {
  tStatus status;
  EXPECT_TRUE(status.setCode(7, "warn", "a.cpp", 1));
  EXPECT_FALSE(status.setCode(8, "warn2", "b.cpp", 2));
  EXPECT_FALSE(status.isFatal());
  EXPECT_TRUE(status.setCode(statusOutOfMemory, "daziririz", "c.cpp", 3));
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_STREQ(status.getComponent(), "daziririz");
  EXPECT_STREQ(status.getFile(), "c.cpp");
  EXPECT_EQ(status.getLine(), 3u);
}

TEST(StatusTest, OriginTextsAreCutToTheirFields) {
  tStatus status;
  const std::string head(49, 'h');
  const std::string middle(22, 'm');
  const std::string tail(49, 't');
  const std::string longName = head + middle + tail;  // 120 characters
  // "componentTooLong" is cut to its first 9 characters. The 120-character file keeps its first 49
  // and last 49 characters joined by "..", which makes 100 characters.
  ASSERT_TRUE(status.setCode(-1, "componentTooLong", longName.c_str(), 5));
  EXPECT_STREQ(status.getComponent(), "component");
  EXPECT_EQ(std::string(status.getFile()), head + ".." + tail);

  tStatus exact;
  const std::string hundred(100, 'x');
  // A file of exactly 100 characters is kept whole, and a null component is stored as "".
  exact.setCode(-1, nullptr, hundred.c_str(), 5);
  EXPECT_EQ(std::string(exact.getFile()), hundred);
  EXPECT_STREQ(exact.getComponent(), "");
}

TEST(StatusTest, ShortRecordKeepsOnlyTheCode) {
  // A record of 100 bytes has no room for the origin fields, so only the code is stored and
  // printed.
  tStatus status(100);
  EXPECT_TRUE(status.setCode(-3, "daziririz", "file.cpp", 4));
  EXPECT_EQ(status.getCode(), -3);
  EXPECT_STREQ(status.getComponent(), "");
  EXPECT_STREQ(status.getFile(), "");
  EXPECT_EQ(status.getLine(), 0u);

  char buffer[256];
  const int length = status.formatContents(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "\ntStatus contents:\n\tcode = -3\n");
  // The returned length excludes the terminating NUL.
  EXPECT_EQ(length, static_cast<int>(std::strlen(buffer)));
}

TEST(StatusTest, SetCodeEmptiesTheStackList) {
  tStatus status;
  const uint32_t entries[] = {0x1234, 0x5678};
  status.setStack(entries, 2);
  // Storing a code empties any stack list set before it.
  status.setCode(-1, "c", "f", 1);
  EXPECT_EQ(status.getStackEntry(0), 0u);
}

TEST(StatusTest, MergeTakesCodeOriginAndStack) {
  tStatus source;
  source.setCode(statusTimedOut, "daziririz", "sem.cpp", 77);
  const uint32_t entries[] = {0xA, 0xB, 0, 0xC};
  // Copying into the target stops after the first 0 entry, so 0xC is not taken.
  source.setStack(entries, 4);

  tStatus target;
  target.mergeFrom(source);
  EXPECT_EQ(target.getCode(), -52007);
  EXPECT_STREQ(target.getComponent(), "daziririz");
  EXPECT_STREQ(target.getFile(), "sem.cpp");
  EXPECT_EQ(target.getLine(), 77u);
  EXPECT_EQ(target.getStackEntry(0), 0xAu);
  EXPECT_EQ(target.getStackEntry(1), 0xBu);
  EXPECT_EQ(target.getStackEntry(2), 0u);
  EXPECT_EQ(target.getStackEntry(3), 0u);  // copying stops after the first 0

  // An earlier error is kept, stack and all.
  tStatus later;
  later.setCode(statusNoResources, "x", "y", 1);
  // The target's error was stored first, so the merge changes nothing.
  target.mergeFrom(later);
  EXPECT_EQ(target.getCode(), -52007);
  EXPECT_EQ(target.getStackEntry(0), 0xAu);
}

TEST(StatusTest, MergeFromShortRecordGivesEmptyOrigin) {
  // An 8-byte record stores no origin, so the merge brings an empty one.
  tStatus source(8);
  source.setCode(-9, "ignored", "ignored", 3);
  tStatus target;
  target.mergeFrom(source);
  EXPECT_EQ(target.getCode(), -9);
  EXPECT_STREQ(target.getComponent(), "");
  EXPECT_STREQ(target.getFile(), "");
  EXPECT_EQ(target.getLine(), 0u);
}

TEST(StatusTest, FormatContentsOfSuccessIsOnlyTheCodeLine) {
  tStatus status;
  char buffer[128];
  // The 29 characters are the newline, "tStatus contents:" (17), the newline, a tab, "code = 0"
  // (8) and the final newline.
  EXPECT_EQ(status.formatContents(buffer, sizeof buffer), 29);
  EXPECT_STREQ(buffer, "\ntStatus contents:\n\tcode = 0\n");
}

TEST(StatusTest, FormatContentsOfAnError) {
  tStatus status;
  status.setCode(-52005, "daziririz", "tLibrary.cpp", 31);
  const uint32_t entries[] = {0x10, 0};
  // Both entries are printed, the trailing 0 included, each as 0x and eight hex digits.
  status.setStack(entries, 2);
  char buffer[512];
  const int length = status.formatContents(buffer, sizeof buffer);
  const std::string expected =
      "\ntStatus contents:\n\tcode = -52005\n\tcomponent name = daziririz\n"
      "\tfile name: tLibrary.cpp\n\tline number = 31\n\tstack trace:\n"
      "\t\t0x00000010\n\t\t0x00000000\n";
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(length, static_cast<int>(expected.size()));
}

TEST(StatusTest, FormatContentsPrintsAtMostTenStackLines) {
  tStatus status;
  status.setCode(-1, "c", "f", 1);
  const uint32_t entries[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  status.setStack(entries, 10);
  char buffer[512];
  ASSERT_GT(status.formatContents(buffer, sizeof buffer), 0);
  const std::string text(buffer);
  // Entry 10 appears in lower-case hex, as 0x0000000a.
  EXPECT_NE(text.find("\t\t0x0000000a\n"), std::string::npos);
  size_t lines = 0;
  for (size_t at = text.find("\t\t0x"); at != std::string::npos; at = text.find("\t\t0x", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 10u);
}

TEST(StatusTest, FormatContentsNeverWritesPastTheBuffer) {
  tStatus status;
  // The 120-character file name is cut to its field before the text is formatted.
  status.setCode(-52005, "daziririz", std::string(120, 'f').c_str(), 31);
  char full[512];
  const int needed = status.formatContents(full, sizeof full);
  ASSERT_GT(needed, 0);

  // Every buffer size up to the exact fit: -1 below it, never a byte past the given size.
  for (int size = 0; size <= needed + 1; ++size) {
    char buffer[600];
    std::memset(buffer, '#', sizeof buffer);
    const int result = status.formatContents(buffer, size);
    // A size equal to needed leaves no room for the NUL, so it still fails with -1.
    if (size > needed) {
      EXPECT_EQ(result, needed) << "size " << size;
    } else {
      EXPECT_EQ(result, -1) << "size " << size;
    }
    // Bytes at and after the given size must still hold the fill, which the -1 cases must honour
    // too.
    for (size_t i = static_cast<size_t>(size); i < sizeof buffer; ++i) {
      ASSERT_EQ(buffer[i], '#') << "size " << size << " wrote byte " << i;
    }
  }
  EXPECT_EQ(status.formatContents(nullptr, 100), -1);
}

TEST(StatusTest, HeapRecordsStartEmpty) {
  // Heap records have the default size and start empty. Freeing a null record is accepted.
  tStatus* record = tStatus::allocateHeapRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->getSize(), 164u);
  EXPECT_EQ(record->getCode(), 0);
  tStatus::freeHeapRecord(record);
  tStatus::freeHeapRecord(nullptr);
}

}  // namespace
