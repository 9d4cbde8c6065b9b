// Loading and parsing: line ends, byte-order marks, line forms, read flags, repeated names,
// continuation keys, name comparison and hostile input.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstring>
#include <random>
#include <string>

#include "ini/tests/test_util.h"

using namespace initest;

namespace {

struct LineEndCase {
  const char* name;
  std::string bytes;
};

TEST(IniParse, EveryLineEndGivesTheSameLinesAndNumbers) {
  // The NUL case is built with an explicit length of 12 because the literal holds embedded NUL
  // bytes that a plain C string would stop at.
  const LineEndCase cases[] = {
      {"LF", "[S]\na=1\n\nb=2\n"},
      {"CR LF", "[S]\r\na=1\r\n\r\nb=2\r\n"},
      {"CR", "[S]\ra=1\r\rb=2\r"},
      {"LF CR", "[S]\n\ra=1\n\r\n\rb=2\n\r"},
      {"NUL", std::string("[S]\0a=1\0\0b=2", 12)},
      {"no final terminator", "[S]\na=1\n\nb=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d = loaded(c.bytes);
    EXPECT_EQ(iniGetSectionLine(d.get(), "S"), 1);
    EXPECT_EQ(iniGetKeyLine(d.get(), "S", "a"), 2);
    EXPECT_EQ(iniGetKeyLine(d.get(), "S", "b"), 4);
    // With the default read flags a blank line is reported as unrecognized, so 3 here also shows
    // that no extra empty line appeared inside a two-byte terminator.
    EXPECT_EQ(iniGetFirstUnrecognizedLine(d.get()), 3);  // the blank line
  }
}

TEST(IniParse, LineNumberingEdges) {
  struct Case {
    const char* name;
    std::string bytes;
    int keyLine;
  } cases[] = {
      {"CR LF CR LF is one blank line", "[S]\r\n\r\nk=1", 3},
      {"leading line end is an empty line 1", "\n[S]\nk=1", 3},
      {"CR CR is two line ends", "[S]\r\rk=1", 3},
      {"LF LF is two line ends", "[S]\n\nk=1", 3},
      {"CR LF LF", "[S]\r\n\nk=1", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d = loaded(c.bytes);
    EXPECT_EQ(iniGetKeyLine(d.get(), "S", "k"), c.keyLine);
  }
}

// Key i sits on line i + 3, after the padded comment line and the header.
TEST(IniParse, TwoByteLineEndsWhereverTheReadsSplitTheData) {
  // The loader reads the data in blocks, so a line end can be cut between two reads. The same
  // lines of equal length, shifted by 0 to length - 1 bytes, put a line end across every
  // possible split point.
  const char* const ends[] = {"\r\n", "\n\r"};
  for (const char* end : ends) {
    for (int shift = 0; shift < 18; ++shift) {
      SCOPED_TRACE(testing::Message()
                   << (end[0] == '\r' ? "CR LF" : "LF CR") << ", shift " << shift);
      // The first line is ';' plus shift x's plus the two-byte end, so each increase of shift
      // moves every later line end one byte further; 18 shifts over 18-byte lines cover every
      // offset.
      std::string text = ";" + std::string(static_cast<size_t>(shift), 'x') + end + "[S]" + end;
      for (int i = 0; i < 2000; ++i) {
        char line[32];
        snprintf(line, sizeof line, "k%04d=v%09d%s", i, i, end);  // 18 bytes
        text += line;
      }
      Doc d = loaded(text);
      int wrong = 0;
      // At most five mismatches are reported per case, which keeps a systematic failure from
      // printing 2000 messages.
      for (int i = 0; i < 2000 && wrong < 5; ++i) {
        char key[8], value[16];
        snprintf(key, sizeof key, "k%04d", i);
        snprintf(value, sizeof value, "v%09d", i);
        const char* got = nullptr;
        if (iniGetString(d.get(), "S", key, &got) != 1 || std::string(got) != value ||
            iniGetKeyLine(d.get(), "S", key) != i + 3) {
          ADD_FAILURE() << key << " reads " << (got ? got : "(missing)") << " at line "
                        << iniGetKeyLine(d.get(), "S", key);
          ++wrong;
        }
      }
      EXPECT_EQ(iniGetKeyCount(d.get(), "S"), 2000);
      // A two-byte end taken as two ends would leave an empty line, which would show up here as a
      // line number instead of -1.
      EXPECT_EQ(iniGetFirstUnrecognizedLine(d.get()), -1) << "an empty line appeared";
    }
  }
}

// The lengths sit on and around 256, 512 and 4096 so that a line ends just before, on or after
// those sizes.
TEST(IniParse, LongLinesAreReadWholeAtEveryBufferBoundary) {
  for (size_t length :
       {254u, 255u, 256u, 257u, 510u, 511u, 512u, 2084u, 4092u, 4093u, 4096u, 4097u, 10000u}) {
    for (bool terminated : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << (terminated ? " terminated" : ""));
      // The value is two shorter than length, so "k=" plus the value is exactly length characters;
      // for 256 that is 254 v's.
      std::string value(length - 2, 'v');
      std::string text = "[S]\nk=" + value + (terminated ? "\nz=1\n" : "");
      Doc d = loaded(text);
      const char* got = nullptr;
      ASSERT_EQ(iniGetString(d.get(), "S", "k", &got), 1);
      EXPECT_EQ(std::string(got), value);
      if (terminated) {
        EXPECT_EQ(iniGetKeyLine(d.get(), "S", "z"), 3);
      }
    }
  }
  // A first line of exactly 255 characters and a second line stay two lines.
  std::string first = ";" + std::string(254, 'c');
  Doc d = loaded(first + "\n[S]\nk=1\n");
  EXPECT_EQ(iniGetSectionLine(d.get(), "S"), 2);
}

TEST(IniParse, ByteOrderMarks) {
  struct Case {
    const char* name;
    std::string bytes;
    int result;
  } cases[] = {
      {"UTF-8 mark skipped", "\xEF\xBB\xBF[S]\nk=1\n", 0},
      {"UTF-16 LE", std::string("\xFF\xFE[\0S\0]\0", 8), -3},
      {"UTF-16 BE", std::string("\xFE\xFF\0[\0S\0]", 8), -3},
      {"UTF-32 LE", std::string("\xFF\xFE\0\0[\0\0\0", 8), -3},
      {"UTF-32 BE", std::string("\0\0\xFE\xFF\0\0\0[", 8), -3},
      {"one byte", "x", 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A section made before the load shows whether the load replaced the document or left it
    // alone.
    Doc d = makeDoc();
    iniSetInt32(d.get(), "Before", "k", 1);
    EXPECT_EQ(loadBytes(d.get(), c.bytes), c.result);
    // Refused marks (-3 here) keep the old content; accepted input, even one byte or nothing at
    // all, replaces it, so Before disappears.
    if (c.result < 0) {
      EXPECT_EQ(iniSectionExists(d.get(), "Before"), 1) << "a refused load keeps the document";
    } else {
      EXPECT_EQ(iniSectionExists(d.get(), "Before"), 0);
    }
  }
  Doc d = loaded("\xEF\xBB\xBF[S]\nk=1\n");
  EXPECT_EQ(iniGetSectionLine(d.get(), "S"), 1);
}

// One line after "[S]": what it becomes. An empty `key` means the line is not a key line.
struct FormCase {
  const char* line;
  // Read flags for this load.
  uint32_t flags;
  const char* section;  // expected name of the last section
  const char* key;      // expected first key, or "" when none
  const char* written;  // expected key line as written back (shows the quote), or ""
  bool unrecognised;
};

// A header that is empty, blank or unclosed leaves the key in S and is unrecognized. "#key" is a
// key name, not a comment. Only the first '=' separates. An empty value needs
// INI_READ_EMPTY_VALUES, and ':' is a separator only with INI_READ_RELAXED.
TEST(IniParse, HeaderAndKeyForms) {
  // Every case uses double-quote stripping, so the cases without it (flags 0) show the difference.
  const uint32_t dq = INI_READ_STRIP_DOUBLE_QUOTES;
  const FormCase cases[] = {
      {"[ Motor ]", dq, "Motor", "", "", false},
      {"[Motor] ; note", dq, "Motor", "", "", false},
      {"[]", dq, "S", "", "", true},
      {"[  ]", dq, "S", "", "", true},
      {"[Motor", dq, "S", "", "", true},
      {"key = value ; note", dq, "S", "key", "key = value ; note", false},
      {"#key=1", dq, "S", "#key", "#key = 1", false},
      {"  key   =   two words   ", dq, "S", "key", "key = two words", false},
      {"k=a=b", dq, "S", "k", "k = a=b", false},
      {"key =", dq, "S", "", "", true},
      {"key =", dq | INI_READ_EMPTY_VALUES, "S", "key", "key = ", false},
      {"= value", dq, "S", "", "", true},
      {"k=\"\"", dq, "S", "k", "k = \"\"", false},
      {"k=\" a b \"", dq, "S", "k", "k = \" a b \"", false},
      {"k=\"", dq, "S", "k", "k = \"", false},
      {"k=\"a\"", 0, "S", "k", "k = \"a\"", false},
      {"k='a'", dq, "S", "k", "k = 'a'", false},
      {"k='a'", dq | INI_READ_STRIP_SINGLE_QUOTES, "S", "k", "k = 'a'", false},
      {"k=\"a'", dq | INI_READ_STRIP_SINGLE_QUOTES, "S", "k", "k = \"a'", false},
      {"a:b", dq, "S", "", "", true},
      {"a:b", dq | INI_READ_RELAXED, "S", "a", "a = b", false},
      {"a:=b", dq | INI_READ_RELAXED, "S", "a", "a = b", false},
      {"a=b:c", dq | INI_READ_RELAXED, "S", "a", "a = b:c", false},
      {"  ; comment", dq, "S", "", "", false},
      {"plain words", dq, "S", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Doc d = loaded(std::string("[S]\n") + c.line + "\n", c.flags);
    const char* name = nullptr;
    // Section indices count from 1, so passing the section count asks for the last section; for "[
    // Motor ]" that is Motor with its blanks trimmed.
    ASSERT_EQ(iniGetSectionName(d.get(), iniGetSectionCount(d.get()), &name), 1);
    EXPECT_STREQ(name, c.section);
    // -1 means no line was unrecognized.
    EXPECT_EQ(iniGetFirstUnrecognizedLine(d.get()), c.unrecognised ? 2 : -1);
    const char* key = nullptr;
    int hasKey = iniGetKeyName(d.get(), "S", 1, &key);
    EXPECT_EQ(hasKey, *c.key ? 1 : 0);
    if (hasKey == 1) {
      EXPECT_STREQ(key, c.key);
      auto lines = writtenLines(d.get());
      ASSERT_GE(lines.size(), 2u);
      // lines[0] is the "[S]" header, so lines[1] is how the single key line is written back.
      EXPECT_EQ(lines[1], c.written);
    }
  }
}

// With both strip flags the outer quotes go but the blanks inside them stay, so " x " keeps its
// spaces.
TEST(IniParse, QuoteStrippingLeavesTheInnerText) {
  Doc d = loaded("[S]\nd=\" x \"\ns='y'\n",
                 INI_READ_STRIP_DOUBLE_QUOTES | INI_READ_STRIP_SINGLE_QUOTES);
  const char* v = nullptr;
  iniGetString(d.get(), "S", "d", &v);
  EXPECT_STREQ(v, " x ");
  iniGetString(d.get(), "S", "s", &v);
  EXPECT_STREQ(v, "y");
}

// In strict mode a key before any header is dropped silently: it neither makes a section nor
// counts as unrecognized.
TEST(IniParse, KeysBeforeTheFirstHeader) {
  Doc strict = loaded("k=1\n[S]\nj=2\n");
  EXPECT_EQ(iniGetSectionCount(strict.get()), 1);
  EXPECT_EQ(iniGetFirstUnrecognizedLine(strict.get()), -1);

  Doc relaxed = loaded(";c\nk=1\n[S]\nj=2\n", INI_READ_RELAXED | INI_READ_KEEP_COMMENTS);
  ASSERT_EQ(iniGetSectionCount(relaxed.get()), 2);
  const char* name = nullptr;
  iniGetSectionName(relaxed.get(), 1, &name);
  EXPECT_STREQ(name, "(null)");
  EXPECT_EQ(iniGetSectionLine(relaxed.get(), "(null)"), -1);
  EXPECT_EQ(iniGetKeyLine(relaxed.get(), "(null)", "k"), 2);
}

// By default a repeated header joins the earlier section: A holds both x and y, and its line
// becomes 4, the later header.
TEST(IniParse, RepeatedNames) {
  const std::string text = "[A]\nx=1\n[B]\n[A]\ny=2\n";
  Doc unique = loaded(text);
  EXPECT_EQ(iniGetSectionCount(unique.get()), 2);
  EXPECT_EQ(iniGetKeyCount(unique.get(), "A"), 2);
  EXPECT_EQ(iniGetSectionLine(unique.get(), "A"), 4);

  Doc repeated = makeDoc();
  // With unique names off the repeated header makes a third section, and lookups stop at the first
  // A, which lacks y.
  iniSetUniqueNames(repeated.get(), 0);
  loadBytes(repeated.get(), text);
  EXPECT_EQ(iniGetSectionCount(repeated.get()), 3);
  EXPECT_EQ(iniGetSectionLine(repeated.get(), "A"), 1);
  EXPECT_EQ(iniKeyExists(repeated.get(), "A", "y"), 0) << "lookups find the first A";

  // A repeated key keeps a single entry holding the last value; the last line read is still 3.
  Doc replaced = loaded("[S]\nx=1\nx=2\n");
  EXPECT_EQ(iniGetKeyCount(replaced.get(), "S"), 1);
  int32_t v = 0;
  EXPECT_EQ(iniGetInt32(replaced.get(), "S", "x", &v), 1);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(iniGetLastLine(replaced.get()), 3);

  // A replaced value gets the quote rules again: quoted, then plain.
  Doc requoted = loaded("[S]\nx=\"a\"\nx=b\n");
  EXPECT_EQ(writtenLines(requoted.get())[1], "x = b");
}

// A key ending in " Line" plus digits is a continuation piece. Number 1 starts a run and later
// numbers append to it whatever their base name. A key without such a run stays an ordinary key.
TEST(IniParse, ContinuationKeysAreJoined) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::pair<std::string, std::string>> entries;
  } cases[] = {
      {"three pieces",
       "Text Line0001=ab\nText Line0002=cd\nText Line0003=ef\n",
       {{"Text", "abcdef"}}},
      {"lone first", "Text Line0001=ab\n", {{"Text", "ab"}}},
      {"lone second stays", "Text Line0002=ab\n", {{"Text Line0002", "ab"}}},
      {"base names not compared", "A Line0001=x\nB Line0002=y\n", {{"A", "xy"}}},
      {"a new number 1 starts a run", "A Line1=x\nA Line1=y\n", {{"A", "x"}, {"A", "y"}}},
      {"an ordinary key ends the run",
       "A Line1=x\nk=1\nA Line2=y\n",
       {{"A", "x"}, {"k", "1"}, {"A Line2", "y"}}},
      {"first occurrence counts", "A Line B Line1=x\n", {{"A Line B Line1", "x"}}},
      {"digits must reach the end", "A Line1x=x\n", {{"A Line1x", "x"}}},
      {"no digits", "A Line=x\n", {{"A Line", "x"}}},
      {"number beyond 32 bits is ordinary",
       "A Line1=x\nA Line99999999999=y\n",
       {{"A", "x"}, {"A Line99999999999", "y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d = makeDoc();
    // Unique names are off so that two runs with the same base name stay two entries and the
    // counts match the table exactly.
    iniSetUniqueNames(d.get(), 0);
    loadBytes(d.get(), std::string("[S]\n") + c.body);
    ASSERT_EQ(iniGetKeyCount(d.get(), "S"), static_cast<int>(c.entries.size()));
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const char* key = nullptr;
      const char* value = nullptr;
      // Key and value indices count from 1.
      iniGetKeyName(d.get(), "S", static_cast<int>(i + 1), &key);
      iniGetValueAt(d.get(), "S", static_cast<int>(i + 1), &value);
      EXPECT_EQ(key, c.entries[i].first);
      EXPECT_EQ(value, c.entries[i].second);
    }
  }
  // The joined key is found by its base name and keeps the first piece's line.
  Doc d = loaded("[S]\nLong Line0001=a\nLong Line0002=b\n");
  // The joined key is found by its base name in any case and reports the line of its first piece.
  EXPECT_EQ(iniGetKeyLine(d.get(), "S", "long"), 2);
  // Base names of any length.
  std::string base(1000, 'b');
  Doc big = loaded("[S]\n" + base + " Line0001=x\n" + base + " Line0002=y\n");
  const char* v = nullptr;
  EXPECT_EQ(iniGetString(big.get(), "S", base.c_str(), &v), 1);
  EXPECT_STREQ(v, "xy");
}

// By default names compare without regard to case, and blanks or tabs around a queried name are
// ignored; blanks inside a name must match.
TEST(IniParse, NameComparison) {
  Doc d = loaded("[Global]\nKey Name=1\n");
  for (const char* name : {"Global", "global", "GLOBAL", "  Global\t"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(iniSectionExists(d.get(), name), 1);
    EXPECT_EQ(iniKeyExists(d.get(), name, " key name "), 1);
  }
  EXPECT_EQ(iniKeyExists(d.get(), "Global", "Key  Name"), 0) << "inner blanks must match";
  // The setter returns the previous setting, here 0 for the default case-insensitive mode.
  EXPECT_EQ(iniSetCaseSensitive(d.get(), 1), 0);
  EXPECT_EQ(iniSectionExists(d.get(), "Global"), 1);
  EXPECT_EQ(iniSectionExists(d.get(), "global"), 0);
  // In case-sensitive mode a leading blank is no longer ignored either.
  EXPECT_EQ(iniSectionExists(d.get(), " Global"), 0);
  EXPECT_EQ(iniKeyExists(d.get(), "Global", "key name"), 0);
  EXPECT_EQ(iniKeyExists(d.get(), "Global", "Key Name"), 1);
}

// A source that cannot hand over a whole line sets lineComplete only on its last piece. It reports
// the end of input with an empty buffer, and a negative return is a failure.
TEST(IniParse, CustomLineSource) {
  struct Lines {
    std::vector<std::string> lines;
    size_t next = 0;
    // Index of the line at which the source fails; -1 never fails.
    int failAt = -1;
  };
  // Hands out whole lines, filling the buffer when a line is longer than it.
  auto source = [](void* s, char* buffer, int maxChars, int* endOfInput, int* lineComplete,
                   int* lineNumber) -> int {
    auto& src = *static_cast<Lines*>(s);
    *endOfInput = *lineComplete = 0;
    // The failure comes before the line at failAt is handed out.
    if (static_cast<int>(src.next) == src.failAt)
      return -77;
    if (src.next == src.lines.size()) {
      *endOfInput = 1;
      buffer[0] = '\0';
      *lineNumber = static_cast<int>(src.next);
      return 0;
    }
    std::string& line = src.lines[src.next];
    // The 700-character line is longer than the buffer the parser offers, so it arrives over
    // several calls.
    size_t n = std::min(line.size(), static_cast<size_t>(maxChars));
    memcpy(buffer, line.data(), n);
    buffer[n] = '\0';
    // The delivered part is removed so that the next call carries on where this one stopped.
    line.erase(0, n);
    if (line.empty()) {
      *lineComplete = 1;
      ++src.next;
    }
    *lineNumber = static_cast<int>(src.next);
    return 0;
  };
  Lines lines{{"[S]", "k=" + std::string(700, 'x'), "j=2"}};
  Doc d = makeDoc();
  EXPECT_EQ(iniParse(d.get(), source, &lines), 0);
  const char* v = nullptr;
  ASSERT_EQ(iniGetString(d.get(), "S", "k", &v), 1);
  EXPECT_EQ(strlen(v), 700u);

  // failAt 2 makes the source fail when asked for "j=2", the third line.
  Lines failing{{"[S]", "k=1", "j=2"}, 0, 2};
  // The source's own negative result is passed back unchanged.
  EXPECT_EQ(iniParse(d.get(), source, &failing), -77);
  EXPECT_EQ(iniKeyExists(d.get(), "S", "k"), 1) << "what was read before the failure stays";
  // j existed after the first parse of d, so its absence shows that a new parse starts from an
  // empty document.
  EXPECT_EQ(iniKeyExists(d.get(), "S", "j"), 0);
}

TEST(IniParse, HostileInputNeverCrashes) {
  // A fixed seed gives the same input on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::string garbage(200000, '\0');
  for (auto& c : garbage)
    c = static_cast<char>(random() & 0xFF);
  Doc d = loaded(garbage, 0x1F);
  EXPECT_EQ(loadBytes(d.get(), garbage), 0);
  // Structure-heavy noise: brackets, separators, quotes, NULs and line ends.
  const char alphabet[] = "[]=:;\"' \t\r\n\\x0a";
  std::string noisy(100000, ' ');
  for (auto& c : noisy)
    c = alphabet[random() % (sizeof alphabet)];
  EXPECT_EQ(loadBytes(d.get(), noisy), 0);
  std::vector<std::string> sink;
  // Whatever the parser built from the noise must still be writable.
  EXPECT_GE(iniWrite(d.get(), collect, &sink), 0);
  // A line of several megabytes.
  std::string huge = "[S]\nk=" + std::string(3 << 20, 'm') + "\n";
  EXPECT_EQ(loadBytes(d.get(), huge), 0);
  const char* v = nullptr;
  ASSERT_EQ(iniGetString(d.get(), "S", "k", &v), 1);
  EXPECT_EQ(strlen(v), static_cast<size_t>(3 << 20));
}

// A missing, empty or null path and a null stream give -22. Before any file has loaded,
// iniHasFileChanged has no file to check and gives -4.
TEST(IniParse, LoadFileResults) {
  ScratchDir dir;
  Doc d = makeDoc();
  EXPECT_EQ(iniLoadFile(d.get(), dir.file("missing.ini").c_str()), -22);
  EXPECT_EQ(iniLoadFile(d.get(), ""), -22);
  EXPECT_EQ(iniLoadFile(d.get(), nullptr), -22);
  EXPECT_EQ(iniLoadStream(d.get(), nullptr), -22);
  EXPECT_EQ(iniHasFileChanged(d.get()), -4);

  iniSetInt32(d.get(), "Kept", "k", 1);
  // Loading a directory fails and keeps the current document.
  EXPECT_EQ(iniLoadFile(d.get(), dir.path().c_str()), -5002) << "a directory";
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], "[P]\nk=1\n", 8), 8);
  close(pipeEnds[1]);
  FILE* pipeStream = fdopen(pipeEnds[0], "rb");
  // A pipe cannot seek back, and that stream is refused with -1.
  EXPECT_EQ(iniLoadStream(d.get(), pipeStream), -1) << "a stream that cannot seek back";
  fclose(pipeStream);
  EXPECT_EQ(iniSectionExists(d.get(), "Kept"), 1);
  EXPECT_EQ(iniHasFileChanged(d.get()), -4) << "a failed load records no file name";

  std::string path = dir.file("a.ini");
  writeFile(path, "[S]\nk=1\n");
  EXPECT_EQ(iniLoadFile(d.get(), path.c_str()), 0);
  EXPECT_EQ(iniHasFileChanged(d.get()), 0);
  // Setting both times to a different fixed value makes the recorded state of the file stale.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  EXPECT_EQ(iniHasFileChanged(d.get()), 1);
  unlink(path.c_str());
  // Once the file is deleted, the check fails with -22 instead of reporting a change.
  EXPECT_EQ(iniHasFileChanged(d.get()), -22);

  // Paths far beyond 256 bytes are used whole.
  std::string deep = dir.path();
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(60, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  std::string longPath = deep + "/long.ini";
  writeFile(longPath, "[L]\nk=2\n");
  EXPECT_EQ(iniLoadFile(d.get(), longPath.c_str()), 0);
  EXPECT_EQ(iniHasFileChanged(d.get()), 0);
  EXPECT_EQ(iniSectionExists(d.get(), "L"), 1);

  if (geteuid() != 0) {  // the super-user reads files whatever their mode says
    writeFile(path, "[S]\n");
    chmod(path.c_str(), 0);
    EXPECT_EQ(iniLoadFile(d.get(), path.c_str()), -5001);
  }
}

// The option setters return the previous value: unique names were 1 and then 0, case sensitivity 0
// and then 1.
TEST(IniParse, OptionSetters) {
  // Creating with the argument 1 is expected to fail and return null.
  EXPECT_EQ(iniCreate(1), nullptr);
  Doc d = makeDoc();
  EXPECT_EQ(iniSetUniqueNames(d.get(), 0), 1);
  EXPECT_EQ(iniSetUniqueNames(d.get(), 5), 0);
  EXPECT_EQ(iniSetCaseSensitive(d.get(), 1), 0);
  EXPECT_EQ(iniSetCaseSensitive(d.get(), 0), 1);
  EXPECT_EQ(iniSetReadFlags(d.get(), 0x1F), 1);
  // A document that has read nothing reports -1 for both line queries.
  EXPECT_EQ(iniGetLastLine(d.get()), -1);
  EXPECT_EQ(iniGetFirstUnrecognizedLine(d.get()), -1);
  EXPECT_EQ(iniSetWriteOptions(d.get(), 30, ',', 0), 1);
  // A split character of 128 or -1 is refused with -5021.
  EXPECT_EQ(iniSetWriteOptions(d.get(), 40, 128, INI_WRITE_BOM), -5021);
  EXPECT_EQ(iniSetWriteOptions(d.get(), 40, -1, INI_WRITE_BOM), -5021);
  // Nothing changed by the refused call: width 30 still splits, no mark is written.
  iniSetValue(d.get(), "S", "k", std::string(40, 'x').c_str(), 0);
  auto lines = writtenLines(d.get());
  EXPECT_EQ(lines[1], "k Line0001=" + std::string(17, 'x'));
  // Destroying a null document is expected to do nothing.
  iniDestroy(nullptr);
}

}  // namespace
