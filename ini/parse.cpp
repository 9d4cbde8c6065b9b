// Line reader, parser, continuation merge and loading.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ini/document.h"

namespace zulini {
namespace {

// Bytes requested from fread per refill of the reader's chunk.
constexpr int kChunkSize = 2084;

// Splits a byte stream into lines. LF, CR and NUL end a line; a two-byte line end (CR LF or
// LF CR) counts once, recognised as a terminator that differs from the previous one and comes
// first after a completed line.
struct IniLineReader {
  FILE* stream = nullptr;
  char chunk[kChunkSize];
  // Count of valid bytes in `chunk`; `position` is the next one to consume.
  int unread = 0;
  int position = 0;
  // Reported as lineNumber, so the first completed line is 1.
  int32_t completedLines = 0;
  // The byte that ended the previous line (LF, CR or NUL); -1 before any line ends.
  int lastTerminator = -1;
  bool lineHasChars = false;  // characters stored for the current line in earlier calls
  bool atLineStart = true;    // nothing consumed since the last completed line
};

// Returns -5002 on a stream error, 0 at end of stream, otherwise the bytes read.
int readChunk(IniLineReader& r) {
  size_t n = fread(r.chunk, 1, kChunkSize, r.stream);
  if (ferror(r.stream))
    return -5002;
  return static_cast<int>(n);
}

// Fills at most maxChars bytes plus a terminator. When room runs out first, it returns with
// lineComplete and endOfInput both 0, and the caller enlarges the buffer and calls again to append
// the rest of the line.
int iniReadLine(void* source, char* buffer, int maxChars, int* endOfInput, int* lineComplete,
                int* lineNumber) {
  auto& r = *static_cast<IniLineReader*>(source);
  *endOfInput = 0;
  *lineComplete = 0;
  int stored = 0;
  while (!*endOfInput && !*lineComplete && stored < maxChars) {
    if (r.position >= r.unread) {
      int n = readChunk(r);
      if (n < 0) {
        buffer[stored] = '\0';
        return n;
      }
      r.position = 0;
      r.unread = n;
      // At end of stream, pending text completes a last unterminated line. For "a" with no
      // newline, the first call returns "a" complete; the next call stores nothing and reports
      // endOfInput.
      if (n == 0) {
        // lineHasChars covers text already returned by an earlier call that ran out of room, so
        // that line still completes.
        if (stored > 0 || r.lineHasChars) {
          *lineComplete = 1;
        } else {
          *endOfInput = 1;
        }
        break;
      }
    }
    // Copy the plain bytes up to the next terminator or the end of room in one pass.
    const char* p = r.chunk + r.position;
    const char* end = r.chunk + r.unread;
    int room = maxChars - stored;
    // Never copies beyond the caller's room.
    if (end - p > room)
      end = p + room;
    const char* q = p;
    while (q < end && *q != '\n' && *q != '\r' && *q != '\0')
      ++q;
    if (q > p) {
      std::memcpy(buffer + stored, p, static_cast<size_t>(q - p));
      stored += static_cast<int>(q - p);
      r.position += static_cast<int>(q - p);
      r.lineHasChars = true;
      r.atLineStart = false;
      // Goes round again rather than reading *q, which may be past the room or the chunk.
      continue;
    }
    // Here q equals p and points at a terminator: the loop guarantees room, and the copy branch
    // continues whenever plain bytes were found.
    int c = static_cast<unsigned char>(*q);
    ++r.position;
    // For "a\r\nb" the CR ends "a" and the LF is skipped. For "a\n\nb" the repeated LF yields an
    // empty line. For "\r\n\r\n" the result is two empty lines.
    if (r.atLineStart && r.lastTerminator >= 0 && c != r.lastTerminator) {
      r.atLineStart = false;  // second half of CR LF or LF CR
      continue;
    }
    r.lastTerminator = c;
    *lineComplete = 1;
  }
  buffer[stored] = '\0';
  if (*lineComplete) {
    // Counted only on completion, so a partial read reports the number of the line before it.
    ++r.completedLines;
    r.lineHasChars = false;
    r.atLineStart = true;
  }
  *lineNumber = r.completedLines;
  return 0;
}

// Parses a continuation key "<base> Line<digits>": the first " Line" counts and the digits run
// to the end of the key.
struct Continuation {
  bool is = false;
  long number = 0;
  size_t baseLength = 0;
};

// Example: "Path Line12" gives base length 4 and number 12. "Path Line" (no digits), "Path Line1x"
// and numbers above INT32_MAX give an ordinary key.
Continuation continuationOf(const std::string& key) {
  Continuation c;
  // Only the first " Line" is tried: "A Line B Line1" fails because " B Line1" is not all digits.
  size_t at = key.find(" Line");
  if (at == std::string::npos)
    return c;
  size_t digits = at + 5;
  if (digits >= key.size())
    return c;
  long number = 0;
  for (size_t i = digits; i < key.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(key[i]);
    if (!isDigit(ch))
      return c;
    // The same range on every target: a number beyond 32 bits makes an ordinary key.
    if (number > (INT32_MAX - (ch - '0')) / 10)
      return c;
    number = number * 10 + (ch - '0');
  }
  c.is = true;
  c.number = number;
  c.baseLength = at;
  return c;
}

// Joins each run of continuation keys (number 1, then any numbers other than 1) into its first
// entry, named by the base name.
void mergeContinuations(IniSection& section) {
  auto& entries = section.entries;
  size_t i = 0;
  // A section without any continuation key returns early and skips the rebuild.
  while (i < entries.size() && !(continuationOf(entries[i]->key).is))
    ++i;
  if (i == entries.size())
    return;

  std::vector<std::unique_ptr<IniEntry>> kept;
  kept.reserve(entries.size());
  for (size_t j = 0; j < i; ++j)
    kept.push_back(std::move(entries[j]));
  while (i < entries.size()) {
    Continuation c = continuationOf(entries[i]->key);
    // A piece numbered other than 1 that does not follow a run start is kept as an ordinary key.
    if (!c.is || c.number != 1) {
      kept.push_back(std::move(entries[i++]));
      continue;
    }
    std::unique_ptr<IniEntry> first = std::move(entries[i++]);
    std::string value = first->value;
    size_t runEnd = i;
    // The run takes any continuation key not numbered 1, whatever its base name. "A Line1=x", "A
    // Line2=y", "B Line3=z" become one entry "A" = "xyz".
    while (runEnd < entries.size()) {
      Continuation more = continuationOf(entries[runEnd]->key);
      if (!more.is || more.number == 1)
        break;
      value += entries[runEnd]->value;
      ++runEnd;
    }
    // The first entry keeps its line, quote and comments, and its key is cut to the base name.
    first->key.resize(c.baseLength);
    first->value.swap(value);
    kept.push_back(std::move(first));
    i = runEnd;  // the other entries of the run stay behind and are freed with `entries`
  }
  entries.swap(kept);
  // Running out of memory here fails the whole parse, which empties the document (see parse).
  rebuildKeyIndex(section);
}

// Double quotes are tested first: "\"ab\"" becomes ab with quote '"'. A lone quote character is
// too short to strip.
void applyQuoteRules(const IniDocument& doc, IniEntry& e) {
  e.quote = 0;
  const std::string& v = e.value;
  if (v.size() < 2)
    return;
  if ((doc.readFlags & INI_READ_STRIP_DOUBLE_QUOTES) && v.front() == '"' && v.back() == '"') {
    e.quote = '"';
  } else if ((doc.readFlags & INI_READ_STRIP_SINGLE_QUOTES) && v.front() == '\'' &&
             v.back() == '\'') {
    e.quote = '\'';
  }
  if (e.quote)
    e.value = v.substr(1, v.size() - 2);
}

class Parser {
 public:
  explicit Parser(IniDocument& doc) : doc_(doc) {}

