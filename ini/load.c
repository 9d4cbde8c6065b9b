/* Loading streams and files: byte-order marks, and the split of the data into lines.
 *
 * The data is read into one buffer and each line is handed to the parser where it stands; only
 * the unfinished line at the end of a read moves to the front for the next one, and only a line
 * longer than the buffer makes it grow (on the heap; the first buffer is on the stack). LF, CR
 * and NUL end a line; a two-byte line end (CR LF or LF CR) counts once: a terminator that comes
 * first after a completed line and differs from the one that completed it is skipped. */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "ini/parse.h"

typedef size_t Word;
#define ONES ((Word)-1 / 0xFF)
#define HIGHS (ONES * 0x80)

enum { kFirstBuffer = 4096 };

/* The first LF, CR or NUL at or after p; the caller puts terminators after the data, so the
 * search needs no bound. */
static inline const char* findTerminator(const char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (;;) {
    Word x;
    memcpy(&x, p, sizeof x);
    const Word lf = x ^ (ONES * '\n');
    const Word cr = x ^ (ONES * '\r');
    /* A byte becomes 0x80 where it was zero; only bytes above a real zero can be wrong. */
    const Word hits = ((x - ONES) & ~x) | ((lf - ONES) & ~lf) | ((cr - ONES) & ~cr);
    if (hits & HIGHS)
      return p + (__builtin_ctzl((unsigned long)(hits & HIGHS)) >> 3);
    p += sizeof x;
  }
#else
  while (*p != '\n' && *p != '\r' && *p != '\0')
    ++p;
  return p;
#endif
}

static inline int isTerminator(unsigned char c) {
  return c == '\n' || c == '\r' || c == '\0';
}

typedef struct Splitter {
  char* buffer;
  size_t size; /* usable bytes; sizeof(Word) more follow for the terminators */
  int onHeap;
  size_t carried;  /* bytes of an unfinished line at the front */
  int atLineStart; /* nothing consumed since the last completed line */
  int lastTerminator;
  int32_t lines;
} Splitter;

static int grow(Splitter* sp) {
  if (sp->size > (size_t)INT_MAX / 2)
    return -12;
  const size_t size = sp->size * 2;
  char* bigger;
  if (sp->onHeap) {
    bigger = realloc(sp->buffer, size + sizeof(Word));
  } else {
    bigger = malloc(size + sizeof(Word));
    if (bigger)
      memcpy(bigger, sp->buffer, sp->carried);
  }
  if (!bigger)
    return -12;
  sp->buffer = bigger;
  sp->size = size;
  sp->onHeap = 1;
  return 0;
}

static int split(ZiParser* p, FILE* stream, char* firstBuffer) {
  Splitter sp = {firstBuffer, kFirstBuffer, 0, 0, 1, -1, 0};
  int result = 0;
  for (;;) {
    const size_t n = fread(sp.buffer + sp.carried, 1, sp.size - sp.carried, stream);
    if (ferror(stream)) {
      result = -5002;
      break;
    }
    if (n == 0) {
      if (sp.carried > 0) /* a last line without terminator */
        result = ziParseLine(p, sp.buffer, sp.carried, ++sp.lines);
      if (result == 0)
        result = ziParserFinish(p);
      break;
    }
    char* const end = sp.buffer + sp.carried + n;
    memset(end, '\n', sizeof(Word));
    const char* lineStart = sp.buffer;
    const char* at = sp.buffer + sp.carried;
    while (at < end) {
      if (sp.atLineStart && sp.lastTerminator >= 0 && isTerminator((unsigned char)*at) &&
          (unsigned char)*at != sp.lastTerminator) {
        lineStart = ++at; /* second half of CR LF or LF CR */
        sp.atLineStart = 0;
        continue;
      }
      const char* t = findTerminator(at);
      if (t == end) {
        sp.atLineStart = 0;
        break;
      }
      sp.lastTerminator = (unsigned char)*t;
      result = ziParseLine(p, lineStart, (size_t)(t - lineStart), ++sp.lines);
      if (result != 0)
        goto out;
      lineStart = at = t + 1;
      sp.atLineStart = 1;
    }
    sp.carried = (size_t)(end - lineStart);
    if (sp.carried > 0 && lineStart != sp.buffer)
      memmove(sp.buffer, lineStart, sp.carried);
    if (sp.carried == sp.size && (result = grow(&sp)) != 0)
      break;
  }
out:
  if (sp.onHeap)
    free(sp.buffer);
  return ziParserFail(p, result);
}

static int loadStream(IniDocument* doc, FILE* stream) {
  const long origin = ftell(stream);
  unsigned char head[4];
  const size_t n = fread(head, 1, 4, stream);
  if (ferror(stream))
    return -5002; /* e.g. a directory: fail before the document is emptied */
  if (n == 4 && ((head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) ||
                 (head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF)))
    return -3;
  const long start = (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) ? 3 : 0;
  if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
    return -3;
  if (origin < 0 || fseek(stream, origin + start, SEEK_SET) != 0)
    return -1;
  char buffer[kFirstBuffer + sizeof(Word)];
  ZiParser p;
  ziParserStart(&p, doc);
  return split(&p, stream, buffer);
}

INI_EXPORT int iniLoadStream(IniDocument* doc, FILE* stream) {
  if (!doc || !stream)
    return -22;
  return loadStream(doc, stream);
}

INI_EXPORT int iniLoadFile(IniDocument* doc, const char* path) {
  if (!doc || !path)
    return -22;
  FILE* f = fopen(path, "rbe"); /* 'e': close-on-exec, so no child process inherits it */
  if (!f) {
    struct stat st;
    return stat(path, &st) != 0 ? -22 : -5001;
  }
  struct stat st;
  const int64_t mtime = fstat(fileno(f), &st) == 0 ? (int64_t)st.st_mtime : 0;
  /* Copied before the load, so that a successful load is never recorded by halves. */
  char* name = ziStrdup(path, strlen(path));
  int result = -12;
  if (name) {
    result = loadStream(doc, f);
    if (result >= 0) {
      free(doc->fileName);
      doc->fileName = name;
      doc->modificationTime = mtime;
    } else {
      free(name);
    }
  }
  fclose(f);
  return result;
}
