// Saving: the writer's line formats and splitting, byte-for-byte round trips, stream saves and
// file saves with their temporary files, modes and real failures.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "ini/tests/test_util.h"

using namespace initest;

namespace {

using Lines = std::vector<std::string>;

// By default there are blanks around '=', a value containing a blank is quoted, and a blank line
// follows each section.
TEST(IniWrite, DefaultDocumentForm) {
  Doc d = makeDoc();
  iniSetInt32(d.get(), "A", "k", 1);
  iniSetString(d.get(), "B", "s", "x y");
  EXPECT_EQ(writtenLines(d.get()), (Lines{"[A]", "k = 1", "", "[B]", "s = \"x y\"", ""}));
  // Write flags of 0 drop the blanks around '='.
  iniSetWriteOptions(d.get(), 80, 0, 0);
  EXPECT_EQ(writtenLines(d.get()), (Lines{"[A]", "k=1", "", "[B]", "s=\"x y\"", ""}));
  Doc empty = makeDoc();
  int result = -1;
  // An empty document writes no lines and still reports 0.
  EXPECT_TRUE(writtenLines(empty.get(), &result).empty());
  EXPECT_EQ(result, 0);
}

// One value written at a given width, and the key lines expected from it.
struct SplitCase {
  const char* name;
  // Maximum line length; -1 means no limit.
  int width;
  // Character after which a piece is preferably cut, or 0 for none.
  int splitChar;
  const char* key;
  std::string value;
  // Quote character passed to iniSetValue, or 0.
  int quote;
  // Expected writer result.
  int result;
  Lines lines;  // the key lines only
};

// With width 30, "Text Line0001 = " takes 16 characters and leaves 14 per piece, so the
// 30-character alpha splits into 14, 14 and 2. Two quotes take 2 more, giving pieces of 12, 12 and
// 6. "Text = " plus 23 characters is exactly 30 and stays on one line.
TEST(IniWrite, LongValuesSplitIntoContinuationLines) {
  const std::string alpha = "abcdefghijklmnopqrstuvwxyz0123";
  // The split character cuts after the last ',' that fits: "aaaa,bbbbbb," and then "cc,". Sixteen
  // d's with no comma split as 14 and 2. An 18-character key leaves 18 + 9 + 3 = 30 for the prefix
  // and no room for a value, so the result is -2.
  const SplitCase cases[] = {
      {"fits exactly",
       30,
       0,
       "Text",
       std::string(23, 'f'),
       0,
       0,
       {"Text = " + std::string(23, 'f')}},
      {"pieces of 14",
       30,
       0,
       "Text",
       alpha,
       0,
       0,
       {"Text Line0001 = abcdefghijklmn", "Text Line0002 = opqrstuvwxyz01", "Text Line0003 = 23"}},
      {"quoted pieces of 12",
       30,
       0,
       "Text",
       alpha,
       '"',
       0,
       {"Text Line0001 = \"abcdefghijkl\"", "Text Line0002 = \"mnopqrstuvwx\"",
        "Text Line0003 = \"yz0123\""}},
      {"split after commas",
       30,
       ',',
       "Text",
       "aaaa,bbbbbb,cc,dddddddddddddddd",
       0,
       0,
       {"Text Line0001 = aaaa,bbbbbb,", "Text Line0002 = cc,", "Text Line0003 = dddddddddddddd",
        "Text Line0004 = dd"}},
      {"rest fits with split char",
       30,
       ',',
       "Text",
       std::string(21, 'a') + ",bb,c",
       0,
       0,
       {"Text Line0001 = aaaaaaaaaaaaaa", "Text Line0002 = aaaaaaa,bb,c"}},
      {"no room for a piece", 30, 0, "eighteen_chars_key", alpha, 0, -2, {}},
      {"unlimited width",
       -1,
       0,
       "Text",
       std::string(500, 'u'),
       0,
       0,
       {"Text = " + std::string(500, 'u')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d = makeDoc();
    iniSetWriteOptions(d.get(), c.width, c.splitChar, INI_WRITE_SPACED_SEPARATOR);
    iniSetValue(d.get(), "S", c.key, c.value.c_str(), c.quote);
    int result = 1;
    Lines lines = writtenLines(d.get(), &result);
    EXPECT_EQ(result, c.result);
    if (c.result < 0) {
      // The header was already handed to the sink before the value failed, so it is the only line.
      EXPECT_EQ(lines, Lines{"[S]"}) << "lines before the failure were emitted";
      continue;
    }
    Lines expected = {"[S]"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("");
    EXPECT_EQ(lines, expected);
    // Every written line, continuation pieces included, stays within the width.
    for (const auto& l : lines) {
      if (c.width > 0) {
        EXPECT_LE(l.size(), static_cast<size_t>(c.width));
      }
    }
    // The parser joins the pieces again.
    Doc back = loaded(savedText(d.get()));
    const char* v = nullptr;
    ASSERT_EQ(iniGetString(back.get(), "S", c.key, &v), 1);
    EXPECT_EQ(std::string(v), c.value);
  }
}

// Pieces 1 to 9999 hold 14 characters each. From 10000 on, the five-digit number makes "Text
// Line10000 = " 17 characters long, leaving 13 within width 30.
TEST(IniWrite, MoreThan9999ContinuationLinesStayWithinTheWidth) {
  std::string value;
  for (int i = 0; value.size() < 14 * 10050; ++i)
    value += static_cast<char>('a' + i % 26);
  Doc d = makeDoc();
  iniSetWriteOptions(d.get(), 30, 0, INI_WRITE_SPACED_SEPARATOR);
  iniSetValue(d.get(), "S", "Text", value.c_str(), 0);
  int result = 1;
  Lines lines = writtenLines(d.get(), &result);
  EXPECT_EQ(result, 0);
  // lines[0] is the header, so lines[10000] is piece 10000, which starts after 9999 pieces of 14
  // characters.
  EXPECT_EQ(lines[10000], "Text Line10000 = " + value.substr(9999 * 14, 13));
  for (const auto& l : lines)
    ASSERT_LE(l.size(), 30u) << l;
  Doc back = loaded(savedText(d.get()));
  const char* v = nullptr;
  ASSERT_EQ(iniGetString(back.get(), "S", "Text", &v), 1);
  EXPECT_EQ(std::string(v), value);
}

// Thirteen a's, a blank and 17 b's make 31 characters. Without quotes the first 14-character piece
// ends in the blank, which the reader trims away. Quoted pieces keep it.
TEST(IniWrite, BlanksAtPieceEdges) {
  // Unquoted pieces are trimmed when read back; quoted ones keep their blanks.
  const std::string value = "aaaaaaaaaaaaa bbbbbbbbbbbbbbbbb";
  for (int quote : {0, static_cast<int>('"')}) {
    Doc d = makeDoc();
    iniSetWriteOptions(d.get(), 30, 0, INI_WRITE_SPACED_SEPARATOR);
    iniSetValue(d.get(), "S", "Text", value.c_str(), quote);
    Doc back = loaded(savedText(d.get()));
    const char* v = nullptr;
    iniGetString(back.get(), "S", "Text", &v);
    if (quote) {
      EXPECT_EQ(std::string(v), value);
    } else {
      EXPECT_EQ(std::string(v), "aaaaaaaaaaaaabbbbbbbbbbbbbbbbb");
    }
  }
}

TEST(IniWrite, RawLineFeedsAndNullSections) {
  Doc d = makeDoc();
  iniSetWriteOptions(d.get(), 80, 0, INI_WRITE_SPACED_SEPARATOR);
  // A raw line feed is written inside the quotes as it is, while the escaped setter writes a
  // backslash and 'n'.
  iniSetString(d.get(), "S", "raw", "one\ntwo");
  iniSetEscapedString(d.get(), "S", "esc", "one\ntwo");
  EXPECT_EQ(savedText(d.get()), "[S]\nraw = \"one\ntwo\"\nesc = \"one\\ntwo\"\n\n");

  Doc n = loaded("k=1\n[S]\nj=2\n", INI_READ_RELAXED);
  // With INI_WRITE_COMMENTS the file's own form is kept: the "(null)" section gets no header and
  // no blank lines are added.
  iniSetWriteOptions(n.get(), 80, 0, INI_WRITE_SPACED_SEPARATOR | INI_WRITE_COMMENTS);
  EXPECT_EQ(savedText(n.get()), "k = 1\n[S]\nj = 2\n");
  // Without the comments flag a blank line follows each section. The "(null)" section still gets
  // no header, and the key added to it joins k.
  iniSetInt32(n.get(), "(null)", "later", 3);
  iniSetWriteOptions(n.get(), 80, 0, INI_WRITE_SPACED_SEPARATOR);
  EXPECT_EQ(writtenLines(n.get()), (Lines{"k = 1", "later = 3", "", "[S]", "j = 2", ""}));
}

TEST(IniWrite, WriterFormRoundTripsByteForByte) {
  const std::string texts[] = {
      "; leading comment\n"
      "\n"
      "[First]\n"
      "; about a\n"
      "a = 1\n"
      "b = \"quoted ; text\"\n"
      "\n"
      "   ; indented comment\n"
      "[Second]\n"
      "c = 'single'\n"
      "not a key line\n"
      "d = x=y\n"
      "\n"
      "; trailing\n",
      "[Only]\nk = v\n",
      "; nothing but comments\n\n",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // With comments kept and the spaced separator, the text comes back byte for byte, including
    // the unrecognized line, indented comments and the quotes.
    Doc d = loaded(text, INI_READ_KEEP_COMMENTS | INI_READ_STRIP_DOUBLE_QUOTES);
    iniSetWriteOptions(d.get(), 80, 0, INI_WRITE_SPACED_SEPARATOR | INI_WRITE_COMMENTS);
    EXPECT_EQ(savedText(d.get()), text);

    ScratchDir dir;
    std::string path = dir.file("round.ini");
    writeFile(path, text);
    Doc f = makeDoc();
    iniSetReadFlags(f.get(), INI_READ_KEEP_COMMENTS | INI_READ_STRIP_DOUBLE_QUOTES);
    ASSERT_EQ(iniLoadFile(f.get(), path.c_str()), 0);
    // The same text saved through a safe file save must come back byte for byte as well.
    iniSetWriteOptions(f.get(), 80, 0,
                       INI_WRITE_SAFE | INI_WRITE_SPACED_SEPARATOR | INI_WRITE_COMMENTS);
    ASSERT_EQ(iniSaveFile(f.get(), path.c_str()), 0);
    EXPECT_EQ(readFile(path), text);
  }
  // Sections added in memory are set off by blank lines.
  Doc d = loaded("[A]\nk = 1\n", INI_READ_KEEP_COMMENTS);
  iniSetWriteOptions(d.get(), 80, 0, INI_WRITE_SPACED_SEPARATOR | INI_WRITE_COMMENTS);
  iniSetInt32(d.get(), "B", "j", 2);
  iniSetInt32(d.get(), "C", "m", 3);
  EXPECT_EQ(savedText(d.get()), "[A]\nk = 1\n\n[B]\nj = 2\n\n[C]\nm = 3\n\n");
}

TEST(IniWrite, SinkRefusalStopsAtThatLine) {
  // Every kind of line: comment lines, headers, key and continuation lines, the blank lines
  // around a section made in memory, the trailing comments.
  Doc d = loaded(";c\n[A]\n;k\na=1\nb=2\n[B]\nc=3\n;end\n", INI_READ_KEEP_COMMENTS);
  iniSetValue(d.get(), "B", "long", std::string(40, 'x').c_str(), 0);
  iniSetValue(d.get(), "New", "n", "1", 0);
  iniSetWriteOptions(d.get(), 30, 0, INI_WRITE_COMMENTS);
  const size_t lines = writtenLines(d.get()).size();
  ASSERT_EQ(lines, 15u);
  struct Refuser {
    size_t at;
    size_t calls = 0;
  };
  // The sink refuses each line number in turn. The writer must return the sink's -9 and make no
  // further calls after it.
  for (size_t at = 1; at <= lines; ++at) {
    SCOPED_TRACE(at);
    Refuser refuser{at};
    auto sink = [](void* ctx, const char*) -> int {
      auto& r = *static_cast<Refuser*>(ctx);
      // Any result that is not negative, here 5, lets the writing go on.
      return ++r.calls == r.at ? -9 : 5;
    };
    EXPECT_EQ(iniWrite(d.get(), sink, &refuser), -9);
    EXPECT_EQ(refuser.calls, at) << "lines after the refused one";
  }
  auto five = [](void*, const char*) -> int { return 5; };
  EXPECT_EQ(iniWrite(d.get(), five, nullptr), 5) << "the last sink result";
}

TEST(IniSaveStream, FlagsTruncationAndPosition) {
  Doc d = loaded("[S]\nk=1\n");
  FILE* f = tmpfile();
  // The loaded document's default options include a safe save, which a stream refuses with -5.
  EXPECT_EQ(iniSaveStream(d.get(), f, 0), -5) << "safe saves are for files";
  EXPECT_EQ(iniSaveStream(d.get(), nullptr, 0), -22);
  iniSetWriteOptions(d.get(), 80, 0, INI_WRITE_SPACED_SEPARATOR);
  fputs("old content that is longer than the document\n", f);
  // With 0 as the third argument, the stream is rewritten from its start and the longer old
  // content is cut off. With 1, the second copy follows at the current position.
  EXPECT_EQ(iniSaveStream(d.get(), f, 0), 0);
  EXPECT_EQ(iniSaveStream(d.get(), f, 1), 0);
  rewind(f);
  std::string got(200, '\0');
  got.resize(fread(got.data(), 1, got.size(), f));
  EXPECT_EQ(got, "[S]\nk = 1\n\n[S]\nk = 1\n\n");
  fclose(f);

  // The mark flag alone puts the UTF-8 byte-order mark first and drops the blanks around '='.
  iniSetWriteOptions(d.get(), 80, 0, INI_WRITE_BOM);
  std::string withMark = savedText(d.get());
  EXPECT_EQ(withMark, "\xEF\xBB\xBF[S]\nk=1\n\n");
  Doc back = loaded(withMark);
  // The mark written here is read back without counting as a line.
  EXPECT_EQ(iniGetSectionLine(back.get(), "S"), 1);
}

// Every write to /dev/full fails, so the save must report -28 instead of success.
TEST(IniSaveStream, FullDeviceFails) {
  FILE* full = fopen("/dev/full", "wb");
  if (!full)
    GTEST_SKIP() << "no /dev/full";
  Doc d = loaded("[S]\nk=1\n");
  iniSetWriteOptions(d.get(), 80, 0, 0);
  EXPECT_EQ(iniSaveStream(d.get(), full, 1), -28);
  fclose(full);
}

// ---- file saves ----

class IniSaveFile : public testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from "[S] k=1" and an older file text that a failed save must leave in
    // place.
    doc_ = loaded("[S]\nk=1\n");
    old_ = "[Old]\nkept=yes\n";
  }
  IniDocument* doc() { return doc_.get(); }
  // Makes the document too long to fit below a small file-size limit.
  void makeLarge() {
    for (int i = 0; i < 2000; ++i) {
      iniSetInt32(doc(), "Big", ("key" + std::to_string(i)).c_str(), i);
    }
  }
  ScratchDir dir_;
  Doc doc_;
  std::string old_;
};

// Each save mode must produce the same bytes, leave only the target in the directory and record
// the saved file as unchanged.
TEST_F(IniSaveFile, ModesAndTemporaryNames) {
  struct Case {
    const char* name;
    uint32_t flags;
  } cases[] = {{"derived temp", INI_WRITE_SAFE},
               {"unique temp", INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP},
               {"direct", 0},
               {"synced", INI_WRITE_SAFE | INI_WRITE_SYNC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case means the name list shows only this case's files.
    ScratchDir dir;
    std::string path = dir.file("name.ini");
    writeFile(path, old_);
    iniSetWriteOptions(doc(), 80, 0, c.flags);
    ASSERT_EQ(iniSaveFile(doc(), path.c_str()), 0);
    EXPECT_EQ(readFile(path), "[S]\nk=1\n\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"name.ini"}) << "no temporary file left";
    EXPECT_EQ(iniHasFileChanged(doc()), 0);
  }
}

// The last extension is replaced by "TMP"; a name without one gets ".TMP" added. A target that
// already ends in ".TMP" gets another ".TMP", so it never becomes its own temporary file.
TEST_F(IniSaveFile, DerivedTemporaryNames) {
  // A directory in the way of the temporary name makes the save fail and shows the name.
  struct Case {
    const char* target;
    const char* temp;
  } cases[] = {
      {"name.ini", "name.TMP"},
      {"name", "name.TMP"},
      {"name.TMP", "name.TMP.TMP"},
      {"name.a.b", "name.a.TMP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ScratchDir dir;
    std::string path = dir.file(c.target);
    writeFile(path, old_);
    // A directory at the temporary name blocks the save with -5004, and the old target stays as it
    // was.
    ASSERT_EQ(mkdir(dir.file(c.temp).c_str(), 0700), 0);
    iniSetWriteOptions(doc(), 80, 0, INI_WRITE_SAFE);
    EXPECT_EQ(iniSaveFile(doc(), path.c_str()), -5004);
    EXPECT_EQ(readFile(path), old_);
  }
  // Without a '/', ".TMP" is appended to the whole name.
  ScratchDir dir;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The bare relative name has to resolve inside the scratch directory; the old directory is
  // restored afterwards.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  writeFile("plain.ini", old_);
  mkdir("plain.ini.TMP", 0700);
  iniSetWriteOptions(doc(), 80, 0, INI_WRITE_SAFE);
  EXPECT_EQ(iniSaveFile(doc(), "plain.ini"), -5004);
  // Once the blocking directory is gone, the same save succeeds and leaves only the target.
  rmdir("plain.ini.TMP");
  EXPECT_EQ(iniSaveFile(doc(), "plain.ini"), 0);
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"plain.ini"});
}

// Whatever stands at the derived temporary name is never written through: not the file a
// symbolic link names, not another name of a hard-linked file, not a FIFO's reader. A leftover
// file or link is replaced; anything else stays and the save fails.
TEST_F(IniSaveFile, NothingAtTheTemporaryNameIsWrittenThrough) {
  const std::string victimText = "[Victim]\nuntouched=1\n";
  struct Case {
    const char* name;
    // Puts something at the temporary name and returns 0 on success.
    int (*plant)(const char* temp, const char* victim);
    int result;
  } cases[] = {
      {"stale file",
       [](const char* temp, const char*) {
         writeFile(temp, "[Stale]\n");
         return 0;
       },
       0},
      {"symbolic link to a file",
       [](const char* temp, const char* victim) { return symlink(victim, temp); }, 0},
      {"dangling symbolic link",
       [](const char* temp, const char* victim) {
         // The link points at a name that does not exist.
         return symlink((std::string(victim) + ".new").c_str(), temp);
       },
       0},
      {"hard link", [](const char* temp, const char* victim) { return link(victim, temp); }, 0},
      {"FIFO", [](const char* temp, const char*) { return mkfifo(temp, 0600); }, -5004},
      {"directory", [](const char* temp, const char*) { return mkdir(temp, 0700); }, -5004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string target = dir.file("name.ini");
    const std::string temp = dir.file("name.TMP");
    const std::string victim = dir.file("victim");
    writeFile(target, old_);
    writeFile(victim, victimText);
    ASSERT_EQ(c.plant(temp.c_str(), victim.c_str()), 0);
    struct stat planted;
    ASSERT_EQ(lstat(temp.c_str(), &planted), 0);
    // A reader on the FIFO, so that a save opening it for writing would not block.
    const int reader = S_ISFIFO(planted.st_mode) ? open(temp.c_str(), O_RDONLY | O_NONBLOCK) : -1;

    iniSetWriteOptions(doc(), 80, 0, INI_WRITE_SAFE);
    EXPECT_EQ(iniSaveFile(doc(), target.c_str()), c.result);

    // In every case the file reached through a link keeps its text.
    EXPECT_EQ(readFile(victim), victimText);
    struct stat st;
    // lstat shows what stands at the target name itself, so a link moved there would fail the
    // check.
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the target is a plain file";
    EXPECT_EQ(readFile(target), c.result == 0 ? "[S]\nk=1\n\n" : old_);
    std::vector<std::string> names = dir.names();
    std::sort(names.begin(), names.end());
    if (c.result == 0) {
      EXPECT_EQ(names, (std::vector<std::string>{"name.ini", "victim"}));
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"name.TMP", "name.ini", "victim"}));
      ASSERT_EQ(lstat(temp.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, planted.st_mode & S_IFMT) << "left where it stood";
    }
    if (reader >= 0) {
      char byte;
      // A read returning 0 or -1 means nothing was written into the FIFO.
      EXPECT_LE(read(reader, &byte, 1), 0) << "written into the FIFO";
      close(reader);
    }
  }
}

// Permission bits, owner and group survive the save, while the inode number changes because the
// file is replaced by a rename.
TEST_F(IniSaveFile, KeepsModeAndOwner) {
  for (uint32_t flags : {INI_WRITE_SAFE, INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP}) {
    for (mode_t mode : {0600, 0640, 0664}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " mode " << std::oct << mode);
      std::string path = dir_.file("mode.ini");
      writeFile(path, old_);
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      struct stat before;
      stat(path.c_str(), &before);
      iniSetWriteOptions(doc(), 80, 0, flags);
      ASSERT_EQ(iniSaveFile(doc(), path.c_str()), 0);
      struct stat after;
      ASSERT_EQ(stat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & 07777, mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_NE(after.st_ino, before.st_ino) << "replaced by rename";
      // Removed so that the next pass starts without a file.
      unlink(path.c_str());
    }
  }
  // A new file from a unique temporary file gets 0644.
  std::string fresh = dir_.file("fresh.ini");
  iniSetWriteOptions(doc(), 80, 0, INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP);
  ASSERT_EQ(iniSaveFile(doc(), fresh.c_str()), 0);
  struct stat st;
  stat(fresh.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A null or empty target gives -22. In safe mode, a directory target or a path under a missing
// directory gives -13 and leaves nothing behind.
TEST_F(IniSaveFile, RefusedTargets) {
  EXPECT_EQ(iniSaveFile(doc(), nullptr), -22);
  EXPECT_EQ(iniSaveFile(doc(), ""), -22);
  for (uint32_t flags : {INI_WRITE_SAFE, INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP}) {
    SCOPED_TRACE(flags);
    iniSetWriteOptions(doc(), 80, 0, flags);
    std::string target = dir_.file("adir");
    mkdir(target.c_str(), 0700);
    EXPECT_EQ(iniSaveFile(doc(), target.c_str()), -13);
    EXPECT_EQ(iniSaveFile(doc(), dir_.file("missing/x.ini").c_str()), -13);
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"adir"});
  }
  iniSetWriteOptions(doc(), 80, 0, 0);
  // A direct save onto a directory fails with -5004 instead.
  EXPECT_EQ(iniSaveFile(doc(), dir_.path().c_str()), -5004);
  EXPECT_EQ(iniHasFileChanged(doc()), -4) << "failed saves record no file name";
}

TEST_F(IniSaveFile, ReadOnlyDirectory) {
  // The super-user writes into read-only directories, so the saves run in a child process as
  // an ordinary user that owns the directory and the file.
  const bool root = geteuid() == 0;
  // As super-user the child runs under this fixed user and group, not 0, so that directory
  // permissions apply to it.
  const uid_t user = root ? 65534 : geteuid();
  const gid_t group = root ? 65534 : getegid();
  std::string path = dir_.file("ro.ini");
  writeFile(path, old_);
  ASSERT_EQ(chown(dir_.path().c_str(), user, group), 0);
  ASSERT_EQ(chown(path.c_str(), user, group), 0);
  // Mode 0500 lets the owner read and enter the directory but not create files in it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0500), 0);
  int results[3] = {1, 1, 1};
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  // A child process does the saves so that giving up privileges does not affect the rest of the
  // test run.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    // The supplementary groups and the group are dropped before the user id, because after setuid
    // the process may no longer change them.
    if (root && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0)) {
      _exit(2);
    }
    iniSetWriteOptions(doc(), 80, 0, INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP);
    results[0] = iniSaveFile(doc(), path.c_str());
    iniSetWriteOptions(doc(), 80, 0, INI_WRITE_SAFE);
    results[1] = iniSaveFile(doc(), path.c_str());
    results[2] = iniSaveFile(doc(), dir_.file("new.ini").c_str());
    // The child's memory is separate, so its results come back through the pipe.
    ssize_t written = write(channel[1], results, sizeof results);
    // _exit leaves without running exit handlers or flushing stdio buffers copied from the parent;
    // exit codes 2 and 3 mark a failed privilege drop and a failed report.
    _exit(written == static_cast<ssize_t>(sizeof results) ? 0 : 3);
  }
  close(channel[1]);
  ssize_t got = read(channel[0], results, sizeof results);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof results));
  EXPECT_EQ(results[0], -5003) << "mkstemp in a read-only directory";
  EXPECT_EQ(results[1], -5004) << "derived temporary file in a read-only directory";
  EXPECT_EQ(results[2], -13) << "new target in a read-only directory";
  // Write permission is given back so the directory is left in its usual state.
  chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(readFile(path), old_);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"ro.ini"});
}