  // Leading white space is skipped, then ';' makes a comment and '[' a header; everything else is
  // tried as a key line.
  void line(std::string_view raw, int32_t number) {
    size_t skip = 0;
    while (skip < raw.size() && isSpace(static_cast<unsigned char>(raw[skip])))
      ++skip;
    std::string_view s = raw.substr(skip);
    if (!s.empty() && s[0] == ';')
      return comment(raw, number);
    if (!s.empty() && s[0] == '[')
      return header(raw, s, number);
    keyLine(raw, s, number);
  }

 private:
  // Comments wait in pendingComments until the next header or key line takes them.
  void comment(std::string_view raw, int32_t number) {
    if (doc_.readFlags & INI_READ_KEEP_COMMENTS) {
      doc_.pendingComments.push_back(IniComment{std::string(raw), number});
    }
  }

  void unrecognised(std::string_view raw, int32_t number) {
    if (doc_.firstUnrecognizedLine == -1)
      doc_.firstUnrecognizedLine = number;
    comment(raw, number);
  }

  // Takes the text between '[' and the first ']', trimmed; anything after ']' is ignored. "[ A B ]
  // x" names section "A B", while "[]" and "[ ]" are unrecognised.
  void header(std::string_view raw, std::string_view s, int32_t number) {
    size_t begin = 1;
    while (begin < s.size() && isSpace(static_cast<unsigned char>(s[begin])))
      ++begin;
    size_t close = s.find(']', begin);
    if (close == std::string_view::npos)
      return unrecognised(raw, number);
    std::string_view name = trimRight(s.substr(begin, close - begin));
    if (name.empty())
      return unrecognised(raw, number);
    std::string nameText(name);
    // With unique names, a repeated header reopens the earlier section: its comments and line are
    // replaced and the following keys go into it.
    IniSection* existing = doc_.uniqueNames ? findSection(doc_, nameText.c_str()) : nullptr;
    if (existing) {
      existing->comments = std::move(doc_.pendingComments);
      // A moved-from vector is valid but unspecified, so it is cleared to be sure it starts empty.
      doc_.pendingComments.clear();
      existing->line = number;
      current_ = existing;
      return;
    }
    auto section = std::make_unique<IniSection>();
    section->name = std::move(nameText);
    section->line = number;
    IniSection& added = appendSection(doc_, std::move(section));
    added.comments = std::move(doc_.pendingComments);
    doc_.pendingComments.clear();
    current_ = &added;
  }

