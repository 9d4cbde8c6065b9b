/* Lookup arguments and the case-blind comparison of two texts. */
#include "ini/internal.h"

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
  size_t n = strlen(text);
  name->full = text;
  name->fullLength = n;
  name->trimmed = skipSpace(text, &n);
  name->trimmedLength = ziTrimRight(name->trimmed, n);
  name->hashed = 0;
}
