// Files dated after 2038-01-19 03:14:07 UTC, the last second a 32-bit time_t holds: on the
// 32-bit target stat must still see them, so loading, change detection and the safe save treat
// them like any other file.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>

#include "ini/tests/test_util.h"

namespace {

using namespace initest;

constexpr std::time_t k2040 = 2208988800;  // 2040-01-01 00:00:00 UTC

void setMtime(const std::string& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class FarFutureFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("far.ini");
    writeFile(path_, "[A]\nk = 1\n");
    setMtime(path_, k2040);
    ASSERT_EQ(iniLoadFile(doc_.get(), path_.c_str()), 0);
  }

  ScratchDir dir_;
  std::string path_;
  Doc doc_ = makeDoc();
};

TEST_F(FarFutureFile, LoadsAndNoticesChanges) {
  int32_t value = 0;
  EXPECT_EQ(iniGetInt32(doc_.get(), "A", "k", &value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(iniHasFileChanged(doc_.get()), 0);

  // A day later, and exactly 2^32 seconds later (the same low 32 bits): both are changes.
  for (std::time_t later : {k2040 + 86400, k2040 + 86400 + (std::time_t{1} << 32)}) {
    SCOPED_TRACE(later);
    setMtime(path_, later);
    EXPECT_EQ(iniHasFileChanged(doc_.get()), 1);
    ASSERT_EQ(iniLoadFile(doc_.get(), path_.c_str()), 0);
    EXPECT_EQ(iniHasFileChanged(doc_.get()), 0);
  }
}

TEST_F(FarFutureFile, SavesOverIt) {
  const struct {
    const char* name;
    uint32_t flags;
  } cases[] = {
      {"safe, unique temporary", INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP | INI_WRITE_SYNC},
      {"safe, derived temporary", INI_WRITE_SAFE},
      {"direct", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    setMtime(path_, k2040);
    iniSetWriteOptions(doc_.get(), -1, 0, c.flags | INI_WRITE_SPACED_SEPARATOR);
    ASSERT_EQ(iniSetInt32(doc_.get(), "A", "k", 2), 1);

    ASSERT_EQ(iniSaveFile(doc_.get(), path_.c_str()), 0);
    EXPECT_EQ(readFile(path_), "[A]\nk = 2\n\n");
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(dir_.names().size(), 1u) << "a temporary file was left behind";

    // The document now follows the saved file, and a later 2040 date is a change again.
    EXPECT_EQ(iniHasFileChanged(doc_.get()), 0);
    setMtime(path_, k2040);
    EXPECT_EQ(iniHasFileChanged(doc_.get()), 1);
    ASSERT_EQ(iniLoadFile(doc_.get(), path_.c_str()), 0);
  }
}

}  // namespace
