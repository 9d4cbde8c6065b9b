/* The backslash escapes of the escaped-string reads and writes. */
#ifndef ZUL_INI_ESCAPE_H
#define ZUL_INI_ESCAPE_H

#include <stddef.h>

/* Length of the decoded form of a stored value of n bytes. */
size_t ziDecodedLength(const char* value, size_t n);
/* Decodes into out, which has room for `room` bytes (at least 1): at most room - 1 decoded bytes
 * and a NUL. */
void ziDecode(const char* value, size_t n, char* out, size_t room);
/* The escaped form of text on the heap, its length in *length; null when out of memory. */
char* ziEscape(const char* text, size_t* length);

#endif /* ZUL_INI_ESCAPE_H */
