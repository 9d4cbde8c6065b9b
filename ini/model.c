/* Lookups and the edits that keep arrays and name tables in step. */
#include <stdlib.h>

#include "ini/lookup.h"

/* Copies exactly `length` bytes and adds a terminator, so `text` need not be NUL-terminated;
   returns NULL when malloc fails. */
char* ziStrdup(const char* text, size_t length) {
  char* copy = malloc(length + 1);
  if (copy) {
    memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

/* Uses ziKeyLength, so a key stored with trailing white space hashes like the trimmed lookup name
   that ziNameHash produces, and both land on the same probe chain. */
uint32_t ziKeyHash(const IniEntry* e) {
  return ziHash(e->text, ziKeyLength(e));
}

/* ---- new items ---- */

IniSection* ziNewSection(IniDocument* doc, const char* name, size_t length, int inArena) {
  /* The name lives in the same block, directly after the struct, so one free (or the arena)
     releases both. */
  const size_t size = sizeof(IniSection) + length + 1;
  IniSection* s = inArena ? ziArenaAlloc(&doc->arena, size) : malloc(size);
  if (!s)
    return NULL;
  /* Only the struct is zeroed; the name bytes after it are filled just below. */
  memset(s, 0, sizeof *s);
  s->name = (char*)(s + 1);
  memcpy(s->name, name, length);
  s->name[length] = '\0';
  s->nameLength = (uint32_t)length;
  s->hash = ziHash(name, length);
  /* -1 marks a section that came from no parsed line; the parser sets the real line afterwards. */
  s->line = -1;
  /* ZI_HEAP tells ziFreeSection to free the block itself; arena blocks go only with the arena. */
  s->flags = inArena ? 0 : ZI_HEAP;
  return s;
}

IniEntry* ziNewEntry(IniDocument* doc, const char* key, size_t keyLength, const char* value,
                     size_t valueLength, int inArena) {
  /* Each length must fit the uint32_t fields, and the sum plus two terminators and the header must
     not wrap size_t. */
  if (keyLength > UINT32_MAX - 2 || valueLength > UINT32_MAX - 2 ||
      keyLength + valueLength > SIZE_MAX - sizeof(IniEntry) - 2)
    return NULL;
  /* Layout is key, NUL, value, NUL in `text`: key "a" and value "bc" give offsetof + 5 bytes
     holding "a\0bc\0". */
  const size_t size = offsetof(IniEntry, text) + keyLength + valueLength + 2;
  IniEntry* e = inArena ? ziArenaAlloc(&doc->arena, size) : malloc(size);
  if (!e)
    return NULL;
  e->comments = NULL;
  e->line = -1;
  e->keyLength = (uint32_t)keyLength;
  e->valueLength = (uint32_t)valueLength;
  e->quote = 0;
  e->flags = inArena ? 0 : ZI_HEAP;
  /* ZI_UNTRIMMED makes ziKeyLength trim the key at comparison and hashing time, while the stored
     text keeps its spaces. */
  if (keyLength > 0 && ziIsSpace((unsigned char)key[keyLength - 1]))
    e->flags |= ZI_UNTRIMMED;
  memcpy(e->text, key, keyLength);
  e->text[keyLength] = '\0';
  /* With a NULL value the bytes stay unset for the caller to fill; mergeSection writes them piece
     by piece. */
  if (value)
    memcpy(e->text + keyLength + 1, value, valueLength);
  e->text[keyLength + 1 + valueLength] = '\0';
  return e;
}

/* Replaces the value at `position`, keeping the key and slot number; returns -12 and leaves the
   entry untouched when a larger block cannot be had. */
int ziReplaceValue(IniDocument* doc, IniSection* section, uint32_t position, const char* value,
                   size_t length, int inArena) {
  IniEntry* e = section->entries[position];
  /* A value that fits is written in place: "hello" replaced by "hi" sets valueLength to 2, leaving
     spare bytes after the terminator. */
  if (length <= e->valueLength) {
    /* The text may be the stored value itself (or part of it). */
    memmove(ziValue(e), value, length);
    ziValue(e)[length] = '\0';
    e->valueLength = (uint32_t)length;
    return 0;
  }
  /* The old entry, when it is in the arena, stays there unused until the arena goes. */
  IniEntry* moved = ziNewEntry(doc, e->text, e->keyLength, value, length, inArena);
  if (!moved)
    return -12;
  moved->comments = e->comments;
  moved->line = e->line;
  moved->quote = e->quote;
  if (e->flags & ZI_HEAP)
    free(e);
  section->entries[position] = moved;
  return 0;
}

/* ---- appending ---- */

/* Arrays grow by half: a document's peak memory counts, and appends stay amortised O(1). */
static int grow(void** array, uint32_t* capacity, uint32_t count, size_t itemSize) {
  if (count < *capacity)
    return 0;
  /* Capacities run 8, 12, 18, 27, and so on; anything below 8 jumps straight to 8. */
  uint32_t wanted = *capacity < 8 ? 8 : *capacity + *capacity / 2;
  /* `wanted <= *capacity` catches the uint32_t addition wrapping for very large capacities. */
  if (wanted <= *capacity || (size_t)wanted > SIZE_MAX / itemSize)
    return -12;
  void* bigger = realloc(*array, (size_t)wanted * itemSize);
  if (!bigger)
    return -12;
  *array = bigger;
  *capacity = wanted;
  return 0;
}

/* Must succeed before ziAppendSection, which neither grows the array nor checks its room. */
int ziReserveSection(IniDocument* doc) {
  if (doc->sectionCount >= INT32_MAX)
    return -12;
  if (grow((void**)&doc->sections, &doc->sectionCapacity, doc->sectionCount, sizeof(IniSection*)) !=
      0)
    return -12;
  return ziTableReserve(&doc->sectionTable, doc->sectionCount + 1);
}

/* Same contract for entries: call before ziAppendEntry or ziFindKeyOrSlot, which need both array
   room and a table slot. */
int ziReserveEntry(IniSection* section) {
  if (section->count >= INT32_MAX)
    return -12;
  if (grow((void**)&section->entries, &section->capacity, section->count, sizeof(IniEntry*)) != 0)
    return -12;
  return ziTableReserve(&section->keys, section->count + 1);
}

/* The table stores the position plus one (the count after the increment), because an item of 0
   marks an empty slot and ends a probe. */
void ziAppendSection(IniDocument* doc, IniSection* section) {
  doc->sections[doc->sectionCount++] = section;
  ziTableInsert(&doc->sectionTable, section->hash, doc->sectionCount);
}

void ziAppendEntry(IniSection* section, IniEntry* entry, uint32_t hash) {
  section->entries[section->count++] = entry;
  ziTableInsert(&section->keys, hash, section->count);
}

/* `slot` must come from ziFindKeyOrSlot on this section with no table change in between, or it may
   no longer be empty. */
void ziAppendEntryAt(IniSection* section, IniEntry* entry, uint32_t hash, uint32_t slot) {
  section->entries[section->count++] = entry;
  section->keys.slots[slot].hash = hash;
  section->keys.slots[slot].item = section->count;
}

/* ---- removing ---- */

static void freeEntry(IniEntry* e) {
  if (e->flags & ZI_HEAP)
    free(e);
}

void ziRemoveEntry(IniSection* section, uint32_t position) {
  IniEntry* e = section->entries[position];
  /* The entry leaves the table under its pre-shift item number, before the array closes the gap. */
  ziTableRemove(&section->keys, ziKeyHash(e), position + 1);
  memmove(section->entries + position, section->entries + position + 1,
          (section->count - position - 1) * sizeof(IniEntry*));
  --section->count;
  freeEntry(e);
}

void ziFreeSection(IniSection* section) {
  for (uint32_t i = 0; i < section->count; ++i)
    freeEntry(section->entries[i]);
  free(section->entries);
  ziTableFree(&section->keys);
  /* The name is freed separately only when ZI_NAME_HEAP says it lives outside the section block. */
  if (section->flags & ZI_NAME_HEAP)
    free(section->name);
  if (section->flags & ZI_HEAP)
    free(section);
}

void ziRemoveSection(IniDocument* doc, uint32_t position) {
  IniSection* s = doc->sections[position];
  ziTableRemove(&doc->sectionTable, s->hash, position + 1);
  memmove(doc->sections + position, doc->sections + position + 1,
          (doc->sectionCount - position - 1) * sizeof(IniSection*));
  --doc->sectionCount;
  /* The cache is cleared so ziFindSection cannot return the freed section. */
  if (doc->lastSection == s)
    doc->lastSection = NULL;
  ziFreeSection(s);
}

/* Renumbers every slot as position plus one; needed after the entries array is compacted or
   reordered, as mergeSection does. */
void ziRebuildKeys(IniSection* section) {
  ziTableClear(&section->keys);
  for (uint32_t i = 0; i < section->count; ++i)
    ziTableInsert(&section->keys, ziKeyHash(section->entries[i]), i + 1);
}

void ziRebuildSections(IniDocument* doc) {
  ziTableClear(&doc->sectionTable);
  for (uint32_t i = 0; i < doc->sectionCount; ++i)
    ziTableInsert(&doc->sectionTable, doc->sections[i]->hash, i + 1);
}

/* pendingComments is dropped rather than freed: the parser allocates comments in the arena, which
   ziArenaRelease frees with the arena blocks. */
void ziClearDocument(IniDocument* doc) {
  for (uint32_t i = 0; i < doc->sectionCount; ++i)
    ziFreeSection(doc->sections[i]);
  free(doc->sections);
  doc->sections = NULL;
  doc->sectionCount = 0;
  doc->sectionCapacity = 0;
  ziTableFree(&doc->sectionTable);
  doc->pendingComments = NULL;
  doc->lastSection = NULL;
  ziArenaRelease(&doc->arena);
}
