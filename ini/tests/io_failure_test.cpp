// The safe save when input/output fails, and when the saving process is killed.
//
// This executable replaces the stdio and file calls the save makes (write, flush, sync, close,
// rename, temporary-file creation) with versions that pass through to the C library, except
// that while a test has armed them the N-th call fails. For N = 0, 1, ... until the save gets
// through, the target must hold the old content byte for byte after a failed save and the new
// content after a successful one, with no temporary file left behind.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <random>
#include <string>
#include <vector>

#include "ini/tests/test_util.h"

namespace {

// Descriptors found open without close-on-exec while the library was working, other than those
// open before it started.
bool gWatching = false;
std::vector<int> gOpenBefore;
std::vector<std::string> gInherited;

std::vector<int> openDescriptors() {
  std::vector<int> fds;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d))
        fds.push_back(atoi(e->d_name));
    }
    closedir(d);
  }
  return fds;
}

void lookForInheritedDescriptors() {
  if (!gWatching)
    return;
  for (int fd : openDescriptors()) {
    if (std::find(gOpenBefore.begin(), gOpenBefore.end(), fd) != gOpenBefore.end())
      continue;
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) {
      char target[512] = "";
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      target[n > 0 ? n : 0] = '\0';
      gInherited.push_back(target);
    }
  }
}

thread_local bool tArmed = false;
thread_local int tCountdown = 0;
thread_local bool tTriggered = false;
thread_local const char* tFailed = nullptr;

// True when this call is the one to fail (only on the thread that armed it).
bool failNow(const char* name) {
  if (!tArmed) {
    return false;
  }
  if (tCountdown-- == 0) {
    tArmed = false;
    tTriggered = true;
    tFailed = name;
    errno = EIO;
    return true;
  }
  return false;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
  static auto next = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  lookForInheritedDescriptors();
  return failNow("fwrite") ? 0 : next(data, size, count, f);
}
int fputc(int c, FILE* f) {
  static auto next = real<int (*)(int, FILE*)>("fputc");
  return failNow("fputc") ? EOF : next(c, f);
}
int fflush(FILE* f) {
  static auto next = real<int (*)(FILE*)>("fflush");
  return failNow("fflush") ? EOF : next(f);
}
int fclose(FILE* f) {
  // The stream is closed either way; only the result says the last write-back failed.
  static auto next = real<int (*)(FILE*)>("fclose");
  lookForInheritedDescriptors();
  const bool fail = failNow("fclose");
  const int r = next(f);
  if (fail) {
    errno = EIO;
    return EOF;
  }
  return r;
}
int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  return failNow("fsync") ? -1 : next(fd);
}
int rename(const char* from, const char* to) noexcept {
  static auto next = real<int (*)(const char*, const char*)>("rename");
  return failNow("rename") ? -1 : next(from, to);
}
int mkostemp(char* pattern, int flags) {
  static auto next = real<int (*)(char*, int)>("mkostemp");
  return failNow("mkostemp") ? -1 : next(pattern, flags);
}
FILE* fdopen(int fd, const char* mode) noexcept {
  static auto next = real<FILE* (*)(int, const char*)>("fdopen");
  return failNow("fdopen") ? nullptr : next(fd, mode);
}
int fchmod(int fd, mode_t mode) noexcept {
  static auto next = real<int (*)(int, mode_t)>("fchmod");
  return failNow("fchmod") ? -1 : next(fd, mode);
}

}  // extern "C"

