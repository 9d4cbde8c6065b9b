/* Structure queries and edits. Deleting an item hands its comment lines on to the item that
 * followed it, so a saved file shows them just where the item stood. Comment lines are linked
 * lists, so moving them needs no memory and a delete cannot fail. */
#include <stdlib.h>

#include "ini/lookup.h"

static uint32_t positionOf(const IniDocument* doc, const IniSection* s) {
  uint32_t i = 0;
  while (i < doc->sectionCount && doc->sections[i] != s)
    ++i;
  return i;
}

/* Comment list of whatever follows section `position` in the saved file. */
static IniComment** commentsAfterSection(IniDocument* doc, uint32_t position) {
  return position + 1 < doc->sectionCount ? &doc->sections[position + 1]->comments
                                          : &doc->pendingComments;
}

/* Puts `front` (in its order) in front of *list. */
static void prepend(IniComment** list, IniComment* front) {
  if (!front)
    return;
  IniComment* last = front;
  while (last->next)
    last = last->next;
  last->next = *list;
  *list = front;
}

static IniSection* findSection(IniDocument* doc, const char* section) {
  if (!section)
    return NULL;
  ZiName name;
  ziNameInit(&name, section);
  return ziFindSection(doc, &name);
}

/* The entry at a 1-based index of a section found by name, or null. */
static IniEntry* entryAt(IniDocument* doc, const char* section, int index) {
  IniSection* s = findSection(doc, section);
  if (!s || index < 1 || (uint32_t)index > s->count)
    return NULL;
  return s->entries[index - 1];
}

INI_EXPORT int iniSectionExists(IniDocument* doc, const char* section) {
  if (!doc)
    return -22;
  return findSection(doc, section) ? 1 : 0;
}

INI_EXPORT int iniGetSectionLine(IniDocument* doc, const char* section) {
  if (!doc)
    return -22;
  IniSection* s = findSection(doc, section);
  return s ? s->line : -1;
}

INI_EXPORT int iniGetSectionCount(IniDocument* doc) {
  if (!doc)
    return -22;
  return (int)doc->sectionCount;
}

INI_EXPORT int iniGetSectionName(IniDocument* doc, int index, const char** name) {
  if (!doc || !name)
    return -22;
  if (index < 1 || (uint32_t)index > doc->sectionCount)
    return 0;
  IniSection* s = doc->sections[index - 1];
  doc->lastSection = s;
  *name = s->name;
  return 1;
}

INI_EXPORT int iniRenameSection(IniDocument* doc, const char* section, const char* newName) {
  if (!doc || !newName)
    return -22;
  IniSection* s = findSection(doc, section);
  if (!s)
    return 0;
  ZiName name;
  ziNameInit(&name, newName);
  char* copy = ziStrdup(name.trimmed, name.trimmedLength);
  if (!copy)
    return -12;
  if (s->flags & ZI_NAME_HEAP)
    free(s->name);
  s->name = copy;
  s->nameLength = (uint32_t)name.trimmedLength;
  s->hash = ziNameHash(&name);
  s->flags |= ZI_NAME_HEAP;
  /* The section keeps its place, which may come before other sections of the new name. */
  ziRebuildSections(doc);
  return 1;
}

INI_EXPORT int iniDeleteSection(IniDocument* doc, const char* section) {
  if (!doc)
    return -22;
  IniSection* s = findSection(doc, section);
  if (!s)
    return 0;
  const uint32_t position = positionOf(doc, s);
  /* The section's own lines, then each entry's, in front of what follows the section. */
  IniComment* moved = s->comments;
  IniComment** tail = &moved;
  s->comments = NULL;
  for (uint32_t k = 0;; ++k) {
    while (*tail)
      tail = &(*tail)->next;
    if (k == s->count)
      break;
    *tail = s->entries[k]->comments;
    s->entries[k]->comments = NULL;
  }
  prepend(commentsAfterSection(doc, position), moved);
  ziRemoveSection(doc, position);
  return 1;
}

INI_EXPORT int iniKeyExists(IniDocument* doc, const char* section, const char* key) {
  if (!doc)
    return -22;
  return ziLookup(doc, section, key) ? 1 : 0;
}

INI_EXPORT int iniGetKeyLine(IniDocument* doc, const char* section, const char* key) {
  if (!doc)
    return -22;
  IniEntry* e = ziLookup(doc, section, key);
  return e ? e->line : -1;
}

INI_EXPORT int iniGetKeyCount(IniDocument* doc, const char* section) {
  if (!doc)
    return -22;
  IniSection* s = findSection(doc, section);
  return s ? (int)s->count : 0;
}

INI_EXPORT int iniGetKeyName(IniDocument* doc, const char* section, int index, const char** key) {
  if (!doc || !key)
    return -22;
  IniEntry* e = entryAt(doc, section, index);
  if (!e)
    return 0;
  *key = e->text;
  return 1;
}

INI_EXPORT int iniGetValueAt(IniDocument* doc, const char* section, int index, const char** value) {
  if (!doc || !value)
    return -22;
  IniEntry* e = entryAt(doc, section, index);
  if (!e)
    return 0;
  *value = ziValue(e);
  return 1;
}

INI_EXPORT int iniDeleteKey(IniDocument* doc, const char* section, const char* key) {
  if (!doc)
    return -22;
  IniSection* s = findSection(doc, section);
  if (!s || !key)
    return 0;
  ZiName name;
  ziNameInit(&name, key);
  const int64_t found = ziFindKey(doc, s, &name);
  if (found < 0)
    return 0;
  const uint32_t position = (uint32_t)found;
  IniEntry* e = s->entries[position];
  IniComment** next = position + 1 < s->count ? &s->entries[position + 1]->comments
                                              : commentsAfterSection(doc, positionOf(doc, s));
  prepend(next, e->comments);
  e->comments = NULL;
  ziRemoveEntry(s, position);
  return 1;
}
