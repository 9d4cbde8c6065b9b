/* The parser: line classification, the continuation merge and iniParse over a line source.
 * Lines arrive as a pointer and a length; the stream loader (load.c) hands them over straight
 * from its read buffer. */
#include <limits.h>
#include <stdlib.h>

#include "ini/parse.h"

static int comment(ZiParser* p, const char* raw, size_t length, int32_t line) {
  IniDocument* doc = p->doc;
  if (!(doc->readFlags & INI_READ_KEEP_COMMENTS))
    return 0;
  if (length > UINT32_MAX - 1 || length > SIZE_MAX - sizeof(IniComment) - 1)
    return -12;
  IniComment* c = ziArenaAlloc(&doc->arena, sizeof(IniComment) + length + 1);
  if (!c)
    return -12;
  c->next = NULL;
  c->line = line;
  c->length = (uint32_t)length;
  memcpy(c->text, raw, length);
  c->text[length] = '\0';
  *p->pendingTail = c;
  p->pendingTail = &c->next;
  return 0;
}

static int unrecognised(ZiParser* p, const char* raw, size_t length, int32_t line) {
  if (p->doc->firstUnrecognizedLine == -1)
    p->doc->firstUnrecognizedLine = line;
  return comment(p, raw, length, line);
}

/* The pending comment lines go to the item that follows them. */
static IniComment* takePending(ZiParser* p) {
  IniComment* taken = p->doc->pendingComments;
  p->doc->pendingComments = NULL;
  p->pendingTail = &p->doc->pendingComments;
  return taken;
}

static int header(ZiParser* p, const char* raw, size_t length, const char* s, const char* end,
                  int32_t line) {
  IniDocument* doc = p->doc;
  const char* begin = s + 1;
  while (begin < end && ziIsSpace((unsigned char)*begin))
    ++begin;
  const char* close = memchr(begin, ']', (size_t)(end - begin));
  if (!close)
    return unrecognised(p, raw, length, line);
  const size_t nameLength = ziTrimRight(begin, (size_t)(close - begin));
  if (nameLength == 0)
    return unrecognised(p, raw, length, line);
  if (doc->uniqueNames) {
    ZiName name = {begin, nameLength, begin, nameLength, 0, 0};
    IniSection* existing = ziFindSection(doc, &name);
    if (existing) {
      existing->comments = takePending(p);
      existing->line = line;
      p->current = existing;
      return 0;
    }
  }
  if (ziReserveSection(doc) != 0)
    return -12;
  IniSection* s2 = ziNewSection(doc, begin, nameLength, 1);
  if (!s2)
    return -12;
  s2->line = line;
  s2->comments = takePending(p);
  ziAppendSection(doc, s2);
  p->current = s2;
  return 0;
}

/* A key "<base> Line<digits>": the first " Line" counts, the digits run to the end of the key
 * and their value fits in 32 bits (the same range on every target). */
typedef struct Continuation {
  int is;
  int32_t number;
  size_t baseLength;
} Continuation;

/* Where the digits at the end of the key start, when " Line" stands directly before them (a
 * cheap test that rules out almost every ordinary key); 0 otherwise. */
static inline size_t digitsAfterLine(const char* key, size_t length) {
  size_t digits = length;
  while (digits > 0 && ziIsDigit((unsigned char)key[digits - 1]))
    --digits;
  if (digits == length || digits < 5 || memcmp(key + digits - 5, " Line", 5) != 0)
    return 0;
  return digits;
}

static Continuation continuationOf(const char* key, size_t length) {
  Continuation c = {0, 0, 0};
  const size_t digits = digitsAfterLine(key, length);
  /* ...and that " Line" is the first one in the key. */
  if (digits == 0 || memmem(key, digits - 1, " Line", 5))
    return c;
  int32_t number = 0;
  for (size_t i = digits; i < length; ++i) {
    const int d = key[i] - '0';
    if (number > (INT32_MAX - d) / 10)
      return c;
    number = number * 10 + d;
  }
  c.is = 1;
  c.number = number;
  c.baseLength = digits - 5;
  return c;
}

