#include "expert/DeviceRegistry.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "txl/osdep/IConv.h"

namespace zulcan {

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

RegistryEntry* DeviceRegistry::findEntryByName(const wchar_t* item) {
  indexWideNames();
  const auto found = byWideName_.find(std::wstring_view(item != nullptr ? item : L""));
  return found != byWideName_.end() ? found->second : nullptr;
}

const std::vector<const std::wstring*>& DeviceRegistry::wideNames() {
  indexWideNames();
  return wideNames_;
}

void DeviceRegistry::indexWideNames() {
  const char* encoding = qm::txl::osdep::localeEncoding();
  if (wideEncoding_ != encoding) {
    // Names converted in another encoding may read differently now: start again.
    byWideName_.clear();
    wideNames_.clear();
    wideEncoding_ = encoding;
  }
  if (wideNames_.size() == list_.size()) {
    return;
  }
  // Entries are only ever appended: the ones not converted yet are the last ones.
  wideNames_.reserve(list_.size());
  auto entry = list_.end();
  std::advance(entry, -static_cast<std::ptrdiff_t>(list_.size() - wideNames_.size()));
  for (; entry != list_.end(); ++entry) {
    const WideString wide = wideField(entry->descriptor.name);
    // An earlier entry with the same wide name keeps it: lookups find the first one.
    const auto kept = byWideName_.try_emplace(std::wstring(wide.c_str(), wide.length()), &*entry);
    wideNames_.push_back(&kept.first->first);
  }
}

RegistryEntry* DeviceRegistry::findEntryByBytes(std::string_view name) noexcept {
  const auto found = byName_.find(name);
  return found != byName_.end() ? found->second : nullptr;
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

  for (int i = 0; i < count; ++i) {
    const DeviceDescriptor& record = records[i];
    RegistryEntry* entry = findEntryByBytes(fieldText(record.name));
    if (entry == nullptr) {
      list_.push_back(RegistryEntry{record, true});
      entry = &list_.back();
      try {
        byName_.emplace(fieldText(entry->descriptor.name), entry);
      } catch (...) {
        list_.pop_back();
        throw;
      }
    } else {
      entry->descriptor = record;  // same name bytes: the key stays valid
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

void DeviceRegistry::rename(RegistryEntry& entry, std::string_view newName) {
  char stored[CANDeviceInterface1::kTextFieldSize] = {};
  std::memcpy(stored, newName.data(),
              std::min(newName.size(), sizeof stored - 1));  // the last byte stays 0
  // The kept wide names are converted again at the next lookup.
  byWideName_.clear();
  wideNames_.clear();
  // Rekey the entry's own index node: no allocation, so the index can never lose the entry.
  auto node = byName_.extract(fieldText(entry.descriptor.name));
  std::memcpy(entry.descriptor.name, stored, sizeof stored);
  if (node) {
    node.key() = fieldText(entry.descriptor.name);
    byName_.insert(std::move(node));
  }
}

}  // namespace zulcan