// Writes that fail for real: a file-size limit makes the disk "full" after a few bytes.
class FileSizeLimit {
 public:
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process.
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit is lowered; the hard limit is copied from the current setting.
    struct rlimit limit = previous_;
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // Restores the previous limit and signal handler when the scope ends.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }
  bool active() const { return active_; }

 private:
  // Limits in force before this object lowered them.
  struct rlimit previous_;
  void (*previousHandler_)(int);
  // False when setrlimit failed, so that the test can skip instead of reporting a false result.
  bool active_ = false;
};

TEST_F(IniSaveFile, FailedWritesLeaveTheOldFile) {
  makeLarge();
  for (uint32_t flags :
       {INI_WRITE_SAFE, INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP, INI_WRITE_SAFE | INI_WRITE_SYNC}) {
    SCOPED_TRACE(flags);
    std::string path = dir_.file("full.ini");
    writeFile(path, old_);
    iniSetWriteOptions(doc(), 80, 0, flags);
    int result;
    {
      // The limit is lifted at the end of this scope, before the file is read back, and also when
      // the skip leaves early.
      FileSizeLimit limit(1024);
      if (!limit.active())
        GTEST_SKIP() << "cannot limit the file size";
      result = iniSaveFile(doc(), path.c_str());
    }
    EXPECT_EQ(result, -28);
    EXPECT_EQ(readFile(path), old_);
    // A safe save that fails must also remove its temporary file.
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"full.ini"});
  }
  // A direct save that fails removes the half-written file it made.
  std::string direct = dir_.file("direct.ini");
  iniSetWriteOptions(doc(), 80, 0, 0);
  {
    FileSizeLimit limit(1024);
    EXPECT_EQ(iniSaveFile(doc(), direct.c_str()), -28);
  }
  // The failed direct save is expected to leave no file at all.
  EXPECT_EQ(readFile(direct), "<missing>");
}

