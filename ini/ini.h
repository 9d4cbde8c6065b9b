/* INI documents: load, typed access, structure edits and safe save.
 *
 * A self-contained C11 library with a plain C interface (usable from C and C++), using nothing
 * but libc: libzulini.a links into a C program with nothing else, libzulini.so.1 exports these
 * functions only. Installed, `pkg-config --cflags --libs zulini` or CMake's find_package(zulini)
 * (target zulini::zulini, or zulini::zulini_static) give the flags.
 *
 * Ownership: the caller owns an IniDocument from iniCreate to iniDestroy; the document owns
 * every section, key, value and comment line in it. Pointers handed out (names, values, the
 * decoded text of iniGetEscapedString) point into the document and stay valid until that item
 * is changed or removed, the document is reloaded or destroyed, or (escaped reads) the next
 * escaped read. The *Dup functions return heap copies the caller releases with free().
 *
 * Results: 1 = found or done, 0 = missing (or, for loads, parses and saves: success),
 * negative = error:
 *   -1 seek to the start of the data failed        -2 key too long to split into lineWidth
 *   -3 UTF-16 or UTF-32 byte-order mark            -4 document has no file name
 *   -5 stream cannot be rewritten                  -6 empty section or key name
 *  -12 out of memory                              -13 target not writable, truncate refused,
 *  -22 missing/empty path, null stream or             or rename failed
 *      document, file not found                   -28 writing, flushing or syncing failed
 * -5001 file exists but cannot be read          -5002 read error on the input stream
 * -5003 temporary file cannot be created        -5004 output file cannot be opened
 * -5021 not a signed 32-bit number; split character above 127
 * -5022 not an unsigned 32-bit number           -5023 not a real number
 * -5024 not "True" or "False"
 *
 * Names: by default section and key names are compared ignoring ASCII letter case and leading
 * and trailing white space; with iniSetCaseSensitive(doc, 1) byte for byte. The first match in
 * stored order wins; a section lookup first tries the section found most recently.
 *
 * Threads: no locks inside. Reads update the document too (lookup cache, last line, escaped
 * read buffer), so callers serialise all access to one document. Documents are independent.
 */
#ifndef ZUL_INI_INI_H
#define ZUL_INI_INI_H

#include <stdint.h>
#include <stdio.h>

/* No function of this interface throws: failures, running out of memory included, come back
 * as result codes. A line source or sink handed in must not throw either. */
