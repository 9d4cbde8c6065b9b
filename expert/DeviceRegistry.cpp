#include "expert/DeviceRegistry.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "txl/osdep/IConv.h"

namespace zulcan {

namespace {

std::wstring_view viewOf(const WideString& text) noexcept {
  return {text.c_str(), text.length()};
}

}  // namespace

std::string_view fieldText(const char (&field)[CANDeviceInterface1::kTextFieldSize]) noexcept {
  const void* nul = std::memchr(field, 0, sizeof field);
  const std::size_t length = nul != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char*>(nul) - field)
                                 : sizeof field;
  return {field, length};
}

WideString wideField(const char (&field)[CANDeviceInterface1::kTextFieldSize]) {
  const std::string_view text = fieldText(field);
  WideString wide;
  qm::txl::osdep::narrowToWide(text.data(), text.size(), wide);
  return wide;
}

RegistryEntry* DeviceRegistry::findEntryByName(const wchar_t* item, const RegistryEntry* likely) {
  followCodeset();
  const std::wstring_view name(item != nullptr ? item : L"");
  if (likely != nullptr && shadowed_ == 0 && viewOf(likely->wideName) == name) {
    return const_cast<RegistryEntry*>(likely);  // no other entry has its name
  }
  const auto found = byWideName_.find(name);
  return found != byWideName_.end() ? found->second : nullptr;
}

const DeviceRegistry::Entries& DeviceRegistry::namedEntries() {
  followCodeset();
  return list_;
}

RegistryEntry* DeviceRegistry::findEntryByBytes(std::string_view name) noexcept {
  const auto found = byName_.find(name);
  return found != byName_.end() ? found->second : nullptr;
}

void DeviceRegistry::followCodeset() {
  const char* codeset = qm::txl::osdep::localeEncoding();
  if (codeset_ == codeset) {
    return;
  }
  // Everything new is made first; the names, the index and the codeset then change together.
  std::string newCodeset(codeset);
  std::vector<WideString> names(list_.size());
  auto name = names.begin();
  for (const RegistryEntry& entry : list_) {
    const std::string_view bytes = fieldText(entry.descriptor.name);
    qm::txl::osdep::narrowToWide(bytes.data(), bytes.size(), *name++);
  }
  WideIndex index;
  index.reserve(list_.size());
  std::size_t shadowed = 0;
  name = names.begin();
  for (RegistryEntry& entry : list_) {
    shadowed += index.try_emplace(viewOf(*name++), &entry).second ? 0 : 1;
  }
  // Nothing fails from here on; swapping keeps each name's characters where the index sees them.
  name = names.begin();
  for (RegistryEntry& entry : list_) {
    entry.wideName.swap(*name++);
  }
  byWideName_.swap(index);
  shadowed_ = shadowed;
  codeset_.swap(newCodeset);
}

DeviceRegistry::WideIndex DeviceRegistry::indexNames(const RegistryEntry* renamed,
                                                     const WideString* wideName,
                                                     std::size_t& shadowed) {
  WideIndex index;
  index.reserve(list_.size());
  shadowed = 0;
  for (RegistryEntry& entry : list_) {
    const WideString& name = &entry == renamed ? *wideName : entry.wideName;
    shadowed += index.try_emplace(viewOf(name), &entry).second ? 0 : 1;
  }
  return index;
}

void DeviceRegistry::merge(const DeviceDescriptor* records, int count) {
  if (count < 0) {
    return;
  }
  // Which entries this poll reported; sized before anything changes so that a failed
  // allocation leaves the registry as it was.
  std::vector<const RegistryEntry*> reported;
  reported.reserve(static_cast<std::size_t>(count));
  byName_.reserve(list_.size() + static_cast<std::size_t>(count));

  bool named = false;  // the names follow this thread's codeset (checked once, when needed)
  for (int i = 0; i < count; ++i) {
    const DeviceDescriptor& record = records[i];
    RegistryEntry* entry = findEntryByBytes(fieldText(record.name));
    if (entry == nullptr) {
      if (!named) {
        followCodeset();
        named = true;
      }
      WideString wideName = wideField(record.name);
      byWideName_.reserve(list_.size() + 1);
      entry = &list_.emplace_back();
      entry->descriptor = record;
      entry->present = true;
      entry->wideName.swap(wideName);
      try {
        byName_.emplace(fieldText(entry->descriptor.name), entry);
      } catch (...) {
        list_.pop_back();
        throw;
      }
      // Room was reserved above: this insertion allocates only its node, and should that fail
      // the new entry goes again with its byte key.
      try {
        shadowed_ += byWideName_.try_emplace(viewOf(entry->wideName), entry).second ? 0 : 1;
      } catch (...) {
        byName_.erase(fieldText(entry->descriptor.name));
        list_.pop_back();
        throw;
      }
    } else {
      entry->descriptor = record;  // same name bytes: both keys stay valid
      entry->present = true;
    }
    reported.push_back(entry);
  }

  // An entry is still present only if some record of this poll carried its name.
  for (RegistryEntry& entry : list_) {
    entry.present = false;
  }
  for (const RegistryEntry* entry : reported) {
    const_cast<RegistryEntry*>(entry)->present = true;
  }
}

void DeviceRegistry::prepareRename(const RegistryEntry& entry, std::string_view newName,
                                   PendingRename& pending) {
  followCodeset();
  std::memcpy(pending.field, newName.data(),
              std::min(newName.size(), sizeof pending.field - 1));  // the last byte stays 0
  WideString wideName = wideField(pending.field);
  pending.wideName.swap(wideName);
  // Rebuilt whole: the renamed entry may give its old name to a later entry that had it too.
  pending.index = indexNames(&entry, &pending.wideName, pending.shadowed);
}

void DeviceRegistry::commitRename(RegistryEntry& entry, PendingRename& pending) noexcept {
  // Rekey the entry's own byte index node: no allocation, so the index never loses the entry.
  auto node = byName_.extract(fieldText(entry.descriptor.name));
  std::memcpy(entry.descriptor.name, pending.field, sizeof pending.field);
  if (node) {
    node.key() = fieldText(entry.descriptor.name);
    byName_.insert(std::move(node));
  }
  entry.wideName.swap(pending.wideName);
  byWideName_.swap(pending.index);
  shadowed_ = pending.shadowed;
}

}  // namespace zulcan
