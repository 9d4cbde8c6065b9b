/* The writer and the stream write, shared by iniWrite and both saves. */
#ifndef ZUL_INI_WRITE_H
#define ZUL_INI_WRITE_H

#include <stdio.h>

#include "ini/internal.h"

/* Renders the document line by line into the sink: the last sink result, or the first negative
 * one, -2 for a value that cannot be split, -12 out of memory. */
int ziWrite(const IniDocument* doc, IniLineSink sink, void* context);
/* The optional byte-order mark, the lines, each ended by LF, and a flush: 0, -28 when writing
 * fails, or the writer's error. */
int ziWriteStream(const IniDocument* doc, FILE* f);

#endif /* ZUL_INI_WRITE_H */
