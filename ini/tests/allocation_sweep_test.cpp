// Allocation-failure sweep over the library's load, set, save and structure operations: the
// N-th allocation fails, for N = 0, 1, ... until the operation gets through. Each failed run
// answers -12 and leaves the document (and, for saves, the target file) either as it was or
// completely changed, still usable; the sanitizer build checks that nothing leaks.
#include <gtest/gtest.h>

#include <functional>

#include "com/tests/failing_allocator.h"
#include "ini/tests/test_util.h"

namespace initest {
namespace {

using comtest::FailAllocation;

const std::string kText =
    "; head comment\n"
    "[Global]\nSecondsBetweenUpdates=0\nName=\"quoted value\"\n"
    "[Device]\nLong Line0001=first half \nLong Line0002=second half\nEscaped=a\\tb\n"
    "[Other]\nx=1\n";

// The document as the writer renders it.
std::string textOf(IniDocument* d) {
  std::string out;
  for (const auto& line : writtenLines(d)) {
    out += line + "\n";
  }
  return out;
}

Doc prepared() {
  Doc d = loaded(kText, INI_READ_STRIP_DOUBLE_QUOTES | INI_READ_KEEP_COMMENTS);
  iniSetWriteOptions(d.get(), 40, ',', 0x2E | INI_WRITE_COMMENTS);
  return d;
}

struct Operation {
  const char* name;
  std::function<int(IniDocument*)> run;
  int expected;  // the result of the run that saw no failure
};

TEST(IniAllocationFailure, OperationsFailWholeOrNotAtAll) {
  ScratchDir dir;
  // Everything the operations need is made here, so their only allocations are the library's.
  const std::string longValue(300, 'v');
  const std::string target = dir.file("saved.ini");
  const Operation operations[] = {
      {"load", [](IniDocument* d) { return loadBytes(d, kText); }, 0},
      {"set new section", [](IniDocument* d) { return iniSetString(d, "Fresh", "key", "value"); },
       1},
      {"set new key", [](IniDocument* d) { return iniSetInt32(d, "Device", "Id", 7); }, 1},
      {"overwrite", [](IniDocument* d) { return iniSetString(d, "Global", "Name", "other"); }, 1},
      {"set escaped",
       [](IniDocument* d) { return iniSetEscapedString(d, "Other", "e", "tab\there\n"); }, 1},
      {"long value",
       [&](IniDocument* d) { return iniSetString(d, "Device", "Long", longValue.c_str()); }, 1},
      {"rename section", [](IniDocument* d) { return iniRenameSection(d, "Device", "Renamed"); },
       1},
      {"delete section", [](IniDocument* d) { return iniDeleteSection(d, "Global"); }, 1},
      {"delete key", [](IniDocument* d) { return iniDeleteKey(d, "Device", "Escaped"); }, 1},
      {"escaped read",
       [](IniDocument* d) {
         const char* v = nullptr;
         return iniGetEscapedString(d, "Device", "Escaped", &v);
       },
       1},
      {"dup read",
       [](IniDocument* d) {
         char* v = nullptr;
         const int r = iniGetStringDup(d, "Global", "Name", &v);
         free(v);
         return r;
       },
       1},
      {"save file", [&](IniDocument* d) { return iniSaveFile(d, target.c_str()); }, 0},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    // What the document reads as before and after an undisturbed run.
    std::string before, after;
    {
      Doc d = prepared();
      before = textOf(d.get());
      ASSERT_EQ(op.run(d.get()), op.expected);
      after = textOf(d.get());
    }
    bool done = false;
    for (int n = 0; n < 5000 && !done; ++n) {
      SCOPED_TRACE(n);
      writeFile(target, "old content\n");
      Doc d = prepared();
      int r;
      {
        FailAllocation fail(n);
        r = op.run(d.get());
        done = !fail.triggered();
      }
      if (done) {
        EXPECT_EQ(r, op.expected);
      } else {
        EXPECT_EQ(r, -12);
      }
      const std::string now = textOf(d.get());
      if (std::string(op.name) == "load") {
        // A load that runs out of memory leaves the document as it was (when it failed before
        // reading) or empty, never half-read.
        EXPECT_TRUE(done || now.empty() || now == before) << now;
      } else {
        EXPECT_TRUE(now == before || now == after) << now;
      }
      const std::string onDisk = readFile(target);
      EXPECT_TRUE(onDisk == "old content\n" || (done && onDisk == before)) << onDisk;
      EXPECT_EQ(dir.names(), std::vector<std::string>{"saved.ini"}) << "a temporary file stayed";
      // Still usable.
      EXPECT_EQ(iniSetString(d.get(), "After", "k", "v"), 1);
      const char* v = nullptr;
      EXPECT_EQ(iniGetString(d.get(), "After", "k", &v), 1);
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
    EXPECT_TRUE(done) << "never got through without a failure";
  }
}

// A document whose first written line starts with the bytes of a UTF-16 mark (a key before any
// section, read in relaxed mode) used to be saved as a file the library then refused to load.
TEST(IniRoundTrip, FirstLineLookingLikeUtf16MarkLoadsBack) {
  for (const char* mark : {"\xFF\xFE", "\xFE\xFF"}) {
    // The comment is dropped on load, so the key line comes first in the output.
    Doc d = loaded(std::string("; c\n") + mark + "key=value\n[S]\nk=v\n", INI_READ_RELAXED);
    iniSetWriteOptions(d.get(), -1, 0, 0);
    const std::string text = savedText(d.get());
    Doc again = loaded(text, INI_READ_RELAXED);
    const char* v = nullptr;
    EXPECT_EQ(iniGetString(again.get(), "(null)", (std::string(mark) + "key").c_str(), &v), 1);
    EXPECT_EQ(iniGetString(again.get(), "S", "k", &v), 1);
  }
}

}  // namespace
}  // namespace initest
