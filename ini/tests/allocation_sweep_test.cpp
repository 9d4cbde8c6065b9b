// Allocation-failure sweep over the library's load, set, save, structure and read operations: the
// N-th allocation fails, for N = 0, 1, ... until the operation gets through. Each failed run
// answers -12 and leaves the document (and, for saves, the target file) either as it was or
// completely changed, still usable; the sanitizer build checks that nothing leaks.
#include <gtest/gtest.h>

#include <cstring>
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

// Many sections, repeated keys, continuation keys and a line longer than any read buffer:
// enough text for the loader to need memory at every kind of line.
std::string largeText() {
  std::string text = kText;
  for (int s = 0; s < 150; ++s) {
    text += "; section " + std::to_string(s) + "\n[Section" + std::to_string(s) + "]\n";
    for (int k = 0; k < 6; ++k)
      text += "Key" + std::to_string(k) + " = value " + std::to_string(s * 6 + k) + "\n";
    text += "Key1 = a longer value than before " + std::to_string(s) + "\n";
    text += "Text Line0001 = first \nText Line0002 = second\n";
  }
  return text + "[Wide]\nk=" + std::string(20000, 'w') + "\n";
}

// A line source handing out the lines of a text, filling the buffer when a line is longer.
struct Lines {
  const std::string* text;
  size_t at;
  int number;
};
int nextLine(void* source, char* buffer, int maxChars, int* endOfInput, int* lineComplete,
             int* lineNumber) {
  Lines& lines = *static_cast<Lines*>(source);
  *endOfInput = *lineComplete = 0;
  const std::string& text = *lines.text;
  if (lines.at == text.size()) {
    *endOfInput = 1;
    buffer[0] = '\0';
  } else {
    size_t end = text.find('\n', lines.at);
    size_t n = end - lines.at;
    if (n > static_cast<size_t>(maxChars)) {
      n = static_cast<size_t>(maxChars);
    } else {
      *lineComplete = 1;
      ++lines.number;
    }
    memcpy(buffer, text.data() + lines.at, n);
    buffer[n] = '\0';
    lines.at += n + *lineComplete;
  }
  *lineNumber = lines.number;
  return 0;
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
  // A line longer than any read buffer, so that the loader has to make room for it.
  const std::string large = largeText();
  const std::string target = dir.file("saved.ini");
  const Operation operations[] = {
      {"create",
       [](IniDocument*) {
         IniDocument* fresh = iniCreate(0);
         const int r = fresh ? 1 : -12;
         iniDestroy(fresh);
         return r;
       },
       1},
      {"load", [](IniDocument* d) { return loadBytes(d, kText); }, 0},
      {"load a larger file", [&](IniDocument* d) { return loadBytes(d, large); }, 0},
      {"load from a line source",
       [&](IniDocument* d) {
         Lines lines{&large, 0, 0};
         return iniParse(d, nextLine, &lines);
       },
       0},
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
      if (std::string(op.name).rfind("load", 0) == 0) {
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

// Reads never throw and never leave a caller without its answer when memory runs out: the
// plain and typed reads need no memory at all, the escaped and Dup reads may answer -12. The
// section is left as loads leave it, with its continuation keys merged, once with unique names
// and once with a repeated key kept as a further item.
TEST(IniAllocationFailure, ReadsAnswerOrFailWithACode) {
  const std::string text =
      "[Device]\nName=\"quoted value\"\nLong Line0001=first half \nLong Line0002=second half\n"
      "Escaped=a\\tb\nFlag=True\nCount=-5\nMask=4000000000\nRatio=2.5\nWide=" +
      std::string(300, 'w') + "\\n\nFlag=True\n";
  // The answer goes into a fixed buffer: the test itself must not allocate while failures are
  // armed.
  using Answer = char[512];
  struct Read {
    const char* name;
    std::function<int(IniDocument*, Answer&)> run;
    std::string answer;
    int found;
    bool mayRunOut;  // needs memory of its own, so -12 is a fair answer
  };
  const auto put = [](Answer& out, const char* v) {
    snprintf(out, sizeof out, "%s", v ? v : "<null>");
  };
  const Read reads[] = {
      {"string",
       [&](IniDocument* d, Answer& out) {
         const char* v = nullptr;
         const int r = iniGetString(d, "Device", "Name", &v);
         put(out, v);
         return r;
       },
       "quoted value", 1, false},
      {"string copy",
       [&](IniDocument* d, Answer& out) {
         char buffer[8];
         const int r = iniGetStringCopy(d, "Device", "Long", buffer, sizeof buffer);
         put(out, buffer);
         return r;
       },
       "first h", 1, false},
      {"string dup",
       [&](IniDocument* d, Answer& out) {
         char* v = nullptr;
         const int r = iniGetStringDup(d, "Device", "Long", &v);
         put(out, v);
         free(v);
         return r;
       },
       "first halfsecond half", 1, true},
      {"escaped",
       [&](IniDocument* d, Answer& out) {
         const char* v = nullptr;
         const int r = iniGetEscapedString(d, "Device", "Escaped", &v);
         put(out, v);
         return r;
       },
       "a\tb", 1, true},
      {"escaped, longer than the scratch buffer",
       [&](IniDocument* d, Answer& out) {
         const char* v = nullptr;
         const int r = iniGetEscapedString(d, "Device", "Wide", &v);
         put(out, v);
         return r;
       },
       std::string(300, 'w') + "\n", 1, true},
      {"escaped copy",
       [&](IniDocument* d, Answer& out) {
         char buffer[16];
         const int r = iniGetEscapedStringCopy(d, "Device", "Escaped", buffer, sizeof buffer);
         put(out, buffer);
         return r;
       },
       "a\tb", 1, true},
      {"escaped dup",
       [&](IniDocument* d, Answer& out) {
         char* v = nullptr;
         const int r = iniGetEscapedStringDup(d, "Device", "Escaped", &v);
         put(out, v);
         free(v);
         return r;
       },
       "a\tb", 1, true},
      {"bool",
       [](IniDocument* d, Answer& out) {
         int32_t v = -1;
         const int r = iniGetBool(d, "Device", "Flag", &v);
         snprintf(out, sizeof out, "%d", static_cast<int>(v));
         return r;
       },
       "1", 1, false},
      {"int32",
       [](IniDocument* d, Answer& out) {
         int32_t v = 0;
         const int r = iniGetInt32(d, "Device", "Count", &v);
         snprintf(out, sizeof out, "%d", static_cast<int>(v));
         return r;
       },
       "-5", 1, false},
      {"uint32",
       [](IniDocument* d, Answer& out) {
         uint32_t v = 0;
         const int r = iniGetUInt32(d, "Device", "Mask", &v);
         snprintf(out, sizeof out, "%u", static_cast<unsigned>(v));
         return r;
       },
       "4000000000", 1, false},
      {"double",
       [](IniDocument* d, Answer& out) {
         double v = 0;
         const int r = iniGetDouble(d, "Device", "Ratio", &v);
         snprintf(out, sizeof out, "%g", v);
         return r;
       },
       "2.5", 1, false},
      {"missing key",
       [](IniDocument* d, Answer& out) {
         int32_t v = 42;
         const int r = iniGetInt32(d, "Device", "Nothing", &v);
         snprintf(out, sizeof out, "%d", static_cast<int>(v));
         return r;
       },
       "42", 0, false},
      {"key exists, and its line",
       [](IniDocument* d, Answer& out) {
         snprintf(out, sizeof out, "%d", iniGetKeyLine(d, "Device", "Escaped"));
         return iniKeyExists(d, "Device", "Escaped");
       },
       "5", 1, false},
  };
  for (const int unique : {1, 0}) {
    SCOPED_TRACE(unique ? "unique names" : "repeated names kept");
    for (const auto& read : reads) {
      SCOPED_TRACE(read.name);
      bool done = false;
      for (int n = 0; n < 100 && !done; ++n) {
        SCOPED_TRACE(n);
        Doc d = makeDoc();
        iniSetUniqueNames(d.get(), unique);
        ASSERT_EQ(loadBytes(d.get(), text), 0);
        Answer answer = "<nothing>";
        int r;
        {
          FailAllocation fail(n);
          r = read.run(d.get(), answer);
          done = !fail.triggered();
        }
        if (r == -12 && read.mayRunOut) {
          EXPECT_FALSE(done) << "ran out of memory without an allocation failing";
          continue;
        }
        EXPECT_EQ(r, read.found);
        EXPECT_EQ(answer, read.answer);
        if (::testing::Test::HasFailure()) {
          return;
        }
      }
      EXPECT_TRUE(done) << "never got through without a failure";
    }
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
