/* The case-blind comparison of two texts (the typed reads' words). */
#include "ini/internal.h"

int ziNamesEqual(const char* a, size_t aLength, const char* b, size_t bLength) {
  a = ziSkipSpace(a, &aLength);
  b = ziSkipSpace(b, &bLength);
  aLength = ziTrimRight(a, aLength);
  bLength = ziTrimRight(b, bLength);
  return aLength == bLength && ziFoldEqual(a, b, aLength);
}
