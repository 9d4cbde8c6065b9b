// The device registry: every device seen on the bus since the expert started, in order of first
// sighting, with the descriptor from the most recent poll that reported it and a presence flag.
//
// Entries are never removed and never move while the registry lives (the firmware updater and
// host operations keep pointers into them). Every member is called with the expert's
// registryMutex held; the registry has no lock of its own.
//
// Names: each entry keeps, beside its descriptor, its name as the host sees it (wideName): the
// name field converted from the locale's encoding. All of them are made in one codeset, which
// the registry keeps: a new entry's when it is made, a renamed entry's when it is renamed, and
// every one again when a caller's locale has another codeset. Two indexes: the exact bytes of
// the name field (at most 64 bytes, a missing terminator tolerated), by which a poll's records
// are merged, so two different names can never share an entry even when the locale turns both
// into the same '?'-text; and the wide name, by which hosts ask, leading to the first entry in
// registry order with that name.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "expert/CANDeviceInterface1.h"
#include "txl/StringBase.h"

namespace zulcan {

using CANDeviceInterface1::DeviceDescriptor;
using WideString = qm::txl::WideString;

struct RegistryEntry {
  DeviceDescriptor descriptor;
  bool present;
  WideString wideName;  // the name field in the registry's codeset
};

// The bytes of a descriptor text field up to its terminator, never more than the 64 bytes.
std::string_view fieldText(const char (&field)[CANDeviceInterface1::kTextFieldSize]) noexcept;
// A descriptor text field as a wide string, converted from the locale's encoding. Throws the
// string layer's exceptions.
WideString wideField(const char (&field)[CANDeviceInterface1::kTextFieldSize]);

class DeviceRegistry {
 public:
  using Entries = std::list<RegistryEntry>;

  // First entry whose wide name equals item exactly (null counts as ""); null when none.
  // `likely`, when given, is the entry the caller expects (from names it listed a moment ago):
  // it is checked, not trusted, and spares the search when it holds the name and no other
  // entry does. Throws the string layer's exceptions.
  RegistryEntry* findEntryByName(const wchar_t* item, const RegistryEntry* likely = nullptr);
  // The entries with their wide names in the calling thread's codeset, in registry order.
  // Throws the string layer's exceptions.
  const Entries& namedEntries();
  // The entry whose name field holds exactly these bytes; null when none.
  RegistryEntry* findEntryByBytes(std::string_view name) noexcept;

  // Merges one poll's records: known names are overwritten and marked present, new names are
  // appended; afterwards every entry whose name is not among the records is marked absent.
  // A negative count changes nothing. Throws std::bad_alloc or the string layer's exceptions
  // with the registry consistent (records merged so far stay merged).
  void merge(const DeviceDescriptor* records, int count);

  // Renames entry to newName (cut to 63 bytes, zero-filled) when save() answers 0, and returns
  // save's answer. Everything that can fail (the new wide name, the new index) is made before
  // save is called, so a device that took its new name is always renamed here as well.
  template <class Save>
  int rename(RegistryEntry& entry, std::string_view newName, Save&& save);

  const Entries& entries() const noexcept { return list_; }
  std::size_t size() const noexcept { return list_.size(); }

 private:
  struct WideHash {
    std::size_t operator()(std::wstring_view text) const noexcept {
      return std::hash<std::wstring_view>()(text);
    }
  };
  // Wide name (a view of the entry's own wideName) -> first entry with that name.
  using WideIndex = std::unordered_map<std::wstring_view, RegistryEntry*, WideHash>;

  // A rename made ready: the field's new bytes, the new wide name and the index for them.
  struct PendingRename {
    char field[CANDeviceInterface1::kTextFieldSize];
    WideString wideName;
    WideIndex index;
    std::size_t shadowed;
  };

  // Makes every wide name again when the calling thread's codeset is not the one they were
  // made in. Throws with the names as they were.
  void followCodeset();
  // The wide index over the entries' names, `renamed` taking `wideName` instead of its own;
  // counts in shadowed the entries whose name an earlier entry has.
  WideIndex indexNames(const RegistryEntry* renamed, const WideString* wideName,
                       std::size_t& shadowed);
  // Fills pending in place: its index views pending's own wideName, which must not move.
  void prepareRename(const RegistryEntry& entry, std::string_view newName, PendingRename& pending);
  void commitRename(RegistryEntry& entry, PendingRename& pending) noexcept;

  Entries list_;
  // Name bytes -> entry; the keys view the entries' own name fields.
  std::unordered_map<std::string_view, RegistryEntry*> byName_;
  WideIndex byWideName_;
  // Entries missing from byWideName_ because an earlier entry has the same wide name.
  std::size_t shadowed_ = 0;
  // The codeset every wideName was made in; empty before the first entry.
  std::string codeset_;
};

template <class Save>
int DeviceRegistry::rename(RegistryEntry& entry, std::string_view newName, Save&& save) {
  PendingRename pending{};
  prepareRename(entry, newName, pending);
  const int result = save();
  if (result == 0) {
    commitRename(entry, pending);
  }
  return result;
}

}  // namespace zulcan