static void quoteRules(uint32_t flags, const char** value, size_t* length, uint8_t* quote) {
  *quote = 0;
  const char* v = *value;
  const size_t n = *length;
  if (n < 2)
    return;
  if ((flags & INI_READ_STRIP_DOUBLE_QUOTES) && v[0] == '"' && v[n - 1] == '"') {
    *quote = '"';
  } else if ((flags & INI_READ_STRIP_SINGLE_QUOTES) && v[0] == '\'' && v[n - 1] == '\'') {
    *quote = '\'';
  } else {
    return;
  }
  *value = v + 1;
  *length = n - 2;
}

static int keyLine(ZiParser* p, const char* raw, size_t length, const char* s, const char* end,
                   int32_t line) {
  IniDocument* doc = p->doc;
  const uint32_t flags = doc->readFlags;
  const int relaxed = (flags & INI_READ_RELAXED) != 0;
  const char* sep = memchr(s, '=', (size_t)(end - s));
  if (relaxed) {
    const char* colon = memchr(s, ':', (size_t)((sep ? sep : end) - s));
    if (colon)
      sep = colon;
  }
  if (!sep)
    return unrecognised(p, raw, length, line);
  const size_t keyLength = ziTrimRight(s, (size_t)(sep - s));
  if (keyLength == 0)
    return unrecognised(p, raw, length, line);
  const char* value = sep + 1;
  if (relaxed && *sep == ':' && value < end && *value == '=')
    ++value;
  while (value < end && ziIsSpace((unsigned char)*value))
    ++value;
  size_t valueLength = ziTrimRight(value, (size_t)(end - value));
  if (valueLength == 0 && !(flags & INI_READ_EMPTY_VALUES))
    return unrecognised(p, raw, length, line);

  if (!p->current) {
    if (!relaxed)
      return 0; /* keys before the first header are dropped without trace */
    if (ziReserveSection(doc) != 0)
      return -12;
    IniSection* nullSection = ziNewSection(doc, "(null)", 6, 1);
    if (!nullSection)
      return -12;
    ziAppendSection(doc, nullSection);
    p->current = nullSection;
  }
  IniSection* section = p->current;
  uint8_t quote;
  quoteRules(flags, &value, &valueLength, &quote);

  /* One probe finds the key or the place for it. */
  if (ziReserveEntry(section) != 0)
    return -12;
  ZiName name = {s, keyLength, s, keyLength, ziHash(s, keyLength), 1};
  uint32_t slot;
  const int64_t found = ziFindKeyOrSlot(doc, section, &name, doc->uniqueNames != 0, &slot);
  if (found >= 0) {
    if (ziReplaceValue(doc, section, (uint32_t)found, value, valueLength, 1) != 0)
      return -12;
    IniEntry* e = section->entries[found];
    e->quote = quote;
    e->comments = takePending(p);
    e->line = line;
    return 0;
  }
  IniEntry* e = ziNewEntry(doc, s, keyLength, value, valueLength, 1);
  if (!e)
    return -12;
  e->quote = quote;
  e->line = line;
  e->comments = takePending(p);
  ziAppendEntryAt(section, e, name.hash, slot);
  /* Only sections that hold a key shaped like a continuation key are merged at the end. */
  if (digitsAfterLine(s, keyLength) && continuationOf(s, keyLength).is)
    section->flags |= ZI_CONTINUED;
  return 0;
}

int ziParseLine(ZiParser* p, const char* raw, size_t length, int32_t line) {
  const char* end = raw + length;
  const char* s = raw;
  while (s < end && ziIsSpace((unsigned char)*s))
    ++s;
  if (s < end && *s == ';')
    return comment(p, raw, length, line);
  if (s < end && *s == '[')
    return header(p, raw, length, s, end, line);
  return keyLine(p, raw, length, s, end, line);
}

