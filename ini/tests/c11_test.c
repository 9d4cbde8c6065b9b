/* Compiled as C11: the public header must be usable from C on its own. */
#include "ini/ini.h"

#include <string.h>

/* Counts the lines iniWrite hands over by incrementing the int that context points to; returning 0
   lets the write go on. */
static int sink(void* context, const char* line) {
  (void)line;
  ++*(int*)context;
  return 0;
}

int main(void) {
  IniDocument* doc = iniCreate(0);
  int32_t flag = 0;
  uint32_t count = 0;
  const char* text = NULL;
  int lines = 0;
  int failures = 0;
  /* If iniCreate fails, the test exits with 1 before doc is used. */
  if (!doc)
    return 1;
  failures += iniSetBool(doc, "Global", "Enabled", 1) != 1;
  failures += iniSetUInt32(doc, "Global", "Count", 42u) != 1;
  failures += iniSetString(doc, "Global", "Name", "bus one") != 1;
  /* The lookups use other case and padded names than the setters ("global", " Count "), so they
     pass only with the default case-blind, trimmed name matching. */
  failures += iniGetBool(doc, "global", "enabled", &flag) != 1 || flag != 1;
  failures += iniGetUInt32(doc, "GLOBAL", " Count ", &count) != 1 || count != 42u;
  failures += iniGetString(doc, "Global", "Name", &text) != 1 || strcmp(text, "bus one") != 0;
  /* Five lines: the section header, one per key, and one more. */
  failures += iniWrite(doc, sink, &lines) != 0 || lines != 5;
  failures += iniSetWriteOptions(doc, 80, 0, INI_WRITE_SPACED_SEPARATOR | INI_WRITE_COMMENTS) != 1;
  iniDestroy(doc);
  /* Each failed check adds 1 to failures; the exit status is 0 only when none failed. */
  return failures == 0 ? 0 : 1;
}
