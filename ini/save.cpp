// The writer (document to lines), the stream write and the file saves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ini/document.h"

namespace zulini {
namespace {

class Writer {
 public:
  Writer(const IniDocument& doc, IniLineSink sink, void* context)
      : doc_(doc), sink_(sink), context_(context) {}

  int run() {
    const bool comments = doc_.writeFlags & INI_WRITE_COMMENTS;
    const IniSection* previous = nullptr;
    for (const auto& section : doc_.sections) {
      const bool isNull = section->name == "(null)";
      if (comments && section->line == -1 && previous && previous->line != -1) {
        if (emit("") < 0)
          return result_;
      }
      if (!isNull) {
        if (comments && emitComments(section->comments) < 0)
          return result_;
        line_.clear();
        line_ += '[';
        line_ += section->name;
        line_ += ']';
        if (emit(line_.c_str()) < 0)
          return result_;
      }
      for (const auto& entry : section->entries) {
        if (comments && emitComments(entry->comments) < 0)
          return result_;
        if (keyLines(*entry) < 0)
          return result_;
      }
      if (!comments || (section->line == -1 && !isNull)) {
        if (emit("") < 0)
          return result_;
      }
      previous = section.get();
    }
    if (comments)
      emitComments(doc_.pendingComments);
    return result_;
  }

 private:
  int emit(const char* text) {
    result_ = sink_(context_, text);
    return result_;
  }

  int emitComments(const CommentList& list) {
    for (const auto& c : list) {
      if (emit(c.text.c_str()) < 0)
        return result_;
    }
    return 0;
  }

  void keyValue(const IniEntry& e, const std::string& key, std::string_view value) {
    line_.clear();
    line_ += key;
    line_ += separator_;
    if (e.quote)
      line_ += static_cast<char>(e.quote);
    line_.append(value);
    if (e.quote)
      line_ += static_cast<char>(e.quote);
  }

  // One key line, or numbered continuation lines when it does not fit in lineWidth.
  int keyLines(const IniEntry& e) {
    separator_ = (doc_.writeFlags & INI_WRITE_SPACED_SEPARATOR) ? " = " : "=";
    const long long quoteLength = e.quote ? 2 : 0;
    const long long n =
        static_cast<long long>(e.key.size() + e.value.size() + separator_.size()) + quoteLength;
    const long long limit = doc_.lineWidth == -1 ? n : doc_.lineWidth;
    if (n <= limit) {
      keyValue(e, e.key, e.value);
      return emit(line_.c_str());
    }
    // 12 = " Line", four digits and the spaced separator.
    const long long width = limit - static_cast<long long>(e.key.size()) - 12 - quoteLength;
    if (width <= 0)
      return result_ = -2;
    const size_t w = static_cast<size_t>(width);
    const std::string_view value = e.value;
    size_t at = 0;
    int number = 1;
    do {
      // Past 9999 the number grows a digit; the piece gives way so the line still fits,
      // keeping at least one character so a long value is never refused for it.
      size_t pieceWidth = w;
      for (int big = number; big > 9999 && pieceWidth > 1; big /= 10)
        --pieceWidth;
      size_t length = value.size() - at;
      if (length > pieceWidth) {
        length = pieceWidth;
        if (doc_.splitChar) {
          std::string_view window = value.substr(at, pieceWidth);
          size_t split = window.rfind(static_cast<char>(doc_.splitChar));
          if (split != std::string_view::npos)
            length = split + 1;
        }
      }
      char suffix[32];
      snprintf(suffix, sizeof suffix, " Line%04d", number++);
      keyValue(e, e.key + suffix, value.substr(at, length));
      if (emit(line_.c_str()) < 0)
        return result_;
      at += length;
    } while (at < value.size());
    return result_;
  }

