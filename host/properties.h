// The props command: one item's properties in groups (identity, capabilities, device texts,
// state) with readable labels and values for people, or every property as JSON for machines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "com/interfaces.h"
#include "host/context.h"
#include "host/outcome.h"

namespace zulcan::host {

enum class PropertyGroup { kIdentity, kCapabilities, kDeviceTexts, kState, kFixed, kOther };

struct PropertyRow {
  uint32_t tag = 0;
  PropertyGroup group = PropertyGroup::kOther;
  std::string label;  // "Device ID"; the tag in hex for tags the host does not know
  int32_t kind = 0;   // as GetPropertyType reports it
  std::wstring text;  // for people, escaped
  std::string json;   // a JSON value
};

// Every property of the bag, in display order: by group, within a group in a fixed order,
// unknown tags last.
std::vector<PropertyRow> readProperties(IvzSysPropertyBag* bag);

// The lines `props` prints after its title: group headings and aligned rows. The fixed values
// (the same for every item of a kind) only with `all`, which also shows every tag.
std::vector<std::string> propertyLines(const std::vector<PropertyRow>& rows, bool all);

// The properties of the item `item` in display order; the refusal when the item is unknown or
// the plug-in hands out no properties.
std::optional<Refusal> itemProperties(IvzSysExpert2* expert, const std::wstring& item,
                                      std::vector<PropertyRow>& rows);

// {"item": ..., "properties": [{"tag", "group", "label", "kind", "value"}, ...]}, UTF-8, as
// `props --json` prints it. The web console's rows also carry "text", the value as people read
// it.
std::string propertiesJson(const std::wstring& item, const std::vector<PropertyRow>& rows,
                           bool withText = false);

int runProps(const Context& context);

}  // namespace zulcan::host
