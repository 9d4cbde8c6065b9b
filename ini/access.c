/* Typed reads and writes of single values. Reads need no memory, except the escaped and Dup
 * reads, whose results have to live somewhere. */
#include <errno.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "ini/escape.h"
#include "ini/lookup.h"

/* Number text is read and written in the "C" locale's form whatever locale the process or the
 * calling thread has chosen (a host may well pick one with a decimal comma): a file has to read
 * the same on every controller. The locale is installed for the calling thread only, for one
 * conversion. Null when it cannot be made. */
static locale_t cLocale(void) {
  static locale_t made = (locale_t)0;
  locale_t c = __atomic_load_n(&made, __ATOMIC_ACQUIRE);
  if (c != (locale_t)0)
    return c;
  c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  if (c == (locale_t)0)
    return c;
  locale_t expected = (locale_t)0;
  /* On a lost race, expected now holds the locale the other thread stored, so every caller ends up
     with the same locale object and this thread's own copy is released. */
  if (!__atomic_compare_exchange_n(&made, &expected, c, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    freelocale(c); /* another thread was first */
    c = expected;
  }
  return c;
}

/* An empty value (n == 0) counts as blank, so typed reads report it as missing. */
static int isBlank(const char* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!ziIsSpace((unsigned char)v[i]))
      return 0;
  }
  return 1;
}

/* Decimal number grammar of both integer reads: blanks, an optional sign directly followed by
 * digits, blanks; the magnitude must fit in 32 bits. */
static int parseDecimal(const char* p, int* negative, uint32_t* magnitude) {
  while (ziIsSpace((unsigned char)*p))
    ++p;
  *negative = 0;
  /* Only one sign is taken, and it must touch the first digit: "- 5" and "+-5" both fail the digit
     test below. */
  if (*p == '+' || *p == '-')
    *negative = *p++ == '-';
  if (!ziIsDigit((unsigned char)*p))
    return 0;
  uint32_t m = 0;
  while (ziIsDigit((unsigned char)*p)) {
    const uint32_t digit = (uint32_t)(*p++ - '0');
    /* 429496729 is UINT32_MAX / 10. A larger m, or that m with a digit above 5, would pass
       4294967295, so "4294967295" is read and "4294967296" is refused rather than wrapped. */
    if (m > 429496729u || (m == 429496729u && digit > 5))
      return 0;
    m = m * 10 + digit;
  }
  while (ziIsSpace((unsigned char)*p))
    ++p;
  *magnitude = m;
  /* Any other character after the trailing blanks, as in "12abc" or "1 2", fails the read. */
  return *p == '\0';
}

/* Compares the whole value with a word through ziNamesEqual, the same comparison that is used for
   names. */
static int nameIs(const IniEntry* e, const char* word) {
  return ziNamesEqual(ziValue((IniEntry*)e), e->valueLength, word, strlen(word));
}

/* The entry of a typed read: 0 when missing or blank. */
static int typedLookup(IniDocument* doc, const char* section, const char* key, IniEntry** e) {
  *e = ziLookup(doc, section, key);
  /* Missing and blank values both return 0, so a typed read never writes *value for them. */
  if (!*e || isBlank(ziValue(*e), (*e)->valueLength))
    return 0;
  return 1;
}

/* Returns the stored text itself, not a copy: NULL and 0 when missing, 1 when found, -22 for a
   null document or output pointer. */
INI_EXPORT int iniGetString(IniDocument* doc, const char* section, const char* key,
                            const char** value) {
  if (!doc || !value)
    return -22;
  IniEntry* e = ziLookup(doc, section, key);
  *value = e ? ziValue(e) : NULL;
  return e ? 1 : 0;
}