TEST_F(IniSaveFile, UnsplittableValueFailsCleanly) {
  // Without blanks, "a_rather_long_key_name Line0001=" already takes 32 characters, more than
  // width 30, so the value cannot be split and the save fails with -2.
  iniSetValue(doc(), "S", "a_rather_long_key_name", std::string(100, 'x').c_str(), 0);
  iniSetWriteOptions(doc(), 30, 0, INI_WRITE_SAFE);
  std::string path = dir_.file("split.ini");
  writeFile(path, old_);
  EXPECT_EQ(iniSaveFile(doc(), path.c_str()), -2);
  EXPECT_EQ(readFile(path), old_);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"split.ini"});

  // Direct mode through a symbolic link: the link and the file it names both stay.
  std::string link = dir_.file("link.ini");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  iniSetWriteOptions(doc(), 30, 0, 0);
  EXPECT_EQ(iniSaveFile(doc(), link.c_str()), -2);
  struct stat st;
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(stat(path.c_str(), &st), 0);
}

// Five levels of 70 characters plus a 104-character file name give a path of more than 460 bytes.
TEST_F(IniSaveFile, LongPathsAreUsedWhole) {
  std::string deep = dir_.path();
  for (int i = 0; i < 5; ++i) {
    deep += "/" + std::string(70, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  // Three option sets, 0 among them, which is a direct save; each must save to the long path and
  // record it.
  for (uint32_t flags : {0x02u, 0x06u, 0x00u}) {
    SCOPED_TRACE(flags);
    std::string path = deep + "/" + std::string(100, 'n') + ".ini";
    iniSetWriteOptions(doc(), 80, 0, flags);
    ASSERT_EQ(iniSaveFile(doc(), path.c_str()), 0);
    EXPECT_EQ(readFile(path), "[S]\nk=1\n\n");
    EXPECT_EQ(iniHasFileChanged(doc()), 0);
    unlink(path.c_str());
  }
}

}  // namespace