  void keyLine(std::string_view raw, std::string_view s, int32_t number) {
    const bool relaxed = doc_.readFlags & INI_READ_RELAXED;
    // In relaxed mode the earlier of '=' and ':' separates, and "a:=b" gives key a and value b.
    size_t sep = relaxed ? s.find_first_of("=:") : s.find('=');
    if (sep == std::string_view::npos)
      return unrecognised(raw, number);
    std::string_view key = trimRight(s.substr(0, sep));
    if (key.empty())
      return unrecognised(raw, number);
    size_t valueStart = sep + 1;
    if (relaxed && s[sep] == ':' && valueStart < s.size() && s[valueStart] == '=')
      ++valueStart;
    // The value is trimmed before the quote rules, so "  'x'  " strips to x.
    std::string_view value = trim(s.substr(valueStart));
    if (value.empty() && !(doc_.readFlags & INI_READ_EMPTY_VALUES)) {
      return unrecognised(raw, number);
    }
    if (!current_) {
      if (!relaxed)
        return;  // keys before the first header are dropped without trace
      // Relaxed mode keeps keys that come before any header, in a section named "(null)".
      auto section = std::make_unique<IniSection>();
      section->name = "(null)";
      current_ = &appendSection(doc_, std::move(section));
    }
    std::string keyText(key);
    // With unique names a repeated key overwrites the value of the first one, which keeps its
    // position.
    IniEntry* existing = doc_.uniqueNames ? findKey(doc_, *current_, keyText.c_str()) : nullptr;
    if (existing) {
      existing->value.assign(value);
      applyQuoteRules(doc_, *existing);
      existing->comments = std::move(doc_.pendingComments);
      doc_.pendingComments.clear();
      existing->line = number;
      return;
    }
    auto entry = std::make_unique<IniEntry>();
    entry->key = std::move(keyText);
    entry->value.assign(value);
    applyQuoteRules(doc_, *entry);
    entry->line = number;
    IniEntry& added = appendEntry(*current_, std::move(entry));
    added.comments = std::move(doc_.pendingComments);
    doc_.pendingComments.clear();
  }

  IniDocument& doc_;
  IniSection* current_ = nullptr;
};

int parseLines(IniDocument& doc, IniLineSource lineSource, void* source) {
  if (!lineSource)
    return -22;
  // The document is emptied before reading starts, even if the line source fails at once.
  clearDocument(doc);
  doc.firstUnrecognizedLine = -1;
  std::vector<char> buffer(256);
  Parser parser(doc);
  for (;;) {
    int endOfInput = 0, lineComplete = 0, lineNumber = 0;
    // One byte is held back for the reader's terminator.
    int r = lineSource(source, buffer.data(), static_cast<int>(buffer.size()) - 1, &endOfInput,
                       &lineComplete, &lineNumber);
    if (r < 0)
      return r;
    while (!lineComplete) {
      // Continuations are merged only once the whole input has been read, so runs that span many
      // lines are complete.
      if (endOfInput) {
        for (auto& s : doc.sections)
          mergeContinuations(*s);
        return 0;
      }
      size_t old = buffer.size();
      // Keeps the doubled size representable as the int passed to lineSource.
      if (old > static_cast<size_t>(INT_MAX / 2))
        return -12;
      buffer.resize(old * 2);
      // The continuation overwrites the previous terminator at old - 1 and may add old bytes. A
      // 256-byte buffer grows to 512, holding up to 511 characters plus the terminator.
      r = lineSource(source, buffer.data() + old - 1, static_cast<int>(old), &endOfInput,
                     &lineComplete, &lineNumber);
      if (r < 0)
        return r;
    }
    // strlen is exact here because the reader treats NUL as a line end and never stores one.
    parser.line(std::string_view(buffer.data(), strlen(buffer.data())), lineNumber);
  }
}

int parse(IniDocument& doc, IniLineSource lineSource, void* source) {
  try {
    return parseLines(doc, lineSource, source);
  } catch (const std::bad_alloc&) {
    // Out of memory part-way: a document holding only the lines read so far could later be
    // saved over the complete file. It is left empty instead (the caller sees -12).
    clearDocument(doc);
    throw;
  }
}

// Checks for byte order marks. The UTF-32 marks are tested before the UTF-16 ones because FF FE
// also starts UTF-32 LE. Both kinds give -3, while a UTF-8 mark (EF BB BF) is skipped by seeking 3
// bytes past the starting position.
int loadStream(IniDocument& doc, FILE* stream) {
  long origin = ftell(stream);
  unsigned char head[4];
  size_t n = fread(head, 1, 4, stream);
  if (ferror(stream))
    return -5002;  // e.g. a directory: fail before the document is emptied
  if (n == 4 && ((head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) ||
                 (head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF))) {
    return -3;
  }
  long start = (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) ? 3 : 0;
  if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
    return -3;
  }
  // Seeking back is needed because the 4 sniffed bytes were already consumed; a stream whose
  // position cannot be read or set returns -1.
  if (origin < 0 || fseek(stream, origin + start, SEEK_SET) != 0)
    return -1;
  // Allocated on the heap since it holds the whole 2084-byte chunk.
  auto reader = std::make_unique<IniLineReader>();
  reader->stream = stream;
  return parse(doc, iniReadLine, reader.get());
}

}  // namespace
}  // namespace zulini

