// The document model: name comparison, the name indexes and the list edits that keep lists and
// indexes in step.
#include "ini/document.h"

#include <algorithm>
#include <utility>

namespace zulini {

std::string_view trimRight(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && isSpace(static_cast<unsigned char>(s[end - 1])))
    --end;
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size() && isSpace(static_cast<unsigned char>(s[begin])))
    ++begin;
  return trimRight(s.substr(begin));
}

// Hashes the trimmed, upper-cased bytes, so names that namesEqual calls equal always hash alike; "
// Key" and "KEY" share a hash.
uint64_t nameHash(std::string_view name) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : trim(name)) {
    h ^= upper(c);
    h *= 1099511628211ull;
  }
  return h;
}

bool namesEqual(std::string_view a, std::string_view b) {
  a = trim(a);
  b = trim(b);
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

void prependComments(CommentList& list, CommentList&& front) {
  if (front.empty())
    return;
  CommentList merged;
  merged.reserve(front.size() + list.size());  // the only step that may throw
  for (auto& c : front)
    merged.push_back(std::move(c));
  for (auto& c : list)
    merged.push_back(std::move(c));
  list.swap(merged);
  front.clear();
}

// ---- NameIndex ----

template <class T>
static T* next(T* item) {
  return static_cast<T*>(item->links.nextSame);
}

template <class T>
size_t NameIndex<T>::headSlot(uint64_t hash, std::string_view name) const {
  // Linear probing over a power-of-two table. SIZE_MAX means the name has no slot, which shows at
  // the first empty slot.
  if (slots_.empty())
    return SIZE_MAX;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    T* head = slots_[i];
    if (!head)
      return SIZE_MAX;
    // Each slot holds only the head of a run of names that are equal case-blind, so one match ends
    // the search.
    if (head->links.hash == hash && namesEqual(itemName(*head), name))
      return i;
  }
}

template <class T>
T* NameIndex<T>::find(std::string_view name, bool exact) const {
  size_t slot = headSlot(nameHash(name), name);
  if (slot == SIZE_MAX)
    return nullptr;
  T* item = slots_[slot];
  // A case-blind search returns the head, the item with that name and the lowest order.
  if (!exact)
    return item;
  // Byte-exact names are a finer split of the case-blind ones: search the run of equals.
  for (; item; item = next(item)) {
    if (itemName(*item) == name)
      return item;
  }
  return nullptr;
}

template <class T>
void NameIndex<T>::grow() {
  // Sizes go 16, 32, 64 and so on, which keeps the mask arithmetic valid. Only heads are moved;
  // their runs follow through nextSame.
  std::vector<T*> bigger(slots_.empty() ? 16 : slots_.size() * 2, nullptr);
  const size_t mask = bigger.size() - 1;
  for (T* head : slots_) {
    if (!head)
      continue;
    size_t i = head->links.hash & mask;
    while (bigger[i])
      i = (i + 1) & mask;
    bigger[i] = head;
  }
  slots_.swap(bigger);
}

template <class T>
void NameIndex<T>::reserveOne() {
  // Keeps the table at most half full. With 16 slots and 8 used, (8 + 1) * 2 = 18 > 16, so it
  // doubles to 32; an empty table grows to 16.
  if ((used_ + 1) * 2 > slots_.size())
    grow();
}

template <class T>
void NameIndex<T>::insert(T* item) {
  const std::string& name = itemName(*item);
  item->links.hash = nameHash(name);
  item->links.nextSame = nullptr;
  item->links.lastSame = item;
  // Each run is kept in order of links.order, and the head's lastSame points at its tail.
  size_t slot = headSlot(item->links.hash, name);
  if (slot == SIZE_MAX) {
    reserveOne();
    const size_t mask = slots_.size() - 1;
    size_t i = item->links.hash & mask;
    while (slots_[i])
      i = (i + 1) & mask;
    slots_[i] = item;
    ++used_;
    return;
  }
  T* head = slots_[slot];
  T* last = static_cast<T*>(head->links.lastSame);
  if (last->links.order < item->links.order) {  // the usual case: appended at the end
    last->links.nextSame = item;
    head->links.lastSame = item;
    return;
  }
  // Inserting before the head makes the item the new head, which takes over lastSame and the slot.
  if (item->links.order < head->links.order) {
    item->links.nextSame = head;
    item->links.lastSame = head->links.lastSame;
    slots_[slot] = item;
    return;
  }
  T* p = head;
  // The tail's order is not below the item's, so the walk stops before it passes the tail.
  while (next(p)->links.order < item->links.order)
    p = next(p);
  item->links.nextSame = p->links.nextSame;
  p->links.nextSame = item;
}

