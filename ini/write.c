/* The writer (document to lines) and the stream write shared by both saves. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "ini/write.h"

typedef struct Writer {
  const IniDocument* doc;
  IniLineSink sink;
  void* context;
  int result;
  char* line; /* one buffer for every key line, grown as needed */
  size_t room;
} Writer;

static int emit(Writer* w, const char* text) {
  w->result = w->sink(w->context, text);
  return w->result;
}

static int emitComments(Writer* w, const IniComment* c) {
  for (; c; c = c->next) {
    if (emit(w, c->text) < 0)
      return w->result;
  }
  return 0;
}

static char* lineBuffer(Writer* w, size_t length) {
  if (length + 1 > w->room) {
    char* bigger = realloc(w->line, length + 1);
    if (!bigger)
      return NULL;
    w->line = bigger;
    w->room = length + 1;
  }
  return w->line;
}

/* key + suffix + separator + [quote] piece [quote] */
static int keyValue(Writer* w, const IniEntry* e, const char* suffix, size_t suffixLength,
                    const char* separator, size_t separatorLength, const char* piece,
                    size_t pieceLength) {
  const size_t quotes = e->quote ? 2 : 0;
  const size_t length = e->keyLength + suffixLength + separatorLength + quotes + pieceLength;
  char* out = lineBuffer(w, length);
  if (!out)
    return w->result = -12;
  memcpy(out, e->text, e->keyLength);
  out += e->keyLength;
  memcpy(out, suffix, suffixLength);
  out += suffixLength;
  memcpy(out, separator, separatorLength);
  out += separatorLength;
  if (e->quote)
    *out++ = (char)e->quote;
  memcpy(out, piece, pieceLength);
  out += pieceLength;
  if (e->quote)
    *out++ = (char)e->quote;
  *out = '\0';
  return emit(w, w->line);
}

/* One key line, or numbered continuation lines when it does not fit in lineWidth. */
static int keyLines(Writer* w, const IniEntry* e) {
  const int spaced = (w->doc->writeFlags & INI_WRITE_SPACED_SEPARATOR) != 0;
  const char* separator = spaced ? " = " : "=";
  const size_t separatorLength = spaced ? 3 : 1;
  const char* value = ziValue((IniEntry*)e);
  const long long quoteLength = e->quote ? 2 : 0;
  const long long n = (long long)e->keyLength + (long long)e->valueLength +
                      (long long)separatorLength + quoteLength;
  const long long limit = w->doc->lineWidth == -1 ? n : w->doc->lineWidth;
  if (n <= limit)
    return keyValue(w, e, "", 0, separator, separatorLength, value, e->valueLength);
  /* 12 = " Line", four digits and the spaced separator. */
  const long long width = limit - (long long)e->keyLength - 12 - quoteLength;
  if (width <= 0)
    return w->result = -2;
  const char splitChar = (char)w->doc->splitChar;
  size_t at = 0;
  int number = 1;
  do {
    /* Past 9999 the number grows a digit; the piece gives way so the line still fits,
     * keeping at least one character so a long value is never refused for it. */
    size_t pieceWidth = (size_t)width;
    for (int big = number; big > 9999 && pieceWidth > 1; big /= 10)
      --pieceWidth;
    size_t length = e->valueLength - at;
    if (length > pieceWidth) {
      length = pieceWidth;
      if (splitChar) {
        for (size_t k = pieceWidth; k > 0; --k) {
          if (value[at + k - 1] == splitChar) {
            length = k;
            break;
          }
        }
      }
    }
    char suffix[32];
    const int suffixLength = snprintf(suffix, sizeof suffix, " Line%04d", number++);
    if (keyValue(w, e, suffix, (size_t)suffixLength, separator, separatorLength, value + at,
                 length) < 0)
      return w->result;
    at += length;
  } while (at < e->valueLength);
  return w->result;
}