/* Joins each run of continuation keys (number 1, then any numbers other than 1) into one
 * entry named by the base name, holding the pieces' values in order; the first piece's line,
 * quote and comments stay. */
static int mergeSection(IniDocument* doc, IniSection* section) {
  IniEntry** entries = section->entries;
  const uint32_t count = section->count;
  uint32_t kept = 0;
  uint32_t i = 0;
  while (i < count) {
    const Continuation c = continuationOf(entries[i]->text, entries[i]->keyLength);
    if (!c.is || c.number != 1) {
      entries[kept++] = entries[i++];
      continue;
    }
    size_t total = entries[i]->valueLength;
    uint32_t runEnd = i + 1;
    while (runEnd < count) {
      const Continuation more = continuationOf(entries[runEnd]->text, entries[runEnd]->keyLength);
      if (!more.is || more.number == 1)
        break;
      total += entries[runEnd]->valueLength;
      ++runEnd;
    }
    if (total > UINT32_MAX - 2)
      return -12;
    IniEntry* first = entries[i];
    IniEntry* merged = ziNewEntry(doc, first->text, c.baseLength, NULL, total, 1);
    if (!merged)
      return -12;
    char* out = ziValue(merged);
    for (uint32_t k = i; k < runEnd; ++k) {
      memcpy(out, ziValue(entries[k]), entries[k]->valueLength);
      out += entries[k]->valueLength;
    }
    merged->comments = first->comments;
    merged->line = first->line;
    merged->quote = first->quote;
    entries[kept++] = merged;
    i = runEnd; /* the other pieces are left behind in the arena */
  }
  section->count = kept;
  ziRebuildKeys(section);
  return 0;
}

int ziParserFinish(ZiParser* p) {
  IniDocument* doc = p->doc;
  for (uint32_t i = 0; i < doc->sectionCount; ++i) {
    IniSection* s = doc->sections[i];
    if ((s->flags & ZI_CONTINUED) && mergeSection(doc, s) != 0)
      return -12;
  }
  return 0;
}

void ziParserStart(ZiParser* p, IniDocument* doc) {
  ziClearDocument(doc);
  doc->firstUnrecognizedLine = -1;
  p->doc = doc;
  p->current = NULL;
  p->pendingTail = &doc->pendingComments;
}

/* Out of memory part-way: a document holding only the lines read so far could later be saved
 * over the complete file, so it is left empty instead. */
int ziParserFail(ZiParser* p, int result) {
  if (result == -12)
    ziClearDocument(p->doc);
  return result;
}

static int parseLines(IniDocument* doc, IniLineSource lineSource, void* source) {
  ZiParser p;
  ziParserStart(&p, doc);
  size_t size = 256;
  char* buffer = malloc(size);
  if (!buffer)
    return -12;
  int result;
  for (;;) {
    int endOfInput = 0, lineComplete = 0, lineNumber = 0;
    result = lineSource(source, buffer, (int)size - 1, &endOfInput, &lineComplete, &lineNumber);
    if (result < 0)
      break;
    while (!lineComplete) {
      if (endOfInput)
        goto done;
      const size_t old = size;
      if (old > (size_t)INT_MAX / 2) {
        result = -12;
        goto failed;
      }
      char* bigger = realloc(buffer, old * 2);
      if (!bigger) {
        result = -12;
        goto failed;
      }
      buffer = bigger;
      size = old * 2;
      result =
          lineSource(source, buffer + old - 1, (int)old, &endOfInput, &lineComplete, &lineNumber);
      if (result < 0)
        goto failed;
    }
    result = ziParseLine(&p, buffer, strlen(buffer), lineNumber);
    if (result < 0)
      goto failed;
  }
failed:
  free(buffer);
  return ziParserFail(&p, result);
done:
  free(buffer);
  return ziParserFail(&p, ziParserFinish(&p));
}

INI_EXPORT int iniParse(IniDocument* doc, IniLineSource lineSource, void* source) {
  if (!doc || !lineSource)
    return -22;
  return parseLines(doc, lineSource, source);
}
