/*
 * Reads every property an item's bag reports and shows it grouped as text or JSON for the props
 * command. readProperties lists the bag's tags, looks each one up in kKnown for its group, label
 * and display style, reads its value with readValue, and sorts the rows into kKnown's order. Tags
 * kKnown lacks go last, in the order the plug-in listed them. propertyLines hides the fixed group
 * unless `all` is set; propertiesJson gives every row. itemProperties checks the name with
 * findItem before it asks for the bag.
 */
#include "host/properties.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include "host/bags.h"
#include "host/items.h"
#include "host/messages.h"
#include "host/table.h"
#include "host/tags.h"
#include "host/text.h"

namespace zulcan::host {

namespace {

// How a value reads for people: plain, yes/no for flags (0 or 1 longs included), or on/off for the
// LED.
enum class Shown { kPlain, kYesNo, kOnOff };

// One known tag. Its index in kKnown is its display position.
struct Known {
  uint32_t tag;
  PropertyGroup group;
  const char* label;
  Shown shown = Shown::kPlain;
};

using G = PropertyGroup;

// Display order. The fixed values are host-defined attributes the plug-in fills with the same
// value for every item of a kind; people rarely need them.
constexpr Known kKnown[] = {
    {tags::kName, G::kIdentity, "Name"},
    {0x0101F000, G::kIdentity, "Display name"},
    {tags::kDeviceType, G::kIdentity, "Type"},
    {tags::kModel, G::kIdentity, "Model"},
    {tags::kVendor, G::kIdentity, "Vendor"},
    {tags::kDeviceId, G::kIdentity, "Device ID"},
    {0x01008000, G::kIdentity, "Is the interface", Shown::kYesNo},
    {0x0100A000, G::kIdentity, "Interface"},
    {0x01027000, G::kIdentity, "Interface name"},
    {tags::kFirmwareSupported, G::kCapabilities, "Firmware update", Shown::kYesNo},
    {tags::kFirmwarePattern, G::kCapabilities, "Firmware files"},
    {tags::kRenameSupported, G::kCapabilities, "Rename", Shown::kYesNo},
    {tags::kSelfTestSupported, G::kCapabilities, "Self test", Shown::kYesNo},
    {0x0102F000, G::kDeviceTexts, "Info 0"},
    {0x1A111000, G::kDeviceTexts, "Info 1"},
    {0x1A112000, G::kDeviceTexts, "Info 2"},
    {0x1A113000, G::kDeviceTexts, "Info 3"},
    {0x1A114000, G::kDeviceTexts, "Info 4"},
    {tags::kPresent, G::kState, "Present", Shown::kYesNo},
    {tags::kLed, G::kState, "LED", Shown::kOnOff},
    {0x01002000, G::kFixed, "Item kind"},
    {0x01026000, G::kFixed, "Interface kind"},
    {0x01001000, G::kFixed, "Fixed"},
    {0x01007000, G::kFixed, "Fixed"},
    {0x0101C000, G::kFixed, "Fixed"},
    {0x01028000, G::kFixed, "Fixed"},
    {0x0102A000, G::kFixed, "Fixed"},
    {0x01037000, G::kFixed, "Fixed"},
    {0x0104C000, G::kFixed, "Fixed"},
};

// The heading in the text form. Both groupTitle and groupKey fall back to "Other" for kOther and
// for any value outside the enum.
const char* groupTitle(PropertyGroup group) {
  switch (group) {
    case G::kIdentity:
      return "Identity";
    case G::kCapabilities:
      return "Capabilities";
    case G::kDeviceTexts:
      return "Device texts";
    case G::kState:
      return "State";
    case G::kFixed:
      return "Fixed values";
    case G::kOther:
      break;
  }
  return "Other";
}

// The group's key in the JSON form.
const char* groupKey(PropertyGroup group) {
  switch (group) {
    case G::kIdentity:
      return "identity";
    case G::kCapabilities:
      return "capabilities";
    case G::kDeviceTexts:
      return "device texts";
    case G::kState:
      return "state";
    case G::kFixed:
      return "fixed";
    case G::kOther:
      break;
  }
  return "other";
}

// Kinds 1 to 7 map in order onto the names, so kind 3 gives "uint32". Any other value, for example
// 9, gives "kind 9", so an unknown kind still shows.
std::string kindName(int32_t kind) {
  static constexpr const char* kNames[] = {"bool", "int32",  "uint32",   "double",
                                           "guid", "string", "timestamp"};
  if (kind >= 1 && kind <= 7) {
    return kNames[kind - 1];
  }
  return "kind " + std::to_string(kind);
}

// Eight hex digits, zero-padded: 4096 gives "0x00001000". The ten characters and the terminator
// fit in the buffer.
std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Widens byte by byte, so it is only used for ASCII text such as numbers, tags and labels.
std::wstring wideAscii(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// Reads one value; `text` is left empty where the JSON form reads well enough for people.
HRESULT readValue(IvzSysPropertyBag* bag, PropertyRow& row, Shown shown) {
  // The type has to be known before the matching getter is called. A success other than S_OK
  // becomes E_FAIL, so the caller shows the row as unreadable.
  const uint32_t tag = row.tag;
  HRESULT hr = bag->GetPropertyType(tag, &row.kind);
  if (hr != S_OK) {
    return FAILED(hr) ? hr : E_FAIL;
  }
  switch (row.kind) {
    case kinds::kBool: {
      int32_t v = 0;
      hr = bag->GetPropertyBool(tag, &v);
      row.json = v != 0 ? "true" : "false";
      row.text = shown == Shown::kOnOff ? (v != 0 ? L"on" : L"off") : (v != 0 ? L"yes" : L"no");
      break;
    }
    // A 0 or 1 under kYesNo reads as yes or no. Magnitudes of 0x10000 or more also get hex: 65536
    // gives "65536 (0x00010000)" and -65536 gives "-65536 (0xFFFF0000)". Smaller values leave the
    // text empty, so the caller uses the JSON form.
    case kinds::kLong: {
      int32_t v = 0;
      hr = bag->GetPropertyLong(tag, &v);
      row.json = std::to_string(v);
      if (shown == Shown::kYesNo && (v == 0 || v == 1)) {
        row.text = v != 0 ? L"yes" : L"no";
      } else if (v >= 0x10000 || v <= -0x10000) {
        row.text = wideAscii(row.json + " (" + hex32(static_cast<uint32_t>(v)) + ")");
      }
      break;
    }
    case kinds::kULong: {
      uint32_t v = 0;
      hr = bag->GetPropertyULong(tag, &v);
      row.json = std::to_string(v);
      if (v >= 0x10000) {
        row.text = wideAscii(row.json + " (" + hex32(v) + ")");
      }
      break;
    }
    // Seventeen significant digits are enough to read the double back unchanged. The text is left
    // empty, so it reads the same as the JSON.
    case kinds::kDouble: {
      double v = 0;
      hr = bag->GetPropertyDouble(tag, &v);
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", v);
      row.json = text;
      break;
    }
    case kinds::kGuid: {
      _GUID v{};
      hr = bag->GetPropertyGuid(tag, &v);
      row.json = "\"" + guidText(v) + "\"";
      row.text = wideAscii(guidText(v));
      break;
    }
    // A null string gives JSON null. A null or empty string shows "-".
    case kinds::kString: {
      wchar_t* v = nullptr;
      hr = bag->GetPropertyString(tag, &v);
      const std::optional<std::wstring> value = takeString(v);
      row.json = value ? jsonString(*value) : "null";
      row.text = value && !value->empty() ? escaped(*value) : L"-";
      break;
    }
    // Timestamps need the second bag interface. A bag without it gives E_NOINTERFACE, and the row
    // shows as unreadable. Otherwise the text falls back to the {seconds, fraction} JSON.
    case kinds::kTimestamp: {
      vzSysAttrTimestampUTC v{};
      Ref<IvzSysPropertyBag2> bag2 =
          queryInterface<IvzSysPropertyBag2>(bag, IID_IvzSysPropertyBag2);
      hr = bag2 ? bag2->GetPropertyTimestamp(tag, &v) : E_NOINTERFACE;
      row.json = "{\"seconds\": " + std::to_string(v.seconds) +
                 ", \"fraction\": " + std::to_string(v.fraction) + "}";
      break;
    }
    // GetPropertyType's S_OK stays the result, so a value of an unknown kind is not counted as
    // unreadable.
    default:
      row.json = "null";
      row.text = L"(value of an unknown kind)";
  }
  return hr;
}

}  // namespace

// Tags are fetched one per Next call until a result other than S_OK comes. If the enumeration
// cannot start, there are no rows.
std::vector<PropertyRow> readProperties(IvzSysPropertyBag* bag) {
  std::vector<uint32_t> present;
  Ref<IvzSysEnumPropertyTag> tagList;
  if (SUCCEEDED(bag->EnumPropertyTags(tagList.out())) && tagList) {
    uint32_t tag = 0;
    while (tagList->Next(1, &tag, nullptr) == S_OK) {
      present.push_back(tag);
    }
  }
  std::vector<std::pair<std::size_t, PropertyRow>> ordered;  // (display position, row)
  for (uint32_t tag : present) {
    PropertyRow row;
    row.tag = tag;
    Shown shown = Shown::kPlain;
    // Tags missing from kKnown take the position past its end, so they sort after every known tag.
    // When a tag appears twice in kKnown, the later entry wins.
    std::size_t position = std::size(kKnown);
    for (std::size_t i = 0; i < std::size(kKnown); ++i) {
      if (kKnown[i].tag == tag) {
        row.group = kKnown[i].group;
        row.label = kKnown[i].label;
        shown = kKnown[i].shown;
        position = i;
      }
    }
    // An unknown tag is labelled by its number, for example "0x00001234".
    if (row.label.empty()) {
      row.label = hex32(tag);
    }
    // A failed read sets the JSON to null and shows the result in the text. A successful read with
    // no text shows its JSON, so a long of 5 shows "5".
    const HRESULT hr = readValue(bag, row, shown);
    if (FAILED(hr)) {
      row.json = "null";
      row.text = wideAscii("(unreadable: " + describeResult(hr) + ")");
    } else if (row.text.empty()) {
      row.text = wideAscii(row.json);
    }
    ordered.emplace_back(position, std::move(row));
  }
  // stable_sort keeps the plug-in's order among rows of equal position, which matters for the
  // unknown tags that share the last position.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PropertyRow> rows;
  for (auto& entry : ordered) {
    rows.push_back(std::move(entry.second));
  }
  return rows;
}

// Builds one table of the rows it shows; `shown` keeps a pointer to each one. aligned[i] is then
// taken as the line for shown[i]. With `all`, each line starts with the hex tag.
std::vector<std::string> propertyLines(const std::vector<PropertyRow>& rows, bool all) {
  std::vector<const PropertyRow*> shown;
  Table table;
  for (const PropertyRow& row : rows) {
    if (row.group == G::kFixed && !all) {
      continue;
    }
    shown.push_back(&row);
    std::vector<std::wstring> cells;
    if (all) {
      cells.push_back(wideAscii(hex32(row.tag)));
    }
    cells.push_back(wideAscii(row.label));
    cells.push_back(row.text);
    table.push_back(std::move(cells));
  }
  // One table for all groups, so that values line up from the first group to the last.
  const std::vector<std::string> aligned = tableLines(table);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Each change of group starts a title, with a blank line before it except for the first group:
    // Identity rows followed by State rows give "Identity", its rows, "", "State", its rows.
    if (i == 0 || shown[i]->group != shown[i - 1]->group) {
      if (i != 0) {
        lines.emplace_back();
      }
      lines.emplace_back(groupTitle(shown[i]->group));
    }
    lines.push_back("  " + aligned[i]);
  }
  if (!all) {
    // Seven hidden rows, for example, give "7 fixed values not shown (--all shows them)".
    const auto hidden = std::count_if(rows.begin(), rows.end(),
                                      [](const PropertyRow& r) { return r.group == G::kFixed; });
    if (hidden > 0) {
      lines.emplace_back();
      lines.push_back(std::to_string(hidden) + " fixed values not shown (--all shows them)");
    }
  }
  return lines;
}

std::optional<Refusal> itemProperties(IvzSysExpert2* expert, const std::wstring& item,
                                      std::vector<PropertyRow>& rows) {
  // A null interfaceRefusal lets "can0" show its properties as well. `rows` is only assigned on
  // success.
  if (std::optional<Refusal> refusal = findItem(expert, item, nullptr)) {
    return refusal;
  }
  HRESULT hr = S_OK;
  Ref<IvzSysPropertyBag> bag = itemBag(expert, item, hr);
  if (!bag) {
    return failed("cannot read the properties of " + quoted(item), hr);
  }
  rows = readProperties(bag.get());
  return std::nullopt;
}

// Each row's value is its JSON text as readValue made it. withText adds the display text as a JSON
// string.
std::string propertiesJson(const std::wstring& item, const std::vector<PropertyRow>& rows,
                           bool withText) {
  std::string out = "{\"item\": " + jsonString(item) + ", \"properties\": [";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PropertyRow& row = rows[i];
    out += i == 0 ? "\n  " : ",\n  ";
    out += "{\"tag\": \"" + hex32(row.tag) + "\", \"group\": \"" + groupKey(row.group) +
           "\", \"label\": \"" + row.label + "\", \"kind\": \"" + kindName(row.kind) +
           "\", \"value\": " + row.json +
           (withText ? ", \"text\": " + jsonString(row.text) : std::string()) + "}";
  }
  return out + "\n]}\n";
}

// A refusal is printed on standard error and ends with kExitRefused. Otherwise the output is
// either the JSON form or a titled text listing grouped by propertyLines.
int runProps(const Context& context) {
  const std::wstring item = wide(context.options.item);
  std::vector<PropertyRow> rows;
  if (const std::optional<Refusal> refusal = itemProperties(context.expert, item, rows)) {
    report(*refusal);
    return kExitRefused;
  }
  if (context.options.json) {
    std::fputs(propertiesJson(item, rows).c_str(), stdout);
    return kExitOk;
  }
  std::printf("Properties of %s\n\n", quoted(item).c_str());
  for (const std::string& line : propertyLines(rows, context.options.all)) {
    std::printf("%s\n", line.c_str());
  }
  return kExitOk;
}

}  // namespace zulcan::host