static int writeDocument(Writer* w) {
  const IniDocument* doc = w->doc;
  const int comments = (doc->writeFlags & INI_WRITE_COMMENTS) != 0;
  const IniSection* previous = NULL;
  for (uint32_t i = 0; i < doc->sectionCount; ++i) {
    const IniSection* s = doc->sections[i];
    const int isNull = strcmp(s->name, "(null)") == 0;
    if (comments && s->line == -1 && previous && previous->line != -1) {
      if (emit(w, "") < 0)
        return w->result;
    }
    if (!isNull) {
      if (comments && emitComments(w, s->comments) < 0)
        return w->result;
      char* out = lineBuffer(w, (size_t)s->nameLength + 2);
      if (!out)
        return w->result = -12;
      out[0] = '[';
      memcpy(out + 1, s->name, s->nameLength);
      out[s->nameLength + 1] = ']';
      out[s->nameLength + 2] = '\0';
      if (emit(w, out) < 0)
        return w->result;
    }
    for (uint32_t k = 0; k < s->count; ++k) {
      const IniEntry* e = s->entries[k];
      if (comments && emitComments(w, e->comments) < 0)
        return w->result;
      if (keyLines(w, e) < 0)
        return w->result;
    }
    if (!comments || (s->line == -1 && !isNull)) {
      if (emit(w, "") < 0)
        return w->result;
    }
    previous = s;
  }
  if (comments)
    emitComments(w, doc->pendingComments);
  return w->result;
}

int ziWrite(const IniDocument* doc, IniLineSink sink, void* context) {
  Writer w = {doc, sink, context, 0, NULL, 0};
  const int r = writeDocument(&w);
  free(w.line);
  return r;
}

typedef struct FileSink {
  FILE* f;
  int first; /* no line written yet and no byte-order mark in front */
} FileSink;

static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};

static int fileSink(void* context, const char* line) {
  FileSink* sink = context;
  FILE* f = sink->f;
  if (sink->first) {
    sink->first = 0;
    /* A file whose first bytes are FF FE or FE FF reads back as UTF-16 and is refused (-3), so
     * the document would be lost on its next load. A UTF-8 mark in front keeps it loadable;
     * the loader drops the mark again. */
    const unsigned char a = (unsigned char)line[0];
    const unsigned char b = a != 0 ? (unsigned char)line[1] : 0;
    if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) {
      if (fwrite(kBom, 1, 3, f) != 3)
        return -28;
    }
  }
  const size_t n = strlen(line);
  if (fwrite(line, 1, n, f) != n)
    return -28;
  if (fputc('\n', f) == EOF)
    return -28;
  return 0;
}

int ziWriteStream(const IniDocument* doc, FILE* f) {
  if (doc->writeFlags & INI_WRITE_BOM) {
    if (fwrite(kBom, 1, 3, f) != 3)
      return -28;
  }
  FileSink sink = {f, !(doc->writeFlags & INI_WRITE_BOM)};
  const int r = ziWrite(doc, fileSink, &sink);
  if (r < 0)
    return r;
  if (fflush(f) != 0)
    return -28;
  return 0;
}

INI_EXPORT int iniWrite(IniDocument* doc, IniLineSink sink, void* context) {
  if (!doc || !sink)
    return -22;
  return ziWrite(doc, sink, context);
}

INI_EXPORT int iniSaveStream(IniDocument* doc, FILE* stream, int keepPosition) {
  if (!doc || !stream)
    return -22;
  if (doc->writeFlags & INI_WRITE_SAFE)
    return -5;
  if (!keepPosition) {
    /* Output still buffered in the stream must not land behind the truncation point. */
    if (fflush(stream) != 0)
      return -5;
    if (ftruncate(fileno(stream), 0) != 0)
      return (errno == EBADF || errno == EACCES) ? -13 : -5;
    if (fseek(stream, 0, SEEK_SET) != 0)
      return -5;
  }
  return ziWriteStream(doc, stream);
}