INI_EXPORT int iniGetStringCopy(IniDocument* doc, const char* section, const char* key,
                                char* buffer, int size) {
  if (!doc || !buffer || size < 1)
    return -22;
  IniEntry* e = ziLookup(doc, section, key);
  if (!e) {
    buffer[0] = '\0';
    return 0;
  }
  size_t n = e->valueLength;
  /* Longer values are cut to size - 1 bytes and still return 1, so "abcdef" with size 4 gives
     "abc"; the result does not show that the text was cut. */
  if (n > (size_t)size - 1)
    n = (size_t)size - 1;
  memcpy(buffer, ziValue(e), n);
  buffer[n] = '\0';
  return 1;
}

INI_EXPORT int iniGetStringDup(IniDocument* doc, const char* section, const char* key,
                               char** value) {
  if (!doc || !value)
    return -22;
  *value = NULL;
  IniEntry* e = ziLookup(doc, section, key);
  if (!e)
    return 0;
  /* The copy belongs to the caller; on -12, *value stays NULL. */
  char* copy = ziStrdup(ziValue(e), e->valueLength);
  if (!copy)
    return -12;
  *value = copy;
  return 1;
}

INI_EXPORT int iniGetEscapedString(IniDocument* doc, const char* section, const char* key,
                                   const char** value) {
  if (!doc || !value)
    return -22;
  *value = NULL;
  IniEntry* e = ziLookup(doc, section, key);
  if (!e)
    return 0;
  *value = ziValue(e); /* what the caller keeps when decoding runs out of memory */
  /* The scratch buffer is kept unless it is too small or more than 1024 bytes too large. */
  const size_t need = ziDecodedLength(ziValue(e), e->valueLength) + 1;
  /* With the 256-byte buffer from iniCreate, a need of 10 keeps it (256 <= 1034). After a
     2000-byte value, a need of 10 replaces it (2000 > 1034) with a fresh 256-byte buffer. The
     result stays valid only until the next escaped read decodes into the same buffer. */
  if (doc->scratchSize < need || doc->scratchSize > need + 1024) {
    const size_t size = need < 256 ? 256 : need;
    /* The new buffer is made before the old one is freed, so a failure returns -12 with the
       document's scratch untouched and *value on the raw text. */
    char* fresh = calloc(size, 1);
    if (!fresh)
      return -12;
    free(doc->scratch);
    doc->scratch = fresh;
    doc->scratchSize = size;
  }
  ziDecode(ziValue(e), e->valueLength, doc->scratch, need);
  *value = doc->scratch;
  return 1;
}

INI_EXPORT int iniGetEscapedStringCopy(IniDocument* doc, const char* section, const char* key,
                                       char* buffer, int size) {
  if (!doc || !buffer || size < 1)
    return -22;
  IniEntry* e = ziLookup(doc, section, key);
  if (!e) {
    buffer[0] = '\0';
    return 0;
  }
  /* Decoding writes into the caller's buffer with size as its limit; any found value returns 1. */
  ziDecode(ziValue(e), e->valueLength, buffer, (size_t)size);
  return 1;
}

INI_EXPORT int iniGetEscapedStringDup(IniDocument* doc, const char* section, const char* key,
                                      char** value) {
  if (!doc || !value)
    return -22;
  *value = NULL;
  IniEntry* e = ziLookup(doc, section, key);
  if (!e)
    return 0;
  const size_t need = ziDecodedLength(ziValue(e), e->valueLength) + 1;
  /* Sized from ziDecodedLength plus the terminator; the caller releases the result with free. */
  char* copy = malloc(need);
  if (!copy)
    return -12;
  ziDecode(ziValue(e), e->valueLength, copy, need);
  *value = copy;
  return 1;
}

INI_EXPORT int iniGetBool(IniDocument* doc, const char* section, const char* key, int32_t* value) {
  if (!doc || !value)
    return -22;
  IniEntry* e;
  if (!typedLookup(doc, section, key, &e))
    return 0;
  /* Only True or False is accepted; anything else, such as 1 or yes, gives -5024 and leaves *value
     unchanged. */
  if (nameIs(e, "True")) {
    *value = 1;
  } else if (nameIs(e, "False")) {
    *value = 0;
  } else {
    return -5024;
  }
  return 1;
}

