/* Lookups by name, inline: every read goes through them. */
#ifndef ZUL_INI_LOOKUP_H
#define ZUL_INI_LOOKUP_H

#include "ini/internal.h"

/* The key as the case-blind comparison sees it: stored keys are trimmed, except a joined
 * continuation key whose base name ended in white space. */
static inline size_t ziKeyLength(const IniEntry* e) {
  return (e->flags & ZI_UNTRIMMED) ? ziTrimRight(e->text, e->keyLength) : e->keyLength;
}

/* `trimmedLength` is the stored name's length without trailing white space. */
static inline int ziMatches(const IniDocument* doc, const char* stored, size_t storedLength,
                            size_t trimmedLength, const ZiName* name) {
  if (doc->caseSensitive)
    return storedLength == name->fullLength && memcmp(stored, name->full, storedLength) == 0;
  return trimmedLength == name->trimmedLength && ziFoldEqual(stored, name->trimmed, trimmedLength);
}

/* Section names are always stored trimmed. */
static inline int ziSectionMatches(const IniDocument* doc, const IniSection* s,
                                   const ZiName* name) {
  return ziMatches(doc, s->name, s->nameLength, s->nameLength, name);
}

static inline int ziKeyMatches(const IniDocument* doc, const IniEntry* e, const ZiName* name) {
  return ziMatches(doc, e->text, e->keyLength, ziKeyLength(e), name);
}

/* Section lookup: the cached section first, then the first match in array order; a section
 * found becomes lastSection. */
static inline IniSection* ziFindSection(IniDocument* doc, ZiName* name) {
  IniSection* cached = doc->lastSection;
  if (cached && ziSectionMatches(doc, cached, name))
    return cached;
  const ZiSlot* slots = doc->sectionTable.slots;
  if (!slots)
    return NULL;
  const uint32_t hash = ziNameHash(name);
  const uint32_t mask = doc->sectionTable.mask;
  for (uint32_t i = hash & mask; slots[i].item; i = (i + 1) & mask) {
    if (slots[i].hash != hash)
      continue;
    IniSection* s = doc->sections[slots[i].item - 1];
    if (ziSectionMatches(doc, s, name)) {
      doc->lastSection = s;
      return s;
    }
  }
  return NULL;
}

/* Position of the first entry whose key matches, or -1. */
static inline int64_t ziFindKey(const IniDocument* doc, const IniSection* section, ZiName* key) {
  const ZiSlot* slots = section->keys.slots;
  if (!slots)
    return -1;
  const uint32_t hash = ziNameHash(key);
  const uint32_t mask = section->keys.mask;
  for (uint32_t i = hash & mask; slots[i].item; i = (i + 1) & mask) {
    if (slots[i].hash == hash && ziKeyMatches(doc, section->entries[slots[i].item - 1], key))
      return (int64_t)slots[i].item - 1;
  }
  return -1;
}

/* The same with room in the table (ziReserveEntry): on a miss, or with match zero, *slot is
 * where an entry of that name goes (ziAppendEntryAt). One probe finds the key or its place. */
static inline int64_t ziFindKeyOrSlot(const IniDocument* doc, const IniSection* section,
                                      ZiName* key, int match, uint32_t* slot) {
  const ZiSlot* slots = section->keys.slots;
  const uint32_t hash = ziNameHash(key);
  const uint32_t mask = section->keys.mask;
  uint32_t i = hash & mask;
  for (; slots[i].item; i = (i + 1) & mask) {
    if (match && slots[i].hash == hash &&
        ziKeyMatches(doc, section->entries[slots[i].item - 1], key))
      return (int64_t)slots[i].item - 1;
  }
  *slot = i;
  return -1;
}

/* Value lookup: section then key; sets lastLine when found. Null names are missing. */
static inline IniEntry* ziLookup(IniDocument* doc, const char* section, const char* key) {
  if (!section || !key)
    return NULL;
  ZiName sectionName;
  ziNameInit(&sectionName, section);
  IniSection* s = ziFindSection(doc, &sectionName);
  if (!s)
    return NULL;
  ZiName keyName;
  ziNameInit(&keyName, key);
  const int64_t position = ziFindKey(doc, s, &keyName);
  if (position < 0)
    return NULL;
  IniEntry* e = s->entries[position];
  doc->lastLine = e->line;
  return e;
}

#endif /* ZUL_INI_LOOKUP_H */
