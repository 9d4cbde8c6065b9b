// Internal model of an IniDocument: ordered lists of sections, entries and comment lines, with a
// name index beside each list so lookups stay constant-time on large files. The lists are the
// truth (order, duplicates, line numbers); the indexes only answer "which is the first item, in
// list order, whose name matches" and must give the same answer a front-to-back scan would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ini/ini.h"

namespace zulini {

// Character classes of the "C" locale, fixed here so that a process changing its locale can
// never make the index disagree with the comparison it stands for.
inline bool isSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline unsigned char upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
inline bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s);
std::string_view trimRight(std::string_view s);
// Hash of a name as the case-blind comparison sees it (trimmed, letters upper-cased).
uint64_t nameHash(std::string_view name);
// Case-blind name comparison: surrounding white space ignored, letter case ignored.
bool namesEqual(std::string_view a, std::string_view b);

struct IniComment {
  std::string text;  // the whole raw line, leading white space included, no terminator
  int32_t line = 0;
};
using CommentList = std::vector<IniComment>;

// Prepends `front` to `list`, keeping both orders; strong guarantee on allocation failure.
void prependComments(CommentList& list, CommentList&& front);

// Links kept by every indexed item (sections and entries).
struct IndexLinks {
  uint64_t hash = 0;
  uint64_t order = 0;        // creation order; equals list order because items are only appended
  void* nextSame = nullptr;  // next item (list order) with an equal name
  void* lastSame = nullptr;  // on the first item of a run of equal names: its last item
};

// Open-addressing hash table holding, per distinct name, the first item in list order; items
// of the same name hang off it through IndexLinks::nextSame in list order.
template <class T>
class NameIndex {
 public:
  void clear() {
    slots_.clear();
    used_ = 0;
  }
  // The first item whose name matches: case-blind, or with `exact` byte for byte.
  T* find(std::string_view name, bool exact) const;
  // Makes sure the next insert cannot allocate.
  void reserveOne();
  void insert(T* item);
  void remove(T* item);

 private:
  size_t headSlot(uint64_t hash, std::string_view name) const;
  void grow();
  std::vector<T*> slots_;
  size_t used_ = 0;
};

struct IniEntry {
  std::string key;    // trimmed at load and by the setters
  std::string value;  // trimmed, surrounding quotes removed
  CommentList comments;
  int32_t line = -1;
  int32_t quote = 0;  // 0, '"' or '\''
  IndexLinks links;
};

struct IniSection {
  std::string name;
  CommentList comments;
  std::vector<std::unique_ptr<IniEntry>> entries;
  int32_t line = -1;
  IndexLinks links;
  // Kept up to date by every edit, so that a lookup never has to build it: reads need no
  // memory and so cannot fail.
  NameIndex<IniEntry> keys;
  uint64_t nextEntryOrder = 0;
};

inline const std::string& itemName(const IniEntry& e) {
  return e.key;
}
inline const std::string& itemName(const IniSection& s) {
  return s.name;
}

}  // namespace zulini

struct IniDocument {
  std::vector<std::unique_ptr<zulini::IniSection>> sections;
  zulini::CommentList pendingComments;
  zulini::IniSection* lastSection = nullptr;
  int32_t uniqueNames = 1;
  int32_t caseSensitive = 0;
  int32_t lastLine = -1;
  std::vector<char> scratch = std::vector<char>(256);
  int32_t lineWidth = 80;
  int32_t splitChar = 0;
  uint32_t writeFlags = 0x2E;
  uint32_t readFlags = 0x02;
  int32_t firstUnrecognizedLine = -1;
  std::string fileName;
  int64_t modificationTime = 0;  // whole seconds, as stat gives them (past 2038 too)

  zulini::NameIndex<zulini::IniSection> sectionIndex;
  uint64_t nextSectionOrder = 0;
};

namespace zulini {

// Runs `body`, turning an allocation failure (or a size no container can hold) into -12.
template <class F>
int guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return -12;
  } catch (const std::length_error&) {
    return -12;
  }
}

bool nameMatches(const IniDocument& doc, const std::string& stored, const char* wanted);
// Section lookup: the most recently found section first, then the first match in list order;
// a section found becomes lastSection.
IniSection* findSection(IniDocument& doc, const char* name);
// First entry of the section whose key matches.
IniEntry* findKey(IniDocument& doc, IniSection& section, const char* key);
// Value lookup: section then key; sets lastLine when found.
IniEntry* lookup(IniDocument& doc, const char* section, const char* key);

IniSection& appendSection(IniDocument& doc, std::unique_ptr<IniSection> section);
IniEntry& appendEntry(IniSection& section, std::unique_ptr<IniEntry> entry);
void renameSection(IniDocument& doc, IniSection& section, std::string newName);
void eraseSection(IniDocument& doc, size_t position);
void eraseEntry(IniSection& section, size_t position);
void clearDocument(IniDocument& doc);
// Builds a section's key index again from its entries, after the list was rearranged.
void rebuildKeyIndex(IniSection& section);

}  // namespace zulini