  const IniDocument& doc_;
  IniLineSink sink_;
  void* context_;
  int result_ = 0;
  std::string line_;
  std::string separator_;
};

struct FileSink {
  FILE* f;
  bool first;  // no line written yet and no byte-order mark in front
};

int fileSink(void* context, const char* line) {
  FileSink* sink = static_cast<FileSink*>(context);
  FILE* f = sink->f;
  if (sink->first) {
    sink->first = false;
    // A file whose first bytes are FF FE or FE FF reads back as UTF-16 and is refused (-3), so
    // the document would be lost on its next load. A UTF-8 mark in front keeps it loadable;
    // the loader drops the mark again.
    const unsigned char a = static_cast<unsigned char>(line[0]);
    const unsigned char b = a != 0 ? static_cast<unsigned char>(line[1]) : 0;
    if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) {
      static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
      if (fwrite(kBom, 1, 3, f) != 3)
        return -28;
    }
  }
  size_t n = strlen(line);
  if (fwrite(line, 1, n, f) != n)
    return -28;
  if (fputc('\n', f) == EOF)
    return -28;
  return 0;
}

int writeStream(const IniDocument& doc, FILE* f) {
  if (doc.writeFlags & INI_WRITE_BOM) {
    static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
    if (fwrite(kBom, 1, 3, f) != 3)
      return -28;
  }
  FileSink sink{f, !(doc.writeFlags & INI_WRITE_BOM)};
  int r = Writer(doc, fileSink, &sink).run();
  if (r < 0)
    return r;
  if (fflush(f) != 0)
    return -28;
  return 0;
}

// The temporary name derived from the target: "dir/name.ext" -> "dir/name.TMP", anything else
// gets ".TMP" appended.
std::string derivedTempName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    size_t dot = path.find('.', slash + 1);
    if (dot != std::string::npos) {
      size_t lastDot = path.rfind('.');
      if (path.compare(lastDot + 1, std::string::npos, "TMP") != 0) {
        return path.substr(0, lastDot + 1) + "TMP";
      }
    }
  }
  return path + ".TMP";
}

// Removes a file this save created or truncated, but only a regular file that is still the one
// that was open: never a device node, a directory or whatever a symbolic link points at.
void removeOutput(const std::string& path, FILE* f) {
  struct stat open, named;
  if (fstat(fileno(f), &open) != 0 || lstat(path.c_str(), &named) != 0)
    return;
  if (!S_ISREG(open.st_mode) || !S_ISREG(named.st_mode))
    return;
  if (open.st_dev != named.st_dev || open.st_ino != named.st_ino)
    return;
  remove(path.c_str());
}

// Creates the derived temporary file. Whatever stands at its name is never opened: a stale
// regular file (a save cut short) and a symbolic link are removed (the name only, never what a
// link points at, and never the other names of a hard-linked file), then the file is created
// exclusively. Anything else there (a directory, a FIFO, a device) is left alone and the save
// fails. Should something take the name again in between, the exclusive create fails too.
int createDerivedTemp(const std::string& name, mode_t mode) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  int fd = open(name.c_str(), flags, mode);
  if (fd >= 0 || errno != EEXIST)
    return fd;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0)
    return -1;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return -1;
  if (unlink(name.c_str()) != 0)
    return -1;
  return open(name.c_str(), flags, mode);
}

// Gives the temporary file the old file's owner, group and mode before any content reaches it.
void carryOver(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Neither owner nor group may be changed by this user; the mode still is.
    }
  }
  fchmod(fd, old.st_mode & 07777);
}

// The directory to sync after a save, worked out before the save starts (see saveFile).
std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

void syncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

