// Reading the plug-in's property bags: one typed value at a time, nullopt where the bag has no
// such value (or one of another kind).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "com/interfaces.h"
#include "host/com_ref.h"

namespace zulcan::host {

std::optional<std::wstring> readString(IvzSysPropertyBag* bag, uint32_t tag);
std::optional<bool> readBool(IvzSysPropertyBag* bag, uint32_t tag);
std::optional<int32_t> readLong(IvzSysPropertyBag* bag, uint32_t tag);
std::optional<uint32_t> readULong(IvzSysPropertyBag* bag, uint32_t tag);

// The properties of one item; empty with `result` set when the plug-in hands out none.
Ref<IvzSysPropertyBag> itemBag(IvzSysExpert2* expert, const std::wstring& item, HRESULT& result);

}  // namespace zulcan::host
