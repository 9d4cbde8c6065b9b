/* Internal model of an IniDocument.
 *
 * Ordered arrays of sections and entries are the truth (order, repeated names, positions); beside
 * each array an open-addressing table answers "which is the first item, in array order, whose
 * name matches" in constant time. Text read from a file lives in one arena per document, which a
 * reload or iniDestroy releases as a whole; what setters and renames make is heap-allocated item
 * by item, so that a long-lived document edited again and again does not grow without bound.
 */
#ifndef ZUL_INI_INTERNAL_H
#define ZUL_INI_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ini/ini.h"
#include "ini/names.h"

/* The interface functions: visible from the shared library (whose version script exports
 * ini* and nothing else); everything else in the library is hidden. */
#define INI_EXPORT __attribute__((visibility("default")))

/* ---- names (names.h, names.c) ---- */

/* Case-blind comparison of two texts, surrounding white space ignored. */
int ziNamesEqual(const char* a, size_t aLength, const char* b, size_t bLength);

/* ---- arena (arena.c) ---- */

typedef struct ZiBlock ZiBlock;
typedef struct ZiArena {
  ZiBlock* blocks;
  char* cursor;
  size_t room; /* bytes left at cursor */
  size_t total;
} ZiArena;

void* ziArenaAllocSlow(ZiArena* arena, size_t size);
void ziArenaRelease(ZiArena* arena);

/* 8-byte aligned memory that lives until ziArenaRelease; null when out of memory. */
static inline void* ziArenaAlloc(ZiArena* arena, size_t size) {
  if (size > SIZE_MAX / 2)
    return NULL;
  size = (size + 7u) & ~(size_t)7u;
  if (size <= arena->room) {
    void* p = arena->cursor;
    arena->cursor += size;
    arena->room -= size;
    return p;
  }
  return ziArenaAllocSlow(arena, size);
}

/* ---- the model ---- */

typedef struct IniComment {
  struct IniComment* next;
  int32_t line;
  uint32_t length;
  char text[]; /* the whole raw line, leading white space included, NUL-terminated */
} IniComment;

enum {
  ZI_HEAP = 1,      /* the item itself was malloc'ed (else it lives in the arena) */
  ZI_NAME_HEAP = 2, /* a section's name was malloc'ed */
  ZI_CONTINUED = 4, /* a section holds keys shaped like continuation keys */
  ZI_UNTRIMMED = 8, /* an entry's key ends in white space (a joined continuation key's base) */
};

typedef struct IniEntry {
  IniComment* comments; /* the lines that stood before the key line */
  int32_t line;         /* -1 for an entry made by a setter */
  uint32_t keyLength;
  uint32_t valueLength;
  uint8_t quote; /* 0, '"' or '\'' */
  uint8_t flags;
  char text[]; /* key, NUL, value, NUL */
} IniEntry;

static inline char* ziValue(IniEntry* e) {
  return e->text + e->keyLength + 1;
}

/* One slot of a name table: the hash of the item's name and its position + 1 (0: empty).
 * Items of equal hash appear along a probe sequence in array order, so the first match met is
 * the first in array order. */
typedef struct ZiSlot {
  uint32_t hash;
  uint32_t item;
} ZiSlot;

typedef struct ZiTable {
  ZiSlot* slots; /* null while nothing was ever inserted */
  uint32_t mask; /* slot count - 1 */
} ZiTable;

typedef struct IniSection {
  char* name;
  uint32_t nameLength;
  uint32_t hash;
  IniComment* comments; /* the lines that stood before the header */
  IniEntry** entries;
  uint32_t count;
  uint32_t capacity;
  ZiTable keys;
  int32_t line; /* -1 for a section made in memory */
  uint8_t flags;
} IniSection;

struct IniDocument {
  IniSection** sections;
  uint32_t sectionCount;
  uint32_t sectionCapacity;
  ZiTable sectionTable;
  IniComment* pendingComments; /* after a load: the lines after the last item */
  IniSection* lastSection;     /* one-entry lookup cache; not owned */
  int32_t uniqueNames;
  int32_t caseSensitive;
  int32_t lastLine;
  char* scratch; /* the result of the last escaped read */
  size_t scratchSize;
  int32_t lineWidth;
  int32_t splitChar;
  uint32_t writeFlags;
  uint32_t readFlags;
  int32_t firstUnrecognizedLine;
  char* fileName;           /* null: none */
  int64_t modificationTime; /* whole seconds, as stat gives them (past 2038 too) */
  ZiArena arena;
};

/* ---- name tables (table.c) ---- */

/* Makes room for `count` items; -12 when out of memory (the table is then unchanged). */
int ziTableReserve(ZiTable* table, uint32_t count);
/* Adds the item at position `item` - 1, which must come after every item already in. */
void ziTableInsert(ZiTable* table, uint32_t hash, uint32_t item);
/* Drops the item at position `item` - 1 and renumbers the ones after it. */
void ziTableRemove(ZiTable* table, uint32_t hash, uint32_t item);
void ziTableClear(ZiTable* table);
void ziTableFree(ZiTable* table);

/* ---- edits (model.c); the lookups are in lookup.h ---- */

uint32_t ziKeyHash(const IniEntry* e);
/* Room for one more section or entry; -12 when out of memory, nothing else changed. */
int ziReserveSection(IniDocument* doc);
int ziReserveEntry(IniSection* section);
/* Appends after a successful reserve; cannot fail. */
void ziAppendSection(IniDocument* doc, IniSection* section);
void ziAppendEntry(IniSection* section, IniEntry* entry, uint32_t hash);
void ziAppendEntryAt(IniSection* section, IniEntry* entry, uint32_t hash, uint32_t slot);
/* New items; null when out of memory. A null value leaves room for valueLength bytes. */
IniSection* ziNewSection(IniDocument* doc, const char* name, size_t length, int inArena);
IniEntry* ziNewEntry(IniDocument* doc, const char* key, size_t keyLength, const char* value,
                     size_t valueLength, int inArena);
/* Gives the entry at `position` a new value, in place when it fits, else in a new entry made in
 * the arena or on the heap; -12 leaves it as it was. */
int ziReplaceValue(IniDocument* doc, IniSection* section, uint32_t position, const char* value,
                   size_t length, int inArena);
void ziRemoveEntry(IniSection* section, uint32_t position);
void ziRemoveSection(IniDocument* doc, uint32_t position);
void ziFreeSection(IniSection* section);
/* Table of the section's keys built again from its entries (after they were rearranged). */
void ziRebuildKeys(IniSection* section);
void ziRebuildSections(IniDocument* doc);
void ziClearDocument(IniDocument* doc);

/* A copy of the text on the heap; null when out of memory. */
char* ziStrdup(const char* text, size_t length);

#endif /* ZUL_INI_INTERNAL_H */
