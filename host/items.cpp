/*
 * Builds the item list from the plug-in and checks item names for the commands. collectItems hands
 * the host's ItemCollector to EnumerateItemProperties, which fills it with one property bag per
 * item; itemRow turns each bag into an ItemRow, and itemTable or itemsJson print the rows for
 * people or for machines. findItem checks a command's item name against the names EnumItemNames
 * lists, and refuses the interface where a command cannot act on it. runItems joins these for the
 * items command and warns first when no device was seen.
 */
#include "host/items.h"

#include <algorithm>
#include <cstdio>

#include "host/bags.h"
#include "host/host_objects.h"
#include "host/messages.h"
#include "host/tags.h"
#include "host/text.h"

namespace zulcan::host {

// Missing properties fall back: the name becomes "?", presence becomes false, and the type comes
// from the model when the bag has no device type (no type and model "X" give type "X"). The
// optional fields stay empty, so the table shows "-" and the JSON shows null.
ItemRow itemRow(IvzSysPropertyBag* bag) {
  ItemRow row;
  row.name = readString(bag, tags::kName).value_or(L"?");
  row.present = readLong(bag, tags::kPresent).value_or(0) != 0;
  row.type =
      readString(bag, tags::kDeviceType).value_or(readString(bag, tags::kModel).value_or(L""));
  row.id = readULong(bag, tags::kDeviceId);
  row.firmware = readBool(bag, tags::kFirmwareSupported);
  row.rename = readBool(bag, tags::kRenameSupported);
  row.selfTest = readBool(bag, tags::kSelfTestSupported);
  row.led = readBool(bag, tags::kLed);
  return row;
}

// The collector holds a reference of its own to each bag, so the bags stay readable after
// EnumerateItemProperties returns. `rows` is cleared only once the enumeration has succeeded, so
// on failure the caller's rows are left as they were.
HRESULT collectItems(IvzSysExpert2* expert, std::vector<ItemRow>& rows) {
  Ref<ItemCollector> collector = ItemCollector::create();
  const HRESULT hr = expert->EnumerateItemProperties(collector.get());
  if (FAILED(hr)) {
    return hr;
  }
  rows.clear();
  for (const Ref<IvzSysPropertyBag>& bag : collector->bags()) {
    rows.push_back(itemRow(bag.get()));
  }
  return S_OK;
}

// Fetches one name per Next call. A result of S_FALSE or zero fetched ends the list with S_OK; a
// failing result is returned with `names` holding what came before it. A null name that comes with
// S_OK is kept as an empty entry.
HRESULT listItemNames(IvzSysExpert2* expert, std::vector<std::wstring>& names) {
  Ref<IvzSysEnumStringList> list;
  HRESULT hr = expert->EnumItemNames(list.out());
  if (FAILED(hr)) {
    return hr;
  }
  if (!list) {
    return E_POINTER;
  }
  names.clear();
  for (;;) {
    wchar_t* name = nullptr;
    uint32_t fetched = 0;
    hr = list->Next(1, &name, &fetched);
    // takeString runs before the result is checked, so a string the list hands over is taken even
    // on the call that ends the list.
    std::optional<std::wstring> copy = takeString(name);
    if (hr != S_OK || fetched == 0) {
      return FAILED(hr) ? hr : S_OK;
    }
    names.push_back(copy.value_or(std::wstring()));
  }
}

namespace {

// "-" marks a capability the bag does not report, which differs from "no".
std::wstring yesNo(const std::optional<bool>& value) {
  return !value ? L"-" : (*value ? L"yes" : L"no");
}

std::string jsonBool(const std::optional<bool>& value) {
  return !value ? "null" : (*value ? "true" : "false");
}

}  // namespace

// The order here must match the cells of itemCells. The LED has no column; only itemsJson with
// withLed shows it.
const std::vector<std::wstring>& itemHeadings() {
  static const std::vector<std::wstring> headings = {L"NAME",     L"PRESENT", L"TYPE",    L"ID",
                                                     L"FIRMWARE", L"RENAME",  L"SELFTEST"};
  return headings;
}

// An item with no device ID shows "-" in the ID column.
std::vector<std::wstring> itemCells(const ItemRow& row) {
  return {escaped(row.name),   row.present ? L"yes" : L"no",
          escaped(row.type),   row.id ? std::to_wstring(*row.id) : L"-",
          yesNo(row.firmware), yesNo(row.rename),
          yesNo(row.selfTest)};
}

Table itemTable(const std::vector<ItemRow>& rows) {
  Table table;
  table.push_back(itemHeadings());
  for (const ItemRow& row : rows) {
    table.push_back(itemCells(row));
  }
  return table;
}

// Two rows give "[\n  {...},\n  {...}\n]\n"; no rows give "[\n]\n".
std::string itemsJson(const std::vector<ItemRow>& rows, bool withLed) {
  std::string out = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ItemRow& row = rows[i];
    out += i == 0 ? "\n  " : ",\n  ";
    out += "{\"name\": " + jsonString(row.name) +
           ", \"present\": " + (row.present ? "true" : "false") +
           ", \"type\": " + jsonString(row.type) +
           ", \"id\": " + (row.id ? std::to_string(*row.id) : "null") +
           ", \"firmware\": " + jsonBool(row.firmware) + ", \"rename\": " + jsonBool(row.rename) +
           ", \"selftest\": " + jsonBool(row.selfTest) +
           (withLed ? ", \"led\": " + jsonBool(row.led) : std::string()) + "}";
  }
  return out + "\n]\n";
}