#ifdef __cplusplus
#define INI_NOEXCEPT noexcept
extern "C" {
#else
#define INI_NOEXCEPT
#endif

/* Read flags (iniSetReadFlags); initial value INI_READ_STRIP_DOUBLE_QUOTES. */
#define INI_READ_EMPTY_VALUES 0x01        /* "key =" is a key with an empty value */
#define INI_READ_STRIP_DOUBLE_QUOTES 0x02 /* "a b" loses its double quotes (quote 34) */
#define INI_READ_STRIP_SINGLE_QUOTES 0x04 /* 'a b' loses its single quotes (quote 39) */
#define INI_READ_RELAXED 0x08       /* ':' separates too; keys before any header go to "(null)" */
#define INI_READ_KEEP_COMMENTS 0x10 /* comment, blank and unrecognised lines are kept */

/* Write flags (iniSetWriteOptions); initial value 0x2E (SAFE, UNIQUE_TEMP, SPACED, SYNC). */
#define INI_WRITE_BOM 0x01              /* output starts with EF BB BF */
#define INI_WRITE_SAFE 0x02             /* iniSaveFile writes a temporary file and renames it */
#define INI_WRITE_UNIQUE_TEMP 0x04      /* the temporary file comes from mkstemp */
#define INI_WRITE_SPACED_SEPARATOR 0x08 /* "key = value" instead of "key=value" */
#define INI_WRITE_COMMENTS 0x10         /* kept comment lines are written back */
#define INI_WRITE_SYNC 0x20             /* the saved file is fsync'ed */

typedef struct IniDocument IniDocument;

/* Supplies one line (or the next part of a long one) per call. Fills buffer with at most
 * maxChars characters and a NUL; sets *lineComplete when the line ended, *endOfInput when no
 * line is left, and *lineNumber to the number of completed lines. When neither flag is set the
 * buffer was filled and the next call continues the same line. A negative result stops the
 * parse with that result. */
typedef int (*IniLineSource)(void* source, char* buffer, int maxChars, int* endOfInput,
                             int* lineComplete, int* lineNumber);
/* Receives one output line without its terminator; a negative result stops the writer. */
typedef int (*IniLineSink)(void* context, const char* line);

/* Lifecycle, loading and options. */
/* options must be 0; null otherwise or out of memory */
IniDocument* iniCreate(int options) INI_NOEXCEPT;
void iniDestroy(IniDocument* doc) INI_NOEXCEPT; /* null is ignored */
/* Loads and parses: 0 or negative; iniLoadStream: -22 for a null stream. */
int iniLoadFile(IniDocument* doc, const char* path) INI_NOEXCEPT;
int iniLoadStream(IniDocument* doc, FILE* stream) INI_NOEXCEPT;
int iniParse(IniDocument* doc, IniLineSource lineSource, void* source) INI_NOEXCEPT;
/* 1 changed, 0 same, -4 no file name, -22 stat */
int iniHasFileChanged(IniDocument* doc) INI_NOEXCEPT;
/* The two name options return the previous value; iniSetReadFlags returns 1. */
int iniSetUniqueNames(IniDocument* doc, int unique) INI_NOEXCEPT;
int iniSetCaseSensitive(IniDocument* doc, int caseSensitive) INI_NOEXCEPT;
int iniSetReadFlags(IniDocument* doc, uint32_t flags) INI_NOEXCEPT;
/* width: longest key line (-1 unlimited); splitChar: preferred break after (0 none, <= 127). */
int iniSetWriteOptions(IniDocument* doc, int width, int splitChar,
                       uint32_t writeFlags) INI_NOEXCEPT;
/* Line of the entry found by the last value lookup. */
int iniGetLastLine(IniDocument* doc) INI_NOEXCEPT;
/* -1 when every line was understood */
int iniGetFirstUnrecognizedLine(IniDocument* doc) INI_NOEXCEPT;

/* Typed access: 1 found, 0 missing (typed reads: also a blank value), negative error. */
int iniGetString(IniDocument*, const char* section, const char* key,
                 const char** value) INI_NOEXCEPT;
int iniGetStringCopy(IniDocument*, const char* section, const char* key, char* buffer,
                     int size) INI_NOEXCEPT;
int iniGetStringDup(IniDocument*, const char* section, const char* key, char** value) INI_NOEXCEPT;
int iniGetEscapedString(IniDocument*, const char* section, const char* key,
                        const char** value) INI_NOEXCEPT;
int iniGetEscapedStringCopy(IniDocument*, const char* section, const char* key, char* buffer,
                            int size) INI_NOEXCEPT;
int iniGetEscapedStringDup(IniDocument*, const char* section, const char* key,
                           char** value) INI_NOEXCEPT;
int iniGetBool(IniDocument*, const char* section, const char* key, int32_t* value) INI_NOEXCEPT;
int iniGetInt32(IniDocument*, const char* section, const char* key, int32_t* value) INI_NOEXCEPT;
int iniGetUInt32(IniDocument*, const char* section, const char* key, uint32_t* value) INI_NOEXCEPT;
int iniGetDouble(IniDocument*, const char* section, const char* key, double* value) INI_NOEXCEPT;
int iniSetValue(IniDocument*, const char* section, const char* key, const char* text,
                int quote) INI_NOEXCEPT;
int iniSetStringEx(IniDocument*, const char* section, const char* key, const char* text, int quoted,
                   int escaped) INI_NOEXCEPT;
int iniSetString(IniDocument*, const char* section, const char* key, const char* text) INI_NOEXCEPT;
int iniSetEscapedString(IniDocument*, const char* section, const char* key,
                        const char* text) INI_NOEXCEPT;
int iniSetBool(IniDocument*, const char* section, const char* key, int value) INI_NOEXCEPT;
int iniSetInt32(IniDocument*, const char* section, const char* key, int32_t value) INI_NOEXCEPT;
int iniSetUInt32(IniDocument*, const char* section, const char* key, uint32_t value) INI_NOEXCEPT;
int iniSetDouble(IniDocument*, const char* section, const char* key, double value) INI_NOEXCEPT;

/* Saving: 0 on success, negative on failure. */
int iniWrite(IniDocument*, IniLineSink sink, void* context) INI_NOEXCEPT;
int iniSaveStream(IniDocument*, FILE* stream, int keepPosition) INI_NOEXCEPT;
int iniSaveFile(IniDocument*, const char* path) INI_NOEXCEPT;

/* Structure queries and edits. Indexes are 1-based. */
int iniSectionExists(IniDocument*, const char* section) INI_NOEXCEPT;
/* The line numbers are -1 for an item made in memory, or missing. */
int iniGetSectionLine(IniDocument*, const char* section) INI_NOEXCEPT;
int iniGetSectionCount(IniDocument*) INI_NOEXCEPT;
int iniGetSectionName(IniDocument*, int index, const char** name) INI_NOEXCEPT;
int iniRenameSection(IniDocument*, const char* section, const char* newName) INI_NOEXCEPT;
int iniDeleteSection(IniDocument*, const char* section) INI_NOEXCEPT;
int iniKeyExists(IniDocument*, const char* section, const char* key) INI_NOEXCEPT;
int iniGetKeyLine(IniDocument*, const char* section, const char* key) INI_NOEXCEPT;
int iniGetKeyCount(IniDocument*, const char* section) INI_NOEXCEPT;
int iniGetKeyName(IniDocument*, const char* section, int index, const char** key) INI_NOEXCEPT;
int iniGetValueAt(IniDocument*, const char* section, int index, const char** value) INI_NOEXCEPT;
int iniDeleteKey(IniDocument*, const char* section, const char* key) INI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZUL_INI_INI_H */
