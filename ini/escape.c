/* Escapes: tab, line feed, double quote and backslash by a letter, other control characters as
 * \x and two hexadecimal digits. Decoding takes any other escaped character as itself and drops
 * a lone backslash at the end. */
#include "ini/escape.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

/* The next decoded byte from value[*i], moving *i past what it used; -1 at the end. */
static int nextByte(const char* v, size_t n, size_t* i) {
  if (*i >= n)
    return -1;
  const char c = v[(*i)++];
  if (c != '\\')
    return (unsigned char)c;
  if (*i >= n)
    return -1; /* a lone backslash at the end is dropped */
  const char e = v[(*i)++];
  if (e == 't')
    return '\t';
  if (e == 'n')
    return '\n';
  if (e == 'x') {
    /* Two digit places; a non-digit, or the end of the value, counts as -1 there. */
    const int high = *i < n ? hexValue((unsigned char)v[(*i)++]) : -1;
    const int low = *i < n ? hexValue((unsigned char)v[(*i)++]) : -1;
    return (16 * high + low) & 0xFF;
  }
  return (unsigned char)e;
}

size_t ziDecodedLength(const char* value, size_t n) {
  size_t length = 0;
  size_t i = 0;
  while (nextByte(value, n, &i) >= 0)
    ++length;
  return length;
}

void ziDecode(const char* value, size_t n, char* out, size_t room) {
  size_t i = 0, written = 0;
  int c;
  while (written + 1 < room && (c = nextByte(value, n, &i)) >= 0)
    out[written++] = (char)c;
  out[written] = '\0';
}

char* ziEscape(const char* text, size_t* length) {
  const size_t n = strlen(text);
  if (n > (SIZE_MAX - 1) / 4)
    return NULL;
  char* out = malloc(4 * n + 1);
  if (!out)
    return NULL;
  static const char kHex[] = "0123456789abcdef";
  char* o = out;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c == '\t' || c == '\n' || c == '"' || c == '\\') {
      *o++ = '\\';
      *o++ = c == '\t' ? 't' : c == '\n' ? 'n' : (char)c;
    } else if (c < 32 || c == 127) {
      *o++ = '\\';
      *o++ = 'x';
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 15];
    } else {
      *o++ = (char)c;
    }
  }
  *o = '\0';
  *length = (size_t)(o - out);
  return out;
}
