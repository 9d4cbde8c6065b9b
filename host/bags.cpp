/*
 * Reads typed values from the plug-in's property bags, each read giving nullopt unless the bag
 * answers with exactly S_OK, and fetches an item's bag, keeping a non-empty result only when the
 * fetch succeeded.
 */
#include "host/bags.h"

namespace zulcan::host {

std::optional<std::wstring> readString(IvzSysPropertyBag* bag, uint32_t tag) {
  wchar_t* value = nullptr;
  if (bag->GetPropertyString(tag, &value) != S_OK) {
    return std::nullopt;
  }
  // A successful read that hands back no string gives empty text, not nullopt.
  return takeString(value).value_or(std::wstring());
}

std::optional<bool> readBool(IvzSysPropertyBag* bag, uint32_t tag) {
  int32_t value = 0;
  if (bag->GetPropertyBool(tag, &value) != S_OK) {
    return std::nullopt;
  }
  return value != 0;
}

std::optional<int32_t> readLong(IvzSysPropertyBag* bag, uint32_t tag) {
  int32_t value = 0;
  if (bag->GetPropertyLong(tag, &value) != S_OK) {
    return std::nullopt;
  }
  return value;
}

std::optional<uint32_t> readULong(IvzSysPropertyBag* bag, uint32_t tag) {
  uint32_t value = 0;
  if (bag->GetPropertyULong(tag, &value) != S_OK) {
    return std::nullopt;
  }
  return value;
}

Ref<IvzSysPropertyBag> itemBag(IvzSysExpert2* expert, const std::wstring& item, HRESULT& result) {
  Ref<IvzSysPropertyBag> bag;
  result = expert->GetItemProperties(item.c_str(), bag.out());
  // Success without a bag is turned into E_POINTER, so a non-empty Ref always means the fetch
  // succeeded.
  if (SUCCEEDED(result) && !bag) {
    result = E_POINTER;
  }
  if (FAILED(result)) {
    bag.reset();
  }
  return bag;
}

}  // namespace zulcan::host