int saveFile(IniDocument& doc, const std::string& path) {
  const bool safe = doc.writeFlags & INI_WRITE_SAFE;
  const bool sync = doc.writeFlags & INI_WRITE_SYNC;
  struct stat old;
  bool oldExists = false;
  std::string output = path;
  std::string newFileName = path;  // allocated up front: nothing may fail after the rename
  // Also up front: an allocation failure after the rename would report a completed save as
  // failed and leave the document without its new file name.
  const std::string directory = sync && safe ? directoryOf(path) : std::string();
  FILE* f = nullptr;

  if (safe) {
    oldExists = stat(path.c_str(), &old) == 0;
    if (oldExists) {
      int probe = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
      if (probe < 0)
        return -13;
      close(probe);
    } else {
      // Only a target that is truly missing is created (and removed again) to prove the
      // directory writable; O_EXCL never truncates a file that stat() could not see.
      if (errno != ENOENT)
        return -13;
      int probe = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (probe < 0)
        return -13;
      close(probe);
      remove(path.c_str());
    }
    int fd;
    if (doc.writeFlags & INI_WRITE_UNIQUE_TEMP) {
      size_t slash = path.rfind('/');
      std::string name = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                         "ini$$.TMPXXXXXX";
      std::vector<char> templ(name.begin(), name.end());
      templ.push_back('\0');
      // The name's storage exists before the file does: once mkstemp has made the file, taking
      // its name must not be able to fail, or the file would be left behind (and its
      // descriptor leaked) when memory runs out.
      output = name;
      fd = mkostemp(templ.data(), O_CLOEXEC);
      if (fd < 0)
        return -5003;
      std::copy(templ.begin(), templ.end() - 1, output.begin());
      if (!oldExists)
        fchmod(fd, 0644);
    } else {
      output = derivedTempName(path);
      // Created private; the old file's mode follows before anything is written.
      fd = createDerivedTemp(output, oldExists ? 0600 : 0666);
      if (fd < 0)
        return -5004;
    }
    if (oldExists)
      carryOver(fd, old);
    f = fdopen(fd, "wb");
    if (!f) {
      close(fd);
      remove(output.c_str());
      return -5004;
    }
  } else {
    f = fopen(path.c_str(), "wbe");  // 'e': close-on-exec, so no child process inherits it
    if (!f)
      return -5004;
  }

  int r = guarded([&] { return writeStream(doc, f); });
  bool syncFailed = false;
  if (r >= 0 && sync && (fflush(f) != 0 || fsync(fileno(f)) != 0)) {
    r = -28;
    syncFailed = true;
  }
  if (r < 0) {
    // A direct save keeps a completely written file whose sync failed; anything else goes.
    if (safe || !syncFailed)
      removeOutput(output, f);
    fclose(f);
    return r;
  }
  if (fclose(f) != 0) {
    if (safe)
      remove(output.c_str());
    return -28;
  }
  if (safe) {
    if (rename(output.c_str(), path.c_str()) != 0) {
      remove(output.c_str());
      return -13;
    }
    if (sync)
      syncDirectory(directory);
  }
  doc.fileName.swap(newFileName);
  struct stat now;
  if (stat(path.c_str(), &now) == 0)
    doc.modificationTime = static_cast<int64_t>(now.st_mtime);
  return 0;
}

}  // namespace
}  // namespace zulini

using namespace zulini;

extern "C" {

int iniWrite(IniDocument* doc, IniLineSink sink, void* context) noexcept {
  if (!doc || !sink)
    return -22;
  return guarded([&] { return Writer(*doc, sink, context).run(); });
}

int iniSaveStream(IniDocument* doc, FILE* stream, int keepPosition) noexcept {
  if (!doc || !stream)
    return -22;
  if (doc->writeFlags & INI_WRITE_SAFE)
    return -5;
  if (!keepPosition) {
    // Output still buffered in the stream must not land behind the truncation point.
    if (fflush(stream) != 0)
      return -5;
    if (ftruncate(fileno(stream), 0) != 0)
      return (errno == EBADF || errno == EACCES) ? -13 : -5;
    if (fseek(stream, 0, SEEK_SET) != 0)
      return -5;
  }
  return guarded([&] { return writeStream(*doc, stream); });
}

int iniSaveFile(IniDocument* doc, const char* path) noexcept {
  if (!doc || !path || !*path)
    return -22;
  return guarded([&] { return saveFile(*doc, path); });
}

}  // extern "C"
