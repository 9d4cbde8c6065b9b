// Helpers shared by the INI tests: documents as RAII values, loading from bytes, capturing the
// writer's output, and scratch directories.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ini/ini.h"

namespace initest {

// Lets Doc destroy its document through iniDestroy when it goes out of scope.
struct DocDeleter {
  void operator()(IniDocument* d) const { iniDestroy(d); }
};
using Doc = std::unique_ptr<IniDocument, DocDeleter>;

inline Doc makeDoc() {
  return Doc(iniCreate(0));
}

// Loads raw bytes (NULs included) through iniLoadStream.
inline int loadBytes(IniDocument* doc, const std::string& bytes) {
  // The anonymous file goes away on fclose. -999 tells the caller that no temporary file could be
  // made.
  FILE* f = tmpfile();
  if (!f)
    return -999;
  fwrite(bytes.data(), 1, bytes.size(), f);
  // Rewinds so the loader reads the bytes from the start and not from the end just written.
  rewind(f);
  int r = iniLoadStream(doc, f);
  fclose(f);
  return r;
}

// The load result is dropped; tests that need it call loadBytes themselves.
inline Doc loaded(const std::string& bytes, uint32_t readFlags = INI_READ_STRIP_DOUBLE_QUOTES) {
  Doc d = makeDoc();
  iniSetReadFlags(d.get(), readFlags);
  loadBytes(d.get(), bytes);
  return d;
}

// A line sink for iniWrite. The context must be a std::vector<std::string>*, and the 0 returned
// lets the writer go on, since it stops at the first negative result.
inline int collect(void* context, const char* line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line);
  return 0;
}

inline std::vector<std::string> writtenLines(IniDocument* doc, int* result = nullptr) {
  std::vector<std::string> lines;
  int r = iniWrite(doc, collect, &lines);
  if (result)
    *result = r;
  return lines;
}

// Returns "<missing>" for a file that cannot be opened, so comparisons fail with a readable value.
inline std::string readFile(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  fclose(f);
  return out;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The written text of a document, through iniSaveStream on an anonymous file.
inline std::string savedText(IniDocument* doc, int* result = nullptr) {
  FILE* f = tmpfile();
  // keepPosition 0 makes the save flush, truncate and seek to the start first. The rewind
  // afterwards moves back from the end where writing stopped, so the whole text can be read back.
  int r = iniSaveStream(doc, f, 0);
  if (result)
    *result = r;
  std::string out;
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  fclose(f);
  return out;
}

// A fresh directory under the system's temporary directory, removed with its files.
class ScratchDir {
 public:
  // Uses TMPDIR when it is set and not empty, and /tmp otherwise. mkdtemp fills in the XXXXXX in
  // place, so it needs a writable copy; on failure path_ stays empty and the destructor removes
  // nothing.
  ScratchDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/initest.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data()) ? buf.data() : "";
  }
  ~ScratchDir() { removeTree(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The entry names, without "." and "..", in readdir order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
          out.push_back(n);
      }
      closedir(d);
    }
    return out;
  }

 private:
  // lstat removes a symbolic link itself and does not follow it. chmod 0700 on each directory lets
  // its entries be listed and deleted even after a test took away its permissions.
  static void removeTree(const std::string& p) {
    struct stat st;
    if (p.empty() || lstat(p.c_str(), &st) != 0)
      return;
    if (S_ISDIR(st.st_mode)) {
      chmod(p.c_str(), 0700);
      if (DIR* d = opendir(p.c_str())) {
        while (dirent* e = readdir(d)) {
          std::string n = e->d_name;
          if (n != "." && n != "..")
            removeTree(p + "/" + n);
        }
        closedir(d);
      }
      rmdir(p.c_str());
    } else {
      unlink(p.c_str());
    }
  }
  std::string path_;
};

}  // namespace initest
