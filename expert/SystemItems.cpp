// The item list, the whole-system property walk and renaming.
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "com/enumerators.h"
#include "expert/SystemApiExpert.h"
#include "hobl/quarks/text.h"
#include "txl/osdep/IConv.h"

namespace zulcan {

namespace {

constexpr int32_t kRenameModeNotImplemented = 1;

}  // namespace

void SystemApiExpert::listItemNames(ItemNameList& names,
                                    std::vector<const RegistryEntry*>* entries) {
  constexpr std::wstring_view kInterface = kInterfaceItem;
  std::lock_guard<hobl::tRecursiveMutex> hold(registryMutex_);
  const DeviceRegistry::Entries& named = registry_.namedEntries();
  std::size_t chars = kInterface.size();
  for (const RegistryEntry& entry : named) {
    chars += entry.wideName.length();
  }
  names.reserve(named.size() + 1, chars);
  names.append(kInterface.data(), kInterface.size());
  if (entries != nullptr) {
    entries->reserve(named.size() + 1);
    entries->push_back(nullptr);
  }
  for (const RegistryEntry& entry : named) {
    names.append(entry.wideName.c_str(), entry.wideName.length());
    if (entries != nullptr) {
      entries->push_back(&entry);
    }
  }
}

HRESULT SystemApiExpert::EnumItemNames(IvzSysEnumStringList** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  return GuardedCall([&] {
    ItemNameList names;
    listItemNames(names);
    return CvzItemNameTableEnum::Create(std::move(names), out);
  });
}

HRESULT SystemApiExpert::EnumerateItemProperties(ItemPropertyCollector* collector) {
  if (collector == nullptr) {
    return E_POINTER;
  }
  return GuardedCall([&] {
    ItemNameList names;
    std::vector<const RegistryEntry*> entries;
    listItemNames(names, &entries);
    // Each bag is made as GetItemProperties makes it, under a lookup of its own; the entry its
    // name came from only spares the search while nothing was renamed in between.
    auto entry = entries.begin();
    for (const auto& name : names) {
      IvzSysPropertyBag* bag = makeItemBag(name.c_str(), *entry++);
      const HRESULT collected = collector->CollectItem(bag);
      bag->Release();
      if (FAILED(collected)) {
        return collected;
      }
    }
    return S_OK;
  });
}

HRESULT SystemApiExpert::RenameItem(const wchar_t* item, const wchar_t* newName, int32_t mode) {
  if (item == nullptr || newName == nullptr) {
    return E_POINTER;
  }
  return GuardedCall([&] {
    const qm::txl::NarrowBuffer narrow =
        qm::txl::osdep::wideToNarrow(newName, std::wcslen(newName), "");
    // The name exactly as the entry will keep it and the device will be sent: at most 63
    // bytes, so the 64-byte field keeps its terminator, and never a character cut in two
    // (which would read back as '?' and no longer match the name the host gave).
    const std::string_view stored(
        narrow.c_str(), hobl::wholeCharacterPrefix(narrow.c_str(), narrow.length(),
                                                   CANDeviceInterface1::kTextFieldSize - 1));
    char sent[CANDeviceInterface1::kTextFieldSize] = {};
    std::memcpy(sent, stored.data(), stored.size());

    return withEntry(item, E_ITEM_NOT_FOUND, [&](RegistryEntry& entry) {
      // "can0" belongs to the interface item: a device of that name could never be asked for.
      const bool inUse = std::wcscmp(newName, kInterfaceItem) == 0 ||
                         registry_.findEntryByName(newName) != nullptr ||
                         registry_.findEntryByBytes(stored) != nullptr;
      if (inUse) {
        return mode == kRenameModeNotImplemented ? E_NOTIMPL : E_NAME_IN_USE;
      }
      const int result = registry_.rename(entry, stored, [&] {
        return CANDeviceInterface1::saveDeviceName(&entry.descriptor, sent);
      });
      if (result == 0) {
        renameCount_.fetch_add(1);
      }
      return static_cast<HRESULT>(result);
    });
  });
}

}  // namespace zulcan
