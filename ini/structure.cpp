// Structure queries and edits. Deleting an item hands its comment lines on to the item that
// followed it, so a saved file shows them just where the item stood.
#include <string>

#include "ini/document.h"

namespace zulini {
namespace {

size_t positionOf(const IniDocument& doc, const IniSection* s) {
  for (size_t i = 0; i < doc.sections.size(); ++i) {
    if (doc.sections[i].get() == s)
      return i;
  }
  return doc.sections.size();
}

// Comment list of whatever follows section `position` in the saved file.
CommentList& commentsAfterSection(IniDocument& doc, size_t position) {
  // With three sections, position 1 gives the third section's list and position 2 gives
  // doc.pendingComments.
  return position + 1 < doc.sections.size() ? doc.sections[position + 1]->comments
                                            : doc.pendingComments;
}

}  // namespace
}  // namespace zulini

using namespace zulini;

extern "C" {

int iniSectionExists(IniDocument* doc, const char* section) noexcept {
  if (!doc)
    return -22;
  return findSection(*doc, section) ? 1 : 0;
}

int iniGetSectionLine(IniDocument* doc, const char* section) noexcept {
  if (!doc)
    return -22;
  IniSection* s = findSection(*doc, section);
  return s ? s->line : -1;
}

int iniGetSectionCount(IniDocument* doc) noexcept {
  if (!doc)
    return -22;
  return static_cast<int>(doc->sections.size());
}

// The index is 1-based; an index out of range answers 0 and leaves *name and lastSection as they
// were.
int iniGetSectionName(IniDocument* doc, int index, const char** name) noexcept {
  if (!doc || !name)
    return -22;
  if (index < 1 || static_cast<size_t>(index) > doc->sections.size())
    return 0;
  IniSection* s = doc->sections[static_cast<size_t>(index) - 1].get();
  doc->lastSection = s;
  *name = s->name.c_str();
  return 1;
}

// A null newName is an argument error (-22), but a section that is not found answers 0; the new
// name is trimmed before it is stored.
int iniRenameSection(IniDocument* doc, const char* section, const char* newName) noexcept {
  if (!doc || !newName)
    return -22;
  return guarded([&] {
    IniSection* s = findSection(*doc, section);
    if (!s)
      return 0;
    renameSection(*doc, *s, std::string(trim(newName)));
    return 1;
  });
}

int iniDeleteSection(IniDocument* doc, const char* section) noexcept {
  if (!doc)
    return -22;
  return guarded([&] {
    IniSection* s = findSection(*doc, section);
    if (!s)
      return 0;
    size_t position = positionOf(*doc, s);
    // The section's comments go in front of what follows it. All room is reserved before the
    // first comment moves, so running out of memory leaves every comment where it was.
    CommentList& next = commentsAfterSection(*doc, position);
    CommentList moved;
    // Counts every line that ends in moved, including next's own, since moved replaces next. With
    // 2 section lines, entries holding 1 and 0 lines, and 3 lines in next, it reserves 6.
    size_t total = s->comments.size() + next.size();
    for (auto& e : s->entries)
      total += e->comments.size();
    // The reserve is the only allocation. Once it succeeds, the push_backs below only move
    // elements into room that is already there.
    moved.reserve(total);
    for (auto& c : s->comments)
      moved.push_back(std::move(c));
    for (auto& e : s->entries) {
      for (auto& c : e->comments)
        moved.push_back(std::move(c));
    }
    // The following item's own lines go last, because in the file they stood below everything of
    // the deleted section.
    for (auto& c : next)
      moved.push_back(std::move(c));
    // The swap installs the merged list; moved then holds next's moved-from elements and is
    // dropped when the lambda ends.
    next.swap(moved);
    // The section is erased only after its comment lines were taken, so s must not be used after
    // this call.
    eraseSection(*doc, position);
    return 1;
  });
}

int iniKeyExists(IniDocument* doc, const char* section, const char* key) noexcept {
  if (!doc)
    return -22;
  return lookup(*doc, section, key) ? 1 : 0;
}

int iniGetKeyLine(IniDocument* doc, const char* section, const char* key) noexcept {
  if (!doc)
    return -22;
  IniEntry* e = lookup(*doc, section, key);
  return e ? e->line : -1;
}

int iniGetKeyCount(IniDocument* doc, const char* section) noexcept {
  if (!doc)
    return -22;
  IniSection* s = findSection(*doc, section);
  return s ? static_cast<int>(s->entries.size()) : 0;
}

int iniGetKeyName(IniDocument* doc, const char* section, int index, const char** key) noexcept {
  if (!doc || !key)
    return -22;
  IniSection* s = findSection(*doc, section);
  if (!s || index < 1 || static_cast<size_t>(index) > s->entries.size())
    return 0;
  *key = s->entries[static_cast<size_t>(index) - 1]->key.c_str();
  return 1;
}

int iniGetValueAt(IniDocument* doc, const char* section, int index, const char** value) noexcept {
  if (!doc || !value)
    return -22;
  IniSection* s = findSection(*doc, section);
  if (!s || index < 1 || static_cast<size_t>(index) > s->entries.size())
    return 0;
  *value = s->entries[static_cast<size_t>(index) - 1]->value.c_str();
  return 1;
}

int iniDeleteKey(IniDocument* doc, const char* section, const char* key) noexcept {
  if (!doc)
    return -22;
  return guarded([&] {
    IniSection* s = findSection(*doc, section);
    if (!s)
      return 0;
    IniEntry* e = findKey(*doc, *s, key);
    if (!e)
      return 0;
    auto& entries = s->entries;
    // The loop has no bound of its own and needs e to be one of s->entries.
    size_t position = 0;
    while (entries[position].get() != e)
      ++position;
    // The deleted entry's lines go to the next entry of the same section. For the last entry they
    // go to the head of the following section, or to pendingComments.
    CommentList& next = position + 1 < entries.size()
                            ? entries[position + 1]->comments
                            : commentsAfterSection(*doc, positionOf(*doc, s));
    prependComments(next, std::move(e->comments));
    eraseEntry(*s, position);
    return 1;
  });
}

}  // extern "C"
