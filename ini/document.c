/* Document lifecycle, options and the line-number queries. */
#include <stdlib.h>
#include <sys/stat.h>

#include "ini/internal.h"

enum { kScratchSize = 256 };

INI_EXPORT IniDocument* iniCreate(int options) {
  /* Any nonzero option makes creation fail with NULL. */
  if (options != 0)
    return NULL;
  IniDocument* doc = calloc(1, sizeof *doc);
  if (!doc)
    return NULL;
  /* The scratch buffer for escaped reads starts at 256 bytes; if it can't be made, the document is
     freed too. */
  doc->scratch = calloc(kScratchSize, 1);
  if (!doc->scratch) {
    free(doc);
    return NULL;
  }
  doc->scratchSize = kScratchSize;
  doc->uniqueNames = 1;
  /* lastLine and firstUnrecognizedLine hold -1 until something sets them. */
  doc->lastLine = -1;
  doc->lineWidth = 80;
  doc->writeFlags = 0x2E;
  doc->readFlags = 0x02;
  doc->firstUnrecognizedLine = -1;
  return doc;
}

INI_EXPORT void iniDestroy(IniDocument* doc) {
  if (!doc)
    return;
  ziClearDocument(doc);
  free(doc->scratch);
  free(doc->fileName);
  free(doc);
}

INI_EXPORT int iniHasFileChanged(IniDocument* doc) {
  if (!doc)
    return -22;
  /* Returns -4 when the document has no file name; a failing stat gives -22. */
  if (!doc->fileName)
    return -4;
  struct stat st;
  if (stat(doc->fileName, &st) != 0)
    return -22;
  /* Only the modification time, in whole seconds, is compared with the one recorded. */
  return (int64_t)st.st_mtime != doc->modificationTime ? 1 : 0;
}

INI_EXPORT int iniSetUniqueNames(IniDocument* doc, int unique) {
  if (!doc)
    return -22;
  const int previous = doc->uniqueNames;
  /* Returns the previous setting so that a caller can restore it. */
  doc->uniqueNames = unique;
  return previous;
}

INI_EXPORT int iniSetCaseSensitive(IniDocument* doc, int caseSensitive) {
  if (!doc)
    return -22;
  const int previous = doc->caseSensitive;
  doc->caseSensitive = caseSensitive;
  return previous;
}

INI_EXPORT int iniSetReadFlags(IniDocument* doc, uint32_t flags) {
  if (!doc)
    return -22;
  doc->readFlags = flags;
  return 1;
}

INI_EXPORT int iniSetWriteOptions(IniDocument* doc, int width, int splitChar, uint32_t writeFlags) {
  if (!doc)
    return -22;
  /* The unsigned cast turns negative characters into large values, so only 0 to 127 pass. */
  if ((unsigned)splitChar > 127)
    return -5021;
  doc->lineWidth = width;
  doc->splitChar = splitChar;
  doc->writeFlags = writeFlags;
  return 1;
}

INI_EXPORT int iniGetLastLine(IniDocument* doc) {
  return doc ? doc->lastLine : -22;
}

INI_EXPORT int iniGetFirstUnrecognizedLine(IniDocument* doc) {
  return doc ? doc->firstUnrecognizedLine : -22;
}