template <class T>
void NameIndex<T>::remove(T* item) {
  size_t slot = headSlot(item->links.hash, itemName(*item));
  if (slot == SIZE_MAX)
    return;
  T* head = slots_[slot];
  if (head == item) {
    // A head with a successor hands the slot and its lastSame to that successor, so no probe
    // sequence changes.
    if (T* second = next(item)) {
      second->links.lastSame = item->links.lastSame;
      slots_[slot] = second;
      return;
    }
    // Backward-shift deletion keeps every probe sequence unbroken without tombstones.
    const size_t mask = slots_.size() - 1;
    size_t hole = slot;
    slots_[hole] = nullptr;
    for (size_t j = (hole + 1) & mask; slots_[j]; j = (j + 1) & mask) {
      size_t home = slots_[j]->links.hash & mask;
      // An item at j stays when its home lies cyclically in (hole, j]; otherwise it moves into the
      // hole. With hole 3 and j 5, home 4 stays and home 2 moves to 3.
      bool staysPut = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (staysPut)
        continue;
      slots_[hole] = slots_[j];
      slots_[j] = nullptr;
      hole = j;
    }
    --used_;
    return;
  }
  T* p = head;
  while (p && next(p) != item)
    p = next(p);
  // An item that is not in the run is ignored.
  if (!p)
    return;
  p->links.nextSame = item->links.nextSame;
  if (head->links.lastSame == item)
    head->links.lastSame = p;
}

template class NameIndex<IniEntry>;
template class NameIndex<IniSection>;

// ---- lookups ----

bool nameMatches(const IniDocument& doc, const std::string& stored, const char* wanted) {
  // With case sensitivity, the stored name must match byte for byte; otherwise the trimmed
  // case-blind comparison is used.
  return doc.caseSensitive ? stored == wanted : namesEqual(stored, wanted);
}

IniSection* findSection(IniDocument& doc, const char* name) {
  if (!name)
    return nullptr;
  // The last section found is tried first, and each successful index search replaces it.
  if (doc.lastSection && nameMatches(doc, doc.lastSection->name, name))
    return doc.lastSection;
  IniSection* found = doc.sectionIndex.find(name, doc.caseSensitive != 0);
  if (found)
    doc.lastSection = found;
  return found;
}

IniEntry* findKey(IniDocument& doc, IniSection& section, const char* key) {
  if (!key)
    return nullptr;
  return section.keys.find(key, doc.caseSensitive != 0);
}

IniEntry* lookup(IniDocument& doc, const char* section, const char* key) {
  IniSection* s = findSection(doc, section);
  if (!s)
    return nullptr;
  IniEntry* e = findKey(doc, *s, key);
  // lastLine changes only on a hit; a miss leaves the previous line.
  if (e)
    doc.lastLine = e->line;
  return e;
}

// ---- edits ----

// Room for one more element, growing geometrically so that appends stay amortised O(1).
template <class V>
static void reserveOneMore(V& v) {
  if (v.size() == v.capacity())
    v.reserve(v.capacity() < 4 ? 4 : v.capacity() * 2);
}

IniSection& appendSection(IniDocument& doc, std::unique_ptr<IniSection> section) {
  // Both reserves come before any change, so an allocation failure throws with the list, the index
  // and the order counter untouched.
  reserveOneMore(doc.sections);
  doc.sectionIndex.reserveOne();
  section->links.order = doc.nextSectionOrder++;
  IniSection* raw = section.get();
  doc.sections.push_back(std::move(section));  // cannot throw after the reserve
  doc.sectionIndex.insert(raw);
  return *raw;
}

IniEntry& appendEntry(IniSection& section, std::unique_ptr<IniEntry> entry) {
  reserveOneMore(section.entries);
  section.keys.reserveOne();
  entry->links.order = section.nextEntryOrder++;
  IniEntry* raw = entry.get();
  section.entries.push_back(std::move(entry));  // cannot throw after the reserves
  section.keys.insert(raw);
  return *raw;
}

void renameSection(IniDocument& doc, IniSection& section, std::string newName) {
  // Reserving first means insert cannot grow the table, and so cannot throw, once the section has
  // left the index.
  doc.sectionIndex.reserveOne();
  doc.sectionIndex.remove(&section);
  section.name = std::move(newName);
  doc.sectionIndex.insert(&section);
}

void eraseSection(IniDocument& doc, size_t position) {
  IniSection* s = doc.sections[position].get();
  doc.sectionIndex.remove(s);
  // The cache is cleared because the erase destroys the section it points to.
  if (doc.lastSection == s)
    doc.lastSection = nullptr;
  doc.sections.erase(doc.sections.begin() + static_cast<std::ptrdiff_t>(position));
}

void eraseEntry(IniSection& section, size_t position) {
  IniEntry* e = section.entries[position].get();
  section.keys.remove(e);
  section.entries.erase(section.entries.begin() + static_cast<std::ptrdiff_t>(position));
}

void rebuildKeyIndex(IniSection& section) {
  // Built apart and then moved in, so a throw while inserting leaves the old index in place.
  // Entries keep their order values, so each run stays in file order.
  NameIndex<IniEntry> built;
  for (auto& e : section.entries)
    built.insert(e.get());
  section.keys = std::move(built);
}

void clearDocument(IniDocument& doc) {
  // The index is cleared before the sections it points into are destroyed.
  doc.sectionIndex.clear();
  doc.sections.clear();
  doc.pendingComments.clear();
  doc.lastSection = nullptr;
}

}  // namespace zulini
