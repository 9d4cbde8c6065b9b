// The device registry: every device seen on the bus since the expert started, in order of first
// sighting, with the descriptor from the most recent poll that reported it and a presence flag.
//
// Entries are never removed and never move while the registry lives (the firmware updater and
// host operations keep pointers into them). Every member is called with the expert's
// registryMutex held; the registry has no lock of its own.
//
// Keys: the poll merge matches records to entries by the exact bytes of the descriptor's name
// field (at most 64 bytes, a missing terminator tolerated), so two different names can never
// share an entry even when the locale turns both into the same '?'-text. Host lookups go by the
// wide item name, converted from the entry's name in the current locale (findEntryByName).
//
// Converting every entry's name on every lookup would cost one locale conversion per entry
// per host call, so the registry keeps the wide names it converted, together with the codeset
// of the locale they were converted in. A lookup from a thread whose locale has another
// codeset converts them all again; entries added since are converted on the next lookup; a
// rename drops them all. The kept names are therefore always those the current locale gives.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expert/CANDeviceInterface1.h"
#include "txl/StringBase.h"

namespace zulcan {

using CANDeviceInterface1::DeviceDescriptor;
using WideString = qm::txl::WideString;

struct RegistryEntry {
  DeviceDescriptor descriptor;
  bool present;
};

// The bytes of a descriptor text field up to its terminator, never more than the 64 bytes.
std::string_view fieldText(const char (&field)[CANDeviceInterface1::kTextFieldSize]) noexcept;
// A descriptor text field as a wide string, converted from the locale's encoding. Throws the
// string layer's exceptions.
WideString wideField(const char (&field)[CANDeviceInterface1::kTextFieldSize]);

class DeviceRegistry {
 public:
  using Entries = std::list<RegistryEntry>;

  // First entry whose name, as a wide string in the calling thread's locale encoding, equals
  // item exactly (null counts as ""); null when none. Throws the string layer's exceptions.
  RegistryEntry* findEntryByName(const wchar_t* item);
  // The wide names of all entries in registry order, converted as findEntryByName sees them.
  // Valid until the next call of a non-const member. Throws the string layer's exceptions.
  const std::vector<const std::wstring*>& wideNames();
  // The entry whose name field holds exactly these bytes; null when none.
  RegistryEntry* findEntryByBytes(std::string_view name) noexcept;

  // Merges one poll's records: known names are overwritten and marked present, new names are
  // appended; afterwards every entry whose name is not among the records is marked absent.
  // A negative count changes nothing. Throws std::bad_alloc with the registry consistent
  // (entries merged so far stay merged).
  void merge(const DeviceDescriptor* records, int count);

  // Stores a new name (cut to 63 bytes, zero-filled) in entry's descriptor and rekeys it.
  void rename(RegistryEntry& entry, std::string_view newName);

  const Entries& entries() const noexcept { return list_; }
  std::size_t size() const noexcept { return list_.size(); }

 private:
  struct WideHash {
    using is_transparent = void;
    std::size_t operator()(std::wstring_view text) const noexcept {
      return std::hash<std::wstring_view>()(text);
    }
  };

  // Brings the kept wide names up to date for the calling thread's locale encoding.
  void indexWideNames();

  Entries list_;
  // Name bytes -> entry; the keys view the entries' own name fields.
  std::unordered_map<std::string_view, RegistryEntry*> byName_;
  // Kept wide names: wide name -> first entry (registry order) with that name, the wide name
  // of the first wideNames_.size() entries (pointing at keys of byWideName_, which never move),
  // and the codeset they were converted from.
  std::unordered_map<std::wstring, RegistryEntry*, WideHash, std::equal_to<>> byWideName_;
  std::vector<const std::wstring*> wideNames_;
  std::string wideEncoding_;
};

}  // namespace zulcan
