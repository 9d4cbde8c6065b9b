/* The parser as the loaders drive it: start (empties the document), one call per line, finish
 * (joins continuation keys). A failure of -12 part-way leaves the document empty. */
#ifndef ZUL_INI_PARSE_H
#define ZUL_INI_PARSE_H

#include "ini/lookup.h"

typedef struct ZiParser {
  IniDocument* doc;
  IniSection* current;      /* none before the first header */
  IniComment** pendingTail; /* where the next pending comment line goes */
} ZiParser;

void ziParserStart(ZiParser* p, IniDocument* doc);
/* One line without its terminator; it holds no NUL. 0, or -12. */
int ziParseLine(ZiParser* p, const char* raw, size_t length, int32_t line);
int ziParserFinish(ZiParser* p);
/* Passes a failure on; out of memory empties the document. */
int ziParserFail(ZiParser* p, int result);

#endif /* ZUL_INI_PARSE_H */