INI_EXPORT int iniGetInt32(IniDocument* doc, const char* section, const char* key, int32_t* value) {
  if (!doc || !value)
    return -22;
  IniEntry* e;
  if (!typedLookup(doc, section, key, &e))
    return 0;
  int negative;
  uint32_t magnitude;
  if (!parseDecimal(ziValue(e), &negative, &magnitude))
    return -5021;
  /* A negative magnitude may reach 2147483648, one more than a positive one, so "-2147483648"
     reads as INT32_MIN. The negation runs in 64 bits, where it cannot overflow. */
  if (negative) {
    if (magnitude > 2147483648u)
      return -5021;
    *value = (int32_t)(-(int64_t)magnitude);
  } else {
    if (magnitude > 2147483647u)
      return -5021;
    *value = (int32_t)magnitude;
  }
  return 1;
}

INI_EXPORT int iniGetUInt32(IniDocument* doc, const char* section, const char* key,
                            uint32_t* value) {
  if (!doc || !value)
    return -22;
  IniEntry* e;
  if (!typedLookup(doc, section, key, &e))
    return 0;
  int negative;
  uint32_t magnitude;
  /* A minus sign fails even on "-0"; the largest value read is 4294967295. */
  if (!parseDecimal(ziValue(e), &negative, &magnitude) || negative)
    return -5022;
  *value = magnitude;
  return 1;
}

INI_EXPORT int iniGetDouble(IniDocument* doc, const char* section, const char* key, double* value) {
  if (!doc || !value)
    return -22;
  IniEntry* e;
  if (!typedLookup(doc, section, key, &e))
    return 0;
  /* The infinity words are matched before strtod runs and give plus or minus HUGE_VAL. */
  if (nameIs(e, "+Inf") || nameIs(e, "Inf")) {
    *value = HUGE_VAL;
    return 1;
  }
  if (nameIs(e, "-Inf")) {
    *value = -HUGE_VAL;
    return 1;
  }
  const locale_t c = cLocale();
  if (c == (locale_t)0)
    return -12;
  /* The C locale is installed for this thread only, around strtod, so a locale with a decimal
     comma cannot change how "1.5" is read. The previous locale is back before returning. */
  const locale_t previous = uselocale(c);
  char* end = NULL;
  errno = 0;
  *value = strtod(ziValue(e), &end);
  /* strtod skips leading blanks, but any text left after the number, or ERANGE on overflow, gives
     -5023; *value may already have been written by then. */
  const int failed = errno != 0 || *end != '\0';
  uselocale(previous);
  return failed ? -5023 : 1;
}

/* Setting a value: every allocation comes before the first change, so running out of memory
 * leaves the document as it was (a section made for the value is dropped again). */
static int setValue(IniDocument* doc, const char* section, const char* key, const char* text,
                    size_t textLength, int quote) {
  /* A null section or key gives -6, the same code as a blank name. */
  if (!section || !key)
    return -6;
  ZiName sectionName, keyName;
  ziNameInit(&sectionName, section);
  ziNameInit(&keyName, key);
  /* Blank names are refused too: they would be written as lines no load can read back. */
  if (sectionName.trimmedLength == 0 || keyName.trimmedLength == 0)
    return -6;
  /* The value is trimmed on both sides before it is stored, so "  42 " is stored as "42". */
  while (textLength > 0 && ziIsSpace((unsigned char)*text)) {
    ++text;
    --textLength;
  }
  textLength = ziTrimRight(text, textLength);

  IniSection* target = ziFindSection(doc, &sectionName);
  IniSection* created = NULL;
  if (!target) {
    created = ziNewSection(doc, sectionName.trimmed, sectionName.trimmedLength, 0);
    if (!created)
      return -12;
    target = created;
  }
  /* A section made here has no keys yet, so the key search is skipped. */
  const int64_t found = created ? -1 : ziFindKey(doc, target, &keyName);
  /* With unique names, an existing key has its value replaced in place and keeps its position;
     otherwise another entry with the same name is appended. */
  if (found >= 0 && doc->uniqueNames) {
    if (ziReplaceValue(doc, target, (uint32_t)found, text, textLength, 0) != 0)
      return -12;
    target->entries[found]->quote = (uint8_t)quote;
    return 1;
  }
  IniEntry* entry = ziNewEntry(doc, keyName.trimmed, keyName.trimmedLength, text, textLength, 0);
  /* The entry and both reserves are made before anything is appended, so the appends that follow
     have room and cannot fail. */
  if (!entry || ziReserveEntry(target) != 0 || (created && ziReserveSection(doc) != 0)) {
    free(entry);
    /* The section made here was never appended, so freeing it leaves the document's lists as they
       were. */
    if (created) {
      ziFreeSection(created);
      doc->lastSection = NULL;
    }
    return -12;
  }
  entry->quote = (uint8_t)quote;
  ziAppendEntry(target, entry, ziNameHash(&keyName));
  if (created) {
    ziAppendSection(doc, created);
    doc->lastSection = created;
  }
  return 1;
}

