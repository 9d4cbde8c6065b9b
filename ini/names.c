/* Name comparison and hashing. Names are compared ignoring ASCII letter case and surrounding
 * white space (or byte for byte in case-sensitive documents); both work on eight bytes at a time,
 * folding letters with word arithmetic instead of a call per byte. */
#include "ini/internal.h"

static const uint64_t kOnes = 0x0101010101010101ull;
static const uint64_t kHighs = 0x8080808080808080ull;

/* Up to 7 bytes, little-endian order, zeros above. */
static inline uint64_t loadTail(const char* p, size_t n) {
  uint64_t v = 0;
  unsigned shift = 0;
  if (n & 4) {
    uint32_t w;
    memcpy(&w, p, 4);
    v = w;
    p += 4;
    shift = 32;
  }
  if (n & 2) {
    uint16_t w;
    memcpy(&w, p, 2);
    v |= (uint64_t)w << shift;
    p += 2;
    shift += 16;
  }
  if (n & 1)
    v |= (uint64_t)(unsigned char)*p << shift;
  return v;
}

static inline uint64_t load8(const char* p) {
  uint64_t v;
  memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

/* Each byte 'a'..'z' becomes 'A'..'Z'; every other byte stays. */
static inline uint64_t fold(uint64_t x) {
  const uint64_t low7 = x & ~kHighs;
  const uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;   /* high bit: >= 'a' */
  const uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes; /* high bit: > 'z' */
  const uint64_t lower = atLeastA & ~aboveZ & ~x & kHighs;
  return x - (lower >> 2);
}

static inline uint64_t mix(uint64_t h, uint64_t word) {
  h ^= word * 0x9E3779B97F4A7C15ull;
  h = (h << 29) | (h >> 35);
  return h * 0xBF58476D1CE4E5B9ull;
}

uint32_t ziHash(const char* text, size_t length) {
  uint64_t h = 0x243F6A8885A308D3ull ^ length;
  while (length >= 8) {
    h = mix(h, fold(load8(text)));
    text += 8;
    length -= 8;
  }
  if (length)
    h = mix(h, fold(loadTail(text, length)));
  h ^= h >> 31;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 29;
  return (uint32_t)(h >> 32) ^ (uint32_t)h;
}

int ziFoldEqual(const char* a, const char* b, size_t n) {
  while (n >= 8) {
    uint64_t x = load8(a), y = load8(b);
    if (x != y && fold(x) != fold(y))
      return 0;
    a += 8;
    b += 8;
    n -= 8;
  }
  if (n) {
    uint64_t x = loadTail(a, n), y = loadTail(b, n);
    if (x != y && fold(x) != fold(y))
      return 0;
  }
  return 1;
}

size_t ziTrimRight(const char* text, size_t length) {
  while (length > 0 && ziIsSpace((unsigned char)text[length - 1]))
    --length;
  return length;
}

static const char* skipSpace(const char* text, size_t* length) {
  while (*length > 0 && ziIsSpace((unsigned char)*text)) {
    ++text;
    --*length;
  }
  return text;
}

int ziNamesEqual(const char* a, size_t aLength, const char* b, size_t bLength) {
  a = skipSpace(a, &aLength);
  b = skipSpace(b, &bLength);
  aLength = ziTrimRight(a, aLength);
  bLength = ziTrimRight(b, bLength);
  return aLength == bLength && ziFoldEqual(a, b, aLength);
}

void ziNameInit(ZiName* name, const char* text) {
  name->full = text;
  name->fullLength = strlen(text);
  size_t n = name->fullLength;
  name->trimmed = skipSpace(text, &n);
  name->trimmedLength = ziTrimRight(name->trimmed, n);
  name->hashed = 0;
}

uint32_t ziNameHash(ZiName* name) {
  if (!name->hashed) {
    name->hash = ziHash(name->trimmed, name->trimmedLength);
    name->hashed = 1;
  }
  return name->hash;
}
