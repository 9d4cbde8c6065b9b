/* Name hashing and comparison, inline for the lookups and the parser. Names are compared
 * ignoring ASCII letter case and surrounding white space (or byte for byte in case-sensitive
 * documents); both work on eight bytes at a time, folding letters with word arithmetic instead
 * of a call per byte, and short names with two overlapping loads instead of a byte loop. */
#ifndef ZUL_INI_NAMES_H
#define ZUL_INI_NAMES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Character classes of the "C" locale, fixed so that a process changing its locale can never
 * make a table disagree with the comparison it stands for. */
static inline int ziIsSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
static inline int ziIsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

static inline size_t ziTrimRight(const char* text, size_t length) {
  while (length > 0 && ziIsSpace((unsigned char)text[length - 1]))
    --length;
  return length;
}

static inline uint64_t ziLoad8(const char* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

static inline uint64_t ziLoad4(const char* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

/* A text shorter than 8 bytes in one word: two overlapping 4-byte halves, or three single
 * bytes. Longer texts are taken as whole words and then their last 8 bytes (overlapping the
 * word before). Two texts of the same length are equal exactly when all their words are. */
static inline uint64_t ziShortWord(const char* p, size_t n) {
  if (n >= 4)
    return ziLoad4(p) | ziLoad4(p + n - 4) << 32;
  if (n > 0)
    return (uint64_t)(unsigned char)p[0] | (uint64_t)(unsigned char)p[n / 2] << 8 |
           (uint64_t)(unsigned char)p[n - 1] << 16;
  return 0;
}

/* Each byte 'a'..'z' becomes 'A'..'Z'; every other byte stays. */
static inline uint64_t ziFold(uint64_t x) {
  const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const uint64_t low7 = x & ~highs;
  const uint64_t atLeastA = low7 + (0x80 - 'a') * ones;   /* high bit: >= 'a' */
  const uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * ones; /* high bit: > 'z' */
  const uint64_t lower = atLeastA & ~aboveZ & ~x & highs;
  return x - (lower >> 2);
}

/* Setting bit 0x20 of every byte maps the two cases of a letter together (and a few pairs of
 * other characters, which only makes their names share a hash): one instruction instead of a
 * fold. */
static inline uint64_t ziMix(uint64_t h, uint64_t word) {
  h = (h ^ (word | 0x2020202020202020ull)) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

/* Hash of a name as the case-blind comparison sees it: the caller trims, letter case is
 * ignored here. */
static inline uint32_t ziHash(const char* text, size_t length) {
  uint64_t h = 0x243F6A8885A308D3ull ^ length;
  if (length >= 8) {
    const size_t last = length - 8;
    for (size_t i = 0; i < last; i += 8)
      h = ziMix(h, ziLoad8(text + i));
    h = ziMix(h, ziLoad8(text + last));
  } else {
    h = ziMix(h, ziShortWord(text, length));
  }
  h ^= h >> 32;
  h *= 0x94D049BB133111EBull;
  return (uint32_t)(h >> 32);
}

static inline int ziWordsEqual(uint64_t x, uint64_t y) {
  return x == y || ziFold(x) == ziFold(y);
}

/* Equal up to ASCII letter case; both of length n. */
static inline int ziFoldEqual(const char* a, const char* b, size_t n) {
  if (n < 8)
    return ziWordsEqual(ziShortWord(a, n), ziShortWord(b, n));
  const size_t last = n - 8;
  for (size_t i = 0; i < last; i += 8) {
    if (!ziWordsEqual(ziLoad8(a + i), ziLoad8(b + i)))
      return 0;
  }
  return ziWordsEqual(ziLoad8(a + last), ziLoad8(b + last));
}

static inline const char* ziSkipSpace(const char* text, size_t* length) {
  while (*length > 0 && ziIsSpace((unsigned char)*text)) {
    ++text;
    --*length;
  }
  return text;
}

/* A lookup argument, measured and trimmed once per call. */
typedef struct ZiName {
  const char* full; /* as given: byte-exact comparisons use it unchanged */
  size_t fullLength;
  const char* trimmed; /* surrounding white space removed: case-blind comparisons */
  size_t trimmedLength;
  uint32_t hash; /* of the trimmed text; valid when hashed */
  int hashed;
} ZiName;

static inline void ziNameInit(ZiName* name, const char* text) {
  size_t n = strlen(text);
  name->full = text;
  name->fullLength = n;
  name->trimmed = ziSkipSpace(text, &n);
  name->trimmedLength = ziTrimRight(name->trimmed, n);
  name->hashed = 0;
}

static inline uint32_t ziNameHash(ZiName* name) {
  if (!name->hashed) {
    name->hash = ziHash(name->trimmed, name->trimmedLength);
    name->hashed = 1;
  }
  return name->hash;
}

#endif /* ZUL_INI_NAMES_H */