namespace initest {
namespace {

class FailIo {
 public:
  explicit FailIo(int n) {
    tTriggered = false;
    tFailed = nullptr;
    tCountdown = n;
    tArmed = true;
  }
  ~FailIo() { tArmed = false; }
  bool triggered() const { return tTriggered; }
};

const std::string kOld = "[Old]\nkey=old value\n";

Doc newDocument(uint32_t writeFlags, size_t keys) {
  Doc d = makeDoc();
  iniSetWriteOptions(d.get(), -1, 0, writeFlags);
  for (size_t i = 0; i < keys; ++i) {
    const std::string key = "key" + std::to_string(i);
    iniSetString(d.get(), i % 2 ? "New" : "Other", key.c_str(), "a new value of some length");
  }
  return d;
}

TEST(IniIoFailure, SafeSaveKeepsOldOrNewAndNoTemporaryFile) {
  struct Mode {
    const char* name;
    uint32_t flags;
  };
  const Mode modes[] = {
      {"unique temporary, synced", INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP | INI_WRITE_SYNC},
      {"derived temporary name", INI_WRITE_SAFE},
      {"with a byte-order mark", INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP | INI_WRITE_BOM},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    ScratchDir dir;
    const std::string target = dir.file("config.ini");
    Doc d = newDocument(mode.flags, 200);
    const std::string expected = savedText(newDocument(mode.flags & ~INI_WRITE_SAFE, 200).get());
    bool done = false;
    for (int n = 0; n < 10000 && !done; ++n) {
      SCOPED_TRACE(n);
      writeFile(target, kOld);
      int r;
      {
        FailIo fail(n);
        r = iniSaveFile(d.get(), target.c_str());
        done = !fail.triggered();
      }
      const std::string now = readFile(target);
      if (r == 0) {
        EXPECT_EQ(now, expected) << "reported saved";
      } else {
        EXPECT_FALSE(done);
        EXPECT_TRUE(r == -28 || r == -13 || r == -5003 || r == -5004) << r << " after " << tFailed;
        EXPECT_EQ(now, kOld) << "failed in " << tFailed;
      }
      EXPECT_EQ(dir.names(), std::vector<std::string>{"config.ini"}) << "after " << tFailed;
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
    EXPECT_TRUE(done);
  }
}

// No file the library opens is handed on to programs the host starts: every one is closed on
// exec.
TEST(IniIoFailure, FilesAreClosedOnExec) {
  ScratchDir dir;
  const std::string target = dir.file("config.ini");
  writeFile(target, kOld);
  struct Step {
    const char* name;
    uint32_t flags;  // for a save
  } steps[] = {{"load", 0},
               {"direct save", INI_WRITE_SYNC},
               {"derived temporary name", INI_WRITE_SAFE | INI_WRITE_SYNC},
               {"unique temporary name", INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP}};
  Doc d = newDocument(0, 4);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    iniSetWriteOptions(d.get(), -1, 0, step.flags);
    gOpenBefore = openDescriptors();
    gInherited.clear();
    gWatching = true;
    const int r = std::string(step.name) == "load" ? iniLoadFile(d.get(), target.c_str())
                                                   : iniSaveFile(d.get(), target.c_str());
    gWatching = false;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(gInherited, std::vector<std::string>{});
  }
}

// A process saving a large document is killed at random moments: the target is always the
// whole old file or the whole new one.
TEST(IniIoFailure, KilledSaveLeavesOldOrNewFile) {
  ScratchDir dir;
  const std::string target = dir.file("big.ini");
  const uint32_t flags = INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP | INI_WRITE_SYNC;
  Doc d = newDocument(flags, 20000);
  const std::string expected = savedText(newDocument(flags & ~INI_WRITE_SAFE, 20000).get());
  const std::string old = kOld + std::string(100000, ';') + "\n";

  // How long one save takes here, to spread the kills over it.
  timespec t0, t1;
  writeFile(target, old);
  clock_gettime(CLOCK_MONOTONIC, &t0);
  ASSERT_EQ(iniSaveFile(d.get(), target.c_str()), 0);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const long saveMicros =
      (t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000L + 1;

  std::mt19937 random(12345);
  int sawOld = 0, sawNew = 0;
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    writeFile(target, old);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      iniSaveFile(d.get(), target.c_str());
      _exit(0);
    }
    // The delay is the experiment here, not a way to wait for something.
    const long delay = static_cast<long>(random() % static_cast<unsigned long>(saveMicros * 3 / 2));
    timespec pause{delay / 1000000L, (delay % 1000000L) * 1000L};
    nanosleep(&pause, nullptr);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string now = readFile(target);
    if (now == old) {
      ++sawOld;
    } else {
      ++sawNew;
      ASSERT_EQ(now, expected) << "a mix of old and new (" << now.size() << " bytes)";
    }
    // A killed save may leave its temporary file; it never takes the target's name.
    for (const auto& name : dir.names()) {
      if (name != "big.ini") {
        EXPECT_EQ(name.rfind("ini$$.TMP", 0), 0u) << name;
        std::remove(dir.file(name).c_str());
      }
    }
  }
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);
}

}  // namespace
}  // namespace initest