INI_EXPORT int iniSetValue(IniDocument* doc, const char* section, const char* key, const char* text,
                           int quote) {
  if (!doc)
    return -22;
  /* A null text is stored as an empty value. */
  if (!text)
    text = "";
  return setValue(doc, section, key, text, strlen(text), quote);
}

INI_EXPORT int iniSetStringEx(IniDocument* doc, const char* section, const char* key,
                              const char* text, int quoted, int escaped) {
  if (!doc)
    return -22;
  if (!text)
    text = "";
  /* quoted stores '"' as the quote mark; 0 means no mark. */
  const int quote = quoted ? '"' : 0;
  if (!escaped)
    return setValue(doc, section, key, text, strlen(text), quote);
  size_t length;
  /* ziEscape returns the escaped text and its length; the text is freed after setValue, whatever
     the result. */
  char* escapedText = ziEscape(text, &length);
  if (!escapedText)
    return -12;
  const int r = setValue(doc, section, key, escapedText, length, quote);
  free(escapedText);
  return r;
}

INI_EXPORT int iniSetString(IniDocument* doc, const char* section, const char* key,
                            const char* text) {
  return iniSetStringEx(doc, section, key, text, 1, 0);
}

INI_EXPORT int iniSetEscapedString(IniDocument* doc, const char* section, const char* key,
                                   const char* text) {
  return iniSetStringEx(doc, section, key, text, 1, 1);
}

INI_EXPORT int iniSetBool(IniDocument* doc, const char* section, const char* key, int value) {
  return iniSetValue(doc, section, key, value ? "True" : "False", 0);
}

INI_EXPORT int iniSetInt32(IniDocument* doc, const char* section, const char* key, int32_t value) {
  char text[16];
  /* 16 bytes hold the longest result, "-2147483648", with its terminator. */
  snprintf(text, sizeof text, "%d", (int)value);
  return iniSetValue(doc, section, key, text, 0);
}

INI_EXPORT int iniSetUInt32(IniDocument* doc, const char* section, const char* key,
                            uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%u", (unsigned)value);
  return iniSetValue(doc, section, key, text, 0);
}

INI_EXPORT int iniSetDouble(IniDocument* doc, const char* section, const char* key, double value) {
  const locale_t c = cLocale();
  /* A locale failure returns -12, or -22 without a document; once the locale exists, a null
     document is refused by iniSetValue. */
  if (c == (locale_t)0)
    return doc ? -12 : -22;
  char text[64];
  const locale_t previous = uselocale(c);
  /* "%.14e" writes 15 significant digits in exponent form, so 0.1 becomes "1.00000000000000e-01".
     Because the C locale is in force, the decimal point is never a comma. */
  snprintf(text, sizeof text, "%.14e", value);
  uselocale(previous);
  return iniSetValue(doc, section, key, text, 0);
}
