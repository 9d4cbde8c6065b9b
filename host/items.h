// The item table: every item the plug-in lists, one row each, for people (a table) and for
// machines (JSON); and the check every command makes on the item name it was given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "com/interfaces.h"
#include "host/context.h"
#include "host/outcome.h"
#include "host/table.h"

namespace zulcan::host {

inline constexpr const wchar_t* kInterfaceName = L"can0";

struct ItemRow {
  std::wstring name;
  bool present = false;
  std::wstring type;
  std::optional<uint32_t> id;
  std::optional<bool> firmware, rename, selfTest;
  std::optional<bool> led;  // only types that take their ID directly show an LED
};

ItemRow itemRow(IvzSysPropertyBag* bag);
// Every item through the host's collector, as a real host gathers them, in the plug-in's order
// (the interface first, then devices in the order they were first seen).
HRESULT collectItems(IvzSysExpert2* expert, std::vector<ItemRow>& rows);
HRESULT listItemNames(IvzSysExpert2* expert, std::vector<std::wstring>& names);

// Column headings and a row's cells as the table shows them.
const std::vector<std::wstring>& itemHeadings();
std::vector<std::wstring> itemCells(const ItemRow& row);
Table itemTable(const std::vector<ItemRow>& rows);
// One JSON array, UTF-8, one object per line, as `items --json` prints it. The web console's
// rows also carry "led" (true, false, or null where the type shows none).
std::string itemsJson(const std::vector<ItemRow>& rows, bool withLed = false);

// Before a command acts on `name`: nullopt when the plug-in lists an item of that name.
// Otherwise the one refusal for an unknown name (with the nearest known name, if one is
// close). `interfaceRefusal` completes "can0 is the CAN interface; it ..." for commands that
// cannot act on the interface; null where the interface is fine.
std::optional<Refusal> findItem(IvzSysExpert2* expert, const std::wstring& name,
                                const char* interfaceRefusal);
// findItem for the command line: prints the refusal and returns false, or returns true.
bool checkItemName(IvzSysExpert2* expert, const std::wstring& name, const char* interfaceRefusal);

int runItems(const Context& context);

}  // namespace zulcan::host
