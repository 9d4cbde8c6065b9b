/*
 * Tests tTrace: how it builds the line prefix from its enabled fields, how it buffers text and
 * hands it to a destination in pieces, the value and hex-dump writers, scope tracing, switching
 * destinations, and thread safety. It also tests the console destination, the global trace,
 * printMessage and formatVersion. The tests show text handed over 253 characters at a time, the
 * rest flushed by endLine, and any write containing a line feed flushed at once. Prefix fields
 * follow a "[", are joined with "--", and are closed by "] ".
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hobl/quarks/library.h"
#include "hobl/quarks/text.h"
#include "hobl/quarks/thread.h"
#include "hobl/quarks/trace.h"
#include "hobl/tests/recordingDestination.h"

using namespace nDAZIRIRIZ_1_0::nQMHOBL000;
using hobltest::RecordingDestination;

namespace {

// The default prefix: fields padded with '-' to 49 characters, then "] ".
std::string paddedPrefix(const std::string& fields) {
  // Example: "[daziririz--42--N.cpp" has 21 characters, so 28 dashes bring it to 49. Fields of 49
  // characters or more get no dashes.
  return fields + std::string(fields.size() < 49 ? 49 - fields.size() : 0, '-') + "] ";
}

class TraceTest : public ::testing::Test {
 protected:
  void line(const char* text) {
    // The second and fifth arguments do not appear in the default prefix, which shows the
    // component, 42 and the file name without its directories.
    trace.beginLine("daziririz", 0, 42, "/src/hobl/N.cpp", 0, tTrace::kPlainLine);
    trace.write(text);
    trace.endLine();
  }

  RecordingDestination destination;
  tTrace trace{&destination};
};

TEST_F(TraceTest, DefaultPrefix) {
  line("hello");
  ASSERT_EQ(destination.pieces.size(), 1u);
  EXPECT_EQ(destination.pieces[0], paddedPrefix("[daziririz--42--N.cpp") + "hello\n");
}

TEST_F(TraceTest, PrefixFieldsInOrder) {
  trace.enableVersion();
  trace.enableExtra();
  trace.enableFullPath();
  trace.setPrefixWidth(0);
  // This value formats as "2.3.6f0", as VersionTest checks.
  const uint32_t version = (2u << 24) | (3u << 20) | (6u << 16) | (3u << 14);
  trace.beginLine("comp", version, -7, "/a/b.cpp", 105, tTrace::kPlainLine);
  trace.endLine();
  // Width 0: no padding; the limit allows 0 characters, so no field text and no "] ".
  EXPECT_EQ(destination.all(), "\n");

  destination.pieces.clear();
  trace.disableLimitPrefix();
  trace.beginLine("comp", version, -7, "/a/b.cpp", 105, tTrace::kPlainLine);
  trace.endLine();
  // The fields appear as component, version, the -7 (so "--" followed by "-7" reads "---7"), the
  // full path and 105. With no limit, nothing is cut.
  EXPECT_EQ(destination.all(), "[comp--2.3.6f0---7--/a/b.cpp--105] \n");
}

TEST_F(TraceTest, NoFieldsGivesBlankPadding) {
  trace.disableComponent();
  trace.disableLine();
  trace.disableFile();
  trace.setPrefixWidth(5);
  trace.beginLine("x", 0, 1, "f", 0, tTrace::kPlainLine);
  trace.endLine();
  EXPECT_EQ(destination.all(), "      \n");  // four blanks, then two for the missing "] "
}

TEST_F(TraceTest, ThreadAndTimeFields) {
  trace.disableComponent();
  trace.disableLine();
  trace.disableFile();
  trace.enableThread();
  trace.enableTime();
  trace.disableLimitPrefix();
  trace.beginLine("x", 0, 1, "f", 0, tTrace::kPlainLine);
  trace.endLine();
  char thread[40];
  // The thread field is the calling thread's handle in marked hex, followed by "--" and a time
  // value.
  unsignedToMarkedText(thread, sizeof thread, static_cast<uint64_t>(pthread_self()), 16);
  const std::string text = destination.all();
  ASSERT_EQ(text.rfind(std::string("[") + thread + "--", 0), 0u) << text;
  // Skipping "[", the thread text and "--" leaves the time, whose leading digits must read as a
  // positive number.
  const std::string time = text.substr(std::strlen(thread) + 3);
  EXPECT_GT(textToUnsigned64(time.c_str()), 0u) << text;
}

TEST_F(TraceTest, LongPrefixFieldsAreCutAtTheWidth) {
  const std::string component(300, 'c');
  trace.beginLine(component.c_str(), 0, 42, std::string(400, 'f').c_str(), 0, 0);
  trace.write("msg");
  trace.endLine();
  // The 49-character limit keeps "[" and 48 'c's, so the line number and file name are cut off
  // entirely. Then "] " follows.
  EXPECT_EQ(destination.all(), "[" + std::string(48, 'c') + "] msg\n");
}

TEST_F(TraceTest, UnlimitedPrefixIsHandedOverInPieces) {
  trace.disableLimitPrefix();
  const std::string component(300, 'c');
  trace.beginLine(component.c_str(), 0, 42, "N.cpp", 0, 0);
  trace.endLine();
  ASSERT_EQ(destination.pieces.size(), 2u);
  // The 314-character prefix ("[", 300 'c's, "--42--N.cpp", "] ") is split into 253 characters,
  // then the remaining 61 characters with the line feed.
  EXPECT_EQ(destination.pieces[0].size(), 253u);
  EXPECT_EQ(destination.all(), "[" + component + "--42--N.cpp] \n");
}

TEST_F(TraceTest, FileFieldUsesTheNameAfterTheLastSeparator) {
  // Both '/' and '\\' count as separators. A leading slash with nothing before it stays, and a
  // trailing separator leaves an empty name.
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"dir\\sub\\win.cpp", "win.cpp"}, {"/top.cpp", "/top.cpp"}, {"plain", "plain"}, {"a/b/", ""}};
  for (const auto& c : cases) {
    destination.pieces.clear();
    trace.beginLine("daziririz", 0, 1, c.path, 0, 0);
    trace.endLine();
    EXPECT_EQ(destination.all(), paddedPrefix(std::string("[daziririz--1--") + c.shown) + "\n")
        << c.path;
  }
}

TEST_F(TraceTest, LongTextIsHandedOverWhenTheBufferFills) {
  trace.beginLine("daziririz", 0, 42, "N.cpp", 0, 0);
  // Clearing here, after beginLine, removes nothing from the prefix, which is still buffered.
  // Disabling the component now does not change the prefix already built.
  destination.pieces.clear();
  trace.disableComponent();
  // The prefix (51 characters) is buffered; 600 more make 651 = 2 * 253 + 145.
  trace.write(std::string(600, 'x').c_str());
  ASSERT_EQ(destination.pieces.size(), 2u);
  EXPECT_EQ(destination.pieces[0].size(), 253u);
  EXPECT_EQ(destination.pieces[1], std::string(253, 'x'));
  trace.endLine();
  ASSERT_EQ(destination.pieces.size(), 3u);
  EXPECT_EQ(destination.pieces[2], std::string(145, 'x') + "\n");
}

TEST_F(TraceTest, SixHundredCharactersLeaveNinetyFourBuffered) {
  // With no beginLine there is no prefix. The 600 characters make two full pieces of 253 and leave
  // 94 for endLine.
  trace.write(std::string(600, 'y').c_str());
  ASSERT_EQ(destination.pieces.size(), 2u);
  EXPECT_EQ(destination.pieces[0], std::string(253, 'y'));
  EXPECT_EQ(destination.pieces[1], std::string(253, 'y'));
  trace.endLine();
  ASSERT_EQ(destination.pieces.size(), 3u);
  EXPECT_EQ(destination.pieces[2], std::string(94, 'y') + "\n");
}

TEST_F(TraceTest, LineFeedHandsOverTheWholeCall) {
  // Because the text holds a line feed, the whole call, including "cd" after it, goes out as one
  // piece.
  trace.write("ab\ncd");
  ASSERT_EQ(destination.pieces.size(), 1u);
  EXPECT_EQ(destination.pieces[0], "ab\ncd");
  trace.writeN("ef\0gh", 5);  // exactly five characters, no line feed: stays buffered
  EXPECT_EQ(destination.pieces.size(), 1u);
}

TEST_F(TraceTest, BoundedWriteHonoursTheCounter) {
  int32_t counter = 3;
  // The counter starts at 3 with a limit of 5, so only "ab" is written and the counter reaches 5.
  // Further writes add nothing.
  trace.write("abcdef", 5, &counter);
  EXPECT_EQ(counter, 5);
  trace.write("zzz", 5, &counter);
  EXPECT_EQ(counter, 5);
  trace.writeChar('\n');
  EXPECT_EQ(destination.all(), "ab\n");
}

TEST_F(TraceTest, DisabledOrSuppressedWritesAreIgnored) {
  // A disabled trace drops whole lines.
  trace.disable();
  line("hidden");
  EXPECT_TRUE(destination.pieces.empty());
  trace.enable();
  trace.beginLine("daziririz", 0, 42, "N.cpp", 0, 0);
  // suppressLine drops the rest of the current line up to endLine.
  trace.suppressLine();
  trace.write("hidden\n");
  trace.endLine();
  EXPECT_TRUE(destination.pieces.empty());
  // The next write is not suppressed, and it comes out with the prefix of the earlier beginLine.
  trace.write("shown\n");
  EXPECT_EQ(destination.all(), paddedPrefix("[daziririz--42--N.cpp") + "shown\n");
}

TEST_F(TraceTest, ValueWriters) {
  // writeWide keeps each character's low byte, so U+0141 shows as 'A' and a zero low byte shows as
  // '?'. writeUnsigned with no base uses marked hex, so 3054 is 0xBEE.
  struct Case {
    const char* name;
    void (*write)(tTrace&);
    const char* expected;
  } cases[] = {
      {"true", [](tTrace& t) { t.writeBool(true); }, "true(1)"},
      {"false", [](tTrace& t) { t.writeBool(false); }, "false(0)"},
      {"double", [](tTrace& t) { t.writeDouble(1.5); }, "1.50000000e+00"},
      {"float", [](tTrace& t) { t.writeFloat(-0.25f); }, "-2.50000000e-01"},
      {"signed32", [](tTrace& t) { t.writeSigned(int32_t{-255}, 16); }, "-0xFF"},
      {"signed64 min", [](tTrace& t) { t.writeSigned(INT64_MIN, 10); }, "-9223372036854775808"},
      {"signed base 8", [](tTrace& t) { t.writeSigned(int32_t{8}, 8); }, "8#10"},
      {"unsigned default", [](tTrace& t) { t.writeUnsigned(uint32_t{3054}); }, "0xBEE"},
      {"unsigned 10", [](tTrace& t) { t.writeUnsigned(uint32_t{42}, 10); }, "42"},
      {"unsigned 64", [](tTrace& t) { t.writeUnsigned(uint64_t{35}, 36); }, "36#Z"},
      {"wide", [](tTrace& t) { t.writeWide(L"Hi\u0141"); }, "L\"HiA\""},
      {"wide count", [](tTrace& t) { t.writeWide(L"abcdef", 3); }, "L\"abc\""},
      {"wide low byte zero", [](tTrace& t) { t.writeWide(L"a\u0100b"); }, "L\"a?b\""},
      {"wide null", [](tTrace& t) { t.writeWide(nullptr); }, "L\"\""},
  };
  for (const auto& c : cases) {
    destination.pieces.clear();
    c.write(trace);
    trace.writeChar('\n');
    EXPECT_EQ(destination.all(), std::string(c.expected) + "\n") << c.name;
  }
}

TEST_F(TraceTest, StatusWriterUsesFormatContents) {
  tStatus status;
  status.setCode(-52003, "daziririz", "x.cpp", 9);
  trace.writeStatus(status);
  char expected[1024];
  // formatContents must succeed, so the comparison is made against real text.
  ASSERT_GT(status.formatContents(expected, sizeof expected), 0);
  EXPECT_EQ(destination.all(), expected);
}

TEST_F(TraceTest, PrintfMarksCutText) {
  trace.printf("%d-%s", 7, "seven");
  trace.writeChar('\n');
  EXPECT_EQ(destination.all(), "7-seven\n");

  destination.pieces.clear();
  const std::string big(2000, 'p');
  trace.printf("%s", big.c_str());
  trace.writeChar('\n');
  // Formatted text past the limit is cut to 1023 characters and preceded by a marker saying it was
  // cut.
  EXPECT_EQ(destination.all(), "!!Formatted string exceeds kMaxTraceLine characters!!" +
                                   std::string(1023, 'p') + "\n");
}

std::string hexAddress(const void* address) {
  char text[24];
  // At least 8 uppercase hex digits with no 0x, matching the address column of hexDump.
  unsignedToText(text, sizeof text, reinterpret_cast<uintptr_t>(address), 16, 8);
  return text;
}

TEST_F(TraceTest, HexDump) {
  const unsigned char data[20] = {'A',  'B',  0x00, 0x7F, 0x10, 0x20, 0x30, 0x40, 'x',  'y',
                                  0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 'z',  0x0A, 0x0B, 0x0C};
  const std::string at0 = hexAddress(data);
  const std::string at16 = hexAddress(data + 16);
  const std::string x4 = "XXXXXXXX";
  // Each row covers 16 bytes: the address, the units in hex with missing bytes shown as X, then "
  // : " and the bytes as characters, with '.' for unprintable ones. In the words case, the second
  // 4-byte unit has only 0x10 and 0x20, giving "1020XXXX", and the character column stops after
  // the six bytes. A unit of 0 acts as 1, and a 16-byte unit is cut to the 3 bytes given.
  struct Case {
    const char* name;
    uint32_t length;
    uint32_t unit;
    std::string expected;
  } cases[] = {
      {"bytes", 20, 1,
       at0 + ": 41 42 00 7F 10 20 30 40 78 79 FF 01 02 03 04 05 : AB... 0@xy......\n" + at16 +
           ": 7A 0A 0B 0C XX XX XX XX XX XX XX XX XX XX XX XX : z...\n"},
      {"words", 6, 4, at0 + ": 7F004241 1020XXXX " + x4 + " " + x4 + " : AB... \n"},
      {"halves", 5, 2, at0 + ": 4241 7F00 10XX XXXX XXXX XXXX XXXX XXXX : AB...\n"},
      {"eight", 20, 8,
       at0 + ": 4142007F10203040 7879FF0102030405 : AB... 0@xy......\n" + at16 +
           ": 7A0A0B0CXXXXXXXX " + x4 + x4 + " : z...\n"},
      {"group cut to the length", 3, 16, at0 + ": 414200 XXXXXX XXXXXX XXXXXX XXXXXX : AB.\n"},
      {"unit zero as one", 2, 0, at0 + ": 41 42 XX XX XX XX XX XX XX XX XX XX XX XX XX XX : AB\n"},
      {"nothing", 0, 1, ""},
  };
  for (const auto& c : cases) {
    destination.pieces.clear();
    trace.hexDump(data, c.length, c.unit);
    EXPECT_EQ(destination.all(), c.expected) << c.name;
  }
  destination.pieces.clear();
  // A null pointer writes nothing, even with a nonzero length.
  trace.hexDump(nullptr, 4, 1);
  EXPECT_TRUE(destination.pieces.empty());
}

TEST_F(TraceTest, ScopeTracerIndentsAndReportsStatus) {
  tStatus status;
  // Width 0, no limit and no fields leave only the indentation and the scope text.
  trace.setPrefixWidth(0);
  trace.disableLimitPrefix();
  trace.disableComponent();
  trace.disableLine();
  trace.disableFile();
  const int object = 0;
  {
    // Entering prints the name, the object's address, the status code at entry and "{", indented
    // two spaces per depth level.
    tScopeTracer outer(trace, "c", 0, 1, "f", 0, "outer", &object, &status);
    EXPECT_EQ(trace.getDepth(), 1);
    {
      // With no name, object or status, only the braces appear.
      tScopeTracer inner(trace, "c", 0, 2, "f", 0, nullptr, nullptr, nullptr);
      EXPECT_EQ(trace.getDepth(), 2);
    }
    // Set before outer ends, so its exit line reports code -5 and repeats the name.
    status.setCode(-5, "c", "f", 3);
  }
  EXPECT_EQ(trace.getDepth(), 0);
  char address[24];
  unsignedToMarkedText(address, sizeof address, reinterpret_cast<uintptr_t>(&object), 16);
  EXPECT_EQ(destination.all(), std::string("  outer; this=") + address +
                                   "; tStatus code=0 {\n"
                                   "    {\n"
                                   "    } \n"
                                   "  } tStatus code=-5; outer\n");
}

TEST_F(TraceTest, DepthNeverDropsBelowZero) {
  // A scope-exit line at depth 0 leaves the depth at 0.
  trace.beginLine("c", 0, 1, "f", 0, tTrace::kScopeExit);
  trace.endLine();
  EXPECT_EQ(trace.getDepth(), 0);
}

TEST_F(TraceTest, SwitchDestination) {
  RecordingDestination next("next");
  // Switching to the current destination still writes the switch message to it and returns it,
  // without opening it.
  EXPECT_EQ(trace.switchDestination(&destination), &destination);
  EXPECT_EQ(destination.all(), "Switching trace destination to recorder\n");
  EXPECT_EQ(destination.openCalls, 0);
  EXPECT_EQ(trace.getDestination(), &destination);

  destination.pieces.clear();
  // The message goes to the old destination, which is then closed and returned.
  EXPECT_EQ(trace.switchDestination(&next), &destination);
  EXPECT_EQ(destination.all(), "Switching trace destination to next\n");
  EXPECT_EQ(destination.closeCalls, 1);
  EXPECT_EQ(trace.getDestination(), &next);

  RecordingDestination refusing("refusing", false);
  // The switch to refusing does not take effect: next stays current, is not closed and is
  // returned, though it did receive the message.
  EXPECT_EQ(trace.switchDestination(&refusing), &next);
  EXPECT_EQ(trace.getDestination(), &next);
  EXPECT_EQ(next.closeCalls, 0);
  EXPECT_EQ(next.all(), "Switching trace destination to refusing\n");
}

TEST_F(TraceTest, MakeThreadSafeIsCheckedNotAssumed) {
  // A result of 1 means the trace now locks each line, and a second call also returns 1.
  const int result = trace.makeThreadSafe();
  if (result == 1) {
    EXPECT_TRUE(trace.isThreadSafe());
    EXPECT_EQ(trace.makeThreadSafe(), 1);
    line("nested ok");  // the line lock is recursive
    trace.removeThreadSafety();
  } else {
    EXPECT_EQ(result, statusSyncFailure);  // a kernel without priority inheritance
  }
  // Either way the trace ends without thread safety and still writes lines.
  EXPECT_FALSE(trace.isThreadSafe());
  line("still usable");
  EXPECT_NE(destination.all().find("still usable"), std::string::npos);
}

TEST(ConsoleDestinationTest, Option) {
  tConsoleTraceDestination& console = getConsoleTraceDestination();
  char buffer[10];
  std::memset(buffer, '#', sizeof buffer);
  int32_t needed = 0;
  // Ten bytes hold 9 characters and the terminator. needed reports 20, which is the full option's
  // 19 characters plus the terminator.
  char* end = console.getOption(buffer, sizeof buffer, &needed);
  EXPECT_STREQ(buffer, " --destin");
  EXPECT_EQ(end, buffer + 9);
  EXPECT_EQ(needed, 20);

  char large[40];
  end = console.getOption(large, sizeof large, &needed);
  EXPECT_STREQ(large, " --destination hobl");
  EXPECT_EQ(end, large + 19);
  EXPECT_STREQ(console.getName(), "nQMHOBL200_printf");
  EXPECT_TRUE(console.open());
}

TEST(ConsoleDestinationTest, GlobalTraceWritesToStandardError) {
  ::testing::internal::CaptureStderr();
  tTrace& global = getGlobalTrace();
  EXPECT_EQ(global.getDestination(), &getConsoleTraceDestination());
  global.beginLine("daziririz", 0, 42, "N.cpp", 0, 0);
  global.write("to stderr");
  global.endLine();
  // writeN writes exactly the first 3 characters, with no line feed.
  getConsoleTraceDestination().writeN("abcdef", 3);
  // printMessage returns the number of characters written, 2 for "12".
  EXPECT_EQ(printMessage("%d", 12), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            paddedPrefix("[daziririz--42--N.cpp") + "to stderr\nabc12");
}

TEST(ConsoleDestinationTest, PrinterCutsLongOutput) {
  ::testing::internal::CaptureStderr();
  const std::string big(3000, 'q');
  // It returns the full length, 3000, while writing only the first 1023 characters.
  EXPECT_EQ(printMessage("%s", big.c_str()), 3000);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(1023, 'q'));
}

TEST(VersionTest, Format) {
  char buffer[32];
  // Bits 24 and up give 2, bits 20 to 23 give 3, bits 16 to 19 give 6, bits 14 and 15 set to 3
  // give 'f', and the low bits give 0. The return value is the 7 characters written.
  EXPECT_EQ(formatVersion((2u << 24) | (3u << 20) | (6u << 16) | (3u << 14), buffer, 32), 7);
  EXPECT_STREQ(buffer, "2.3.6f0");
  // Bits 14 and 15 set to 1 give 'a', and the low 14 bits, 0x3FFF, print as 16383.
  formatVersion((1u << 24) | (1u << 14) | 0x3FFF, buffer, 32);
  EXPECT_STREQ(buffer, "1.0.0a16383");
  // A 4-byte buffer is too small, which gives -1.
  EXPECT_EQ(formatVersion(0, buffer, 4), -1);
}

TEST(TraceableTest, NotStartedControllerAndLibrary) {
  RecordingDestination destination;
  tTrace trace(&destination);
  tThreadController controller;
  // A controller that never started reports that it is not running.
  controller.trace(trace);
  trace.writeChar('\n');
  char head[64];
  std::snprintf(head, sizeof head, "tThreadController (*0x%8p) ", static_cast<void*>(&controller));
  EXPECT_EQ(destination.all(), std::string(head) + "is not running.\n");

  destination.pieces.clear();
  tLibrary library;
  // A library object that has loaded nothing reports that it is not loaded.
  library.trace(trace);
  trace.writeChar('\n');
  std::snprintf(head, sizeof head, "tLibrary (*0x%8p) ", static_cast<void*>(&library));
  EXPECT_EQ(destination.all(), std::string(head) + "is not loaded.\n");
}

}  // namespace