std::optional<Refusal> findItem(IvzSysExpert2* expert, const std::wstring& name,
                                const char* interfaceRefusal) {
  // "can0" always names the interface, even when a device calls itself so.
  if (name == kInterfaceName && interfaceRefusal != nullptr) {
    // This check comes before the listing, so "can0" is refused without a call into the plug-in.
    // With a null interfaceRefusal, "can0" goes through the ordinary lookup below.
    return Refusal{Why::kInterfaceItem,
                   "can0 is the CAN interface; it " + std::string(interfaceRefusal)};
  }
  // The names are listed anew on each call, so the check follows the plug-in's current items.
  std::vector<std::wstring> names;
  const HRESULT hr = listItemNames(expert, names);
  if (FAILED(hr)) {
    return failed("cannot list the items", hr);
  }
  if (std::find(names.begin(), names.end(), name) != names.end()) {
    return std::nullopt;
  }
  // When nearestName finds no close name, the refusal only points to the items command.
  std::string text = "no item is named " + quoted(name);
  if (const std::optional<std::wstring> near = nearestName(name, names)) {
    text += " (did you mean " + quoted(*near) + "?)";
  }
  return Refusal{Why::kUnknownItem, text + "; 'zulcan-host items' lists them"};
}

bool checkItemName(IvzSysExpert2* expert, const std::wstring& name, const char* interfaceRefusal) {
  const std::optional<Refusal> refusal = findItem(expert, name, interfaceRefusal);
  if (refusal) {
    report(*refusal);
  }
  return !refusal;
}

// A failed listing ends with kExitRefused before anything is printed. The warnings go to standard
// error before the table or JSON reaches standard output.
int runItems(const Context& context) {
  std::vector<ItemRow> rows;
  const HRESULT hr = collectItems(context.expert, rows);
  if (FAILED(hr)) {
    failure("cannot list the items", hr);
    return kExitRefused;
  }
  // Devices listed prove that the plug-in has its configuration, wherever it found it.
  if (!context.devicesSeen && !context.configuration.loads) {
    warn("the device configuration \"" + context.configuration.path + "\" does not load (" +
         context.configuration.problem + "): the plug-in polls no device and lists only \"can0\"");
  } else if (!context.devicesSeen) {
    // The configuration loaded, yet settle saw no device within the wait it was given.
    warn("no device seen on the bus within " + std::to_string(context.options.settleMs) +
         " ms: the bus is empty, or every poll of the CAN device library fails");
  }
  if (context.options.json) {
    std::fputs(itemsJson(rows).c_str(), stdout);
  } else {
    printTable(itemTable(rows));
  }
  return kExitOk;
}

}  // namespace zulcan::host