using namespace zulini;

extern "C" {

// Accepts only options 0; returns nullptr on any other value or when allocation fails.
IniDocument* iniCreate(int options) noexcept {
  if (options != 0)
    return nullptr;
  try {
    return new IniDocument();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void iniDestroy(IniDocument* doc) noexcept {
  delete doc;
}

int iniParse(IniDocument* doc, IniLineSource lineSource, void* source) noexcept {
  if (!doc)
    return -22;
  return guarded([&] { return parse(*doc, lineSource, source); });
}

int iniLoadStream(IniDocument* doc, FILE* stream) noexcept {
  if (!doc || !stream)
    return -22;
  return guarded([&] { return loadStream(*doc, stream); });
}

int iniLoadFile(IniDocument* doc, const char* path) noexcept {
  if (!doc || !path)
    return -22;
  FILE* f = fopen(path, "rbe");  // 'e': close-on-exec, so no child process inherits it
  // stat tells a missing path (-22) from one that exists but cannot be opened (-5001).
  if (!f) {
    struct stat st;
    return stat(path, &st) != 0 ? -22 : -5001;
  }
  int result = guarded([&] {
    struct stat st;
    // The time is taken from the open handle before loading; 0 when fstat fails.
    int64_t mtime = fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
    std::string name(path);  // allocated before the load so success is never half-recorded
    int r = loadStream(*doc, f);
    // The name and time change only on success; iniHasFileChanged compares against them.
    if (r >= 0) {
      doc->fileName.swap(name);
      doc->modificationTime = mtime;
    }
    return r;
  });
  // The file is closed on every path that opened it, after the guarded load returns.
  fclose(f);
  return result;
}

// Returns -4 when no file was loaded, -22 when the file cannot be stat'ed, and otherwise 1 or 0 by
// comparing modification times.
int iniHasFileChanged(IniDocument* doc) noexcept {
  if (!doc)
    return -22;
  if (doc->fileName.empty())
    return -4;
  struct stat st;
  if (stat(doc->fileName.c_str(), &st) != 0)
    return -22;
  return static_cast<int64_t>(st.st_mtime) != doc->modificationTime ? 1 : 0;
}

// Returns the previous setting; it takes effect for later parses and lookups.
int iniSetUniqueNames(IniDocument* doc, int unique) noexcept {
  if (!doc)
    return -22;
  int previous = doc->uniqueNames;
  doc->uniqueNames = unique;
  return previous;
}

int iniSetCaseSensitive(IniDocument* doc, int caseSensitive) noexcept {
  if (!doc)
    return -22;
  int previous = doc->caseSensitive;
  doc->caseSensitive = caseSensitive;
  return previous;
}

int iniSetReadFlags(IniDocument* doc, uint32_t flags) noexcept {
  if (!doc)
    return -22;
  doc->readFlags = flags;
  return 1;
}

int iniSetWriteOptions(IniDocument* doc, int width, int splitChar, uint32_t writeFlags) noexcept {
  if (!doc)
    return -22;
  // The unsigned cast rejects negative values along with values above 127.
  if (static_cast<unsigned>(splitChar) > 127)
    return -5021;
  doc->lineWidth = width;
  doc->splitChar = splitChar;
  doc->writeFlags = writeFlags;
  return 1;
}

// lastLine is set by successful value lookups; -22 stands for a null document.
int iniGetLastLine(IniDocument* doc) noexcept {
  return doc ? doc->lastLine : -22;
}

int iniGetFirstUnrecognizedLine(IniDocument* doc) noexcept {
  return doc ? doc->firstUnrecognizedLine : -22;
}

}  // extern "C"
