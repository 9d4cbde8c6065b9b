#include "host/commands.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/com_ref.h"
#include "host/host_objects.h"
#include "host/text.h"

namespace zulcan::host {

namespace {

// Tags the commands read; their meaning is the plug-in family's published property set.
constexpr uint32_t kTagModel = 0x01006000;
constexpr uint32_t kTagName = 0x0101D000;
constexpr uint32_t kTagPresent = 0x01024000;
constexpr uint32_t kTagFirmwareSupported = 0x0104A000;
constexpr uint32_t kTagRenameSupported = 0x01054000;
constexpr uint32_t kTagSelfTestSupported = 0x01056000;
constexpr uint32_t kTagDeviceType = 0x01081000;
constexpr uint32_t kTagDeviceId = 0x1A110000;
constexpr uint32_t kTagLed = 0x1A115000;

// Firmware updater states as GetFirmwareUpdateStatus reports them.
constexpr int32_t kUpdateIdle = 2;
constexpr int32_t kUpdateRunning = -2;
constexpr int32_t kUpdateFailed = 5;

constexpr int32_t kKindBool = 1, kKindLong = 2, kKindULong = 3, kKindDouble = 4, kKindGuid = 5,
                  kKindString = 6, kKindTimestamp = 7;

struct CommandInfo {
  const char* name;
  int minArgs;
  int maxArgs;
  const char* synopsis;
  const char* help;
};

const CommandInfo kCommands[] = {
    {"info", 0, 0, "info", "Shows the expert's identity, version and init status.\n"},
    {"items", 0, 0, "items [--json]",
     "Lists every item: name, present, type, device ID and whether firmware update, rename\n"
     "and self test are offered. Devices that vanished stay listed as not present.\n"},
    {"props", 1, 1, "props ITEM [--json]",
     "Shows every property of ITEM: tag, name, kind and value. --json prints one JSON object\n"
     "(UTF-8) for machines.\n"},
    {"watch", 0, 0, "watch [--refresh-ms N]",
     "Shows the item table again every N milliseconds (default 500) and reports devices that\n"
     "appear and vanish, until Ctrl-C. Ends with a clean shutdown of the expert.\n"},
    {"rename", 2, 2, "rename ITEM NEW", "Renames the device ITEM to NEW.\n"},
    {"set-id", 2, 2, "set-id ITEM ID",
     "Gives the device ITEM the device ID ID. The expert checks the ID first and may ask for\n"
     "something to be done on the device (such as pressing its user button); its message is\n"
     "shown before the change is applied.\n"},
    {"led", 2, 2, "led ITEM on|off", "Switches the LED of the device ITEM on or off.\n"},
    {"selftest", 1, 1, "selftest ITEM",
     "Runs the self test of the device ITEM and shows its report. Exit status 1 when the\n"
     "test fails.\n"},
    {"firmware", 1, 2, "firmware ITEM IMAGE | firmware ITEM --no-image",
     "Updates the firmware of the device ITEM with the image file IMAGE (or without an image)\n"
     "and follows its progress: a progress bar on a terminal, one line per step otherwise.\n"
     "Exit status 1 when the update fails; the device's failure text is shown.\n"},
};

const CommandInfo* findCommand(const std::string& name) {
  for (const CommandInfo& info : kCommands) {
    if (name == info.name) {
      return &info;
    }
  }
  return nullptr;
}

void usageError(const std::string& message, const std::string& command) {
  std::fprintf(stderr, "zulcan-host: %s\nTry 'zulcan-host %s--help'.\n", message.c_str(),
               command.empty() ? "" : (command + " ").c_str());
}

void failure(const std::string& what, HRESULT result) {
  std::fprintf(stderr, "zulcan-host: %s: %s\n", what.c_str(), describeResult(result).c_str());
}

std::string quoted(const std::wstring& text) {
  return "\"" + toLocale(oneLine(text)) + "\"";
}

std::wstring wide(const std::string& argument) {
  // checkArguments has made sure every argument converts.
  return fromLocale(argument).value_or(std::wstring());
}

// ---- reading bags ----

std::optional<std::wstring> readString(IvzSysPropertyBag* bag, uint32_t tag) {
  wchar_t* value = nullptr;
  if (bag->GetPropertyString(tag, &value) != S_OK) {
    return std::nullopt;
  }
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

struct ItemRow {
  std::wstring name;
  bool present = false;
  std::wstring type;
  std::optional<uint32_t> id;
  std::optional<bool> firmware, rename, selfTest;
};

ItemRow itemRow(IvzSysPropertyBag* bag) {
  ItemRow row;
  row.name = readString(bag, kTagName).value_or(L"?");
  row.present = readLong(bag, kTagPresent).value_or(0) != 0;
  row.type = readString(bag, kTagDeviceType).value_or(readString(bag, kTagModel).value_or(L""));
  row.id = readULong(bag, kTagDeviceId);
  row.firmware = readBool(bag, kTagFirmwareSupported);
  row.rename = readBool(bag, kTagRenameSupported);
  row.selfTest = readBool(bag, kTagSelfTestSupported);
  return row;
}

// All items through the host's collector, as a real host gathers them.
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

std::wstring yesNo(const std::optional<bool>& value) {
  return !value ? L"-" : (*value ? L"yes" : L"no");
}

void printTable(const std::vector<std::vector<std::wstring>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += toLocale(row[i]);
      if (i + 1 < row.size()) {
        line.append(widths[i] - displayWidth(row[i]) + 2, ' ');
      }
    }
    std::printf("%s\n", line.c_str());
  }
}

void printItemTable(const std::vector<ItemRow>& items) {
  std::vector<std::vector<std::wstring>> rows;
  rows.push_back({L"NAME", L"PRESENT", L"TYPE", L"ID", L"FIRMWARE", L"RENAME", L"SELFTEST"});
  for (const ItemRow& item : items) {
    rows.push_back({oneLine(item.name), item.present ? L"yes" : L"no", oneLine(item.type),
                    item.id ? std::to_wstring(*item.id) : L"-", yesNo(item.firmware),
                    yesNo(item.rename), yesNo(item.selfTest)});
  }
  printTable(rows);
}

std::string jsonBool(const std::optional<bool>& value) {
  return !value ? "null" : (*value ? "true" : "false");
}

int cmdItems(IvzSysExpert2* expert, const Options& options) {
  std::vector<ItemRow> items;
  const HRESULT hr = collectItems(expert, items);
  if (FAILED(hr)) {
    failure("cannot list the items", hr);
    return kExitRefused;
  }
  if (!options.json) {
    printItemTable(items);
    return kExitOk;
  }
  std::printf("[");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemRow& item = items[i];
    std::printf(
        "%s\n  {\"name\": %s, \"present\": %s, \"type\": %s, \"id\": %s, \"firmware\": %s, "
        "\"rename\": %s, \"selftest\": %s}",
        i == 0 ? "" : ",", jsonString(item.name).c_str(), item.present ? "true" : "false",
        jsonString(item.type).c_str(), item.id ? std::to_string(*item.id).c_str() : "null",
        jsonBool(item.firmware).c_str(), jsonBool(item.rename).c_str(),
        jsonBool(item.selfTest).c_str());
  }
  std::printf("\n]\n");
  return kExitOk;
}

// ---- props ----

struct PropertyRow {
  uint32_t tag = 0;
  int32_t kind = 0;
  std::wstring text;  // for people
  std::string json;   // a JSON value
};

std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::wstring wideAscii(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

PropertyRow propertyRow(IvzSysPropertyBag* bag, uint32_t tag) {
  PropertyRow row;
  row.tag = tag;
  HRESULT hr = bag->GetPropertyType(tag, &row.kind);
  if (hr == S_OK) {
    switch (row.kind) {
      case kKindBool: {
        int32_t v = 0;
        hr = bag->GetPropertyBool(tag, &v);
        row.json = v != 0 ? "true" : "false";
        break;
      }
      case kKindLong: {
        int32_t v = 0;
        hr = bag->GetPropertyLong(tag, &v);
        row.json = std::to_string(v);
        if (v >= 0x10000 || v <= -0x10000) {
          row.text = wideAscii(row.json + " (" + hex32(static_cast<uint32_t>(v)) + ")");
        }
        break;
      }
      case kKindULong: {
        uint32_t v = 0;
        hr = bag->GetPropertyULong(tag, &v);
        row.json = std::to_string(v);
        if (v >= 0x10000) {
          row.text = wideAscii(row.json + " (" + hex32(v) + ")");
        }
        break;
      }
      case kKindDouble: {
        double v = 0;
        hr = bag->GetPropertyDouble(tag, &v);
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        row.json = text;
        break;
      }
      case kKindGuid: {
        _GUID v{};
        hr = bag->GetPropertyGuid(tag, &v);
        row.json = "\"" + guidText(v) + "\"";
        row.text = wideAscii(guidText(v));
        break;
      }
      case kKindString: {
        wchar_t* v = nullptr;
        hr = bag->GetPropertyString(tag, &v);
        const std::optional<std::wstring> value = takeString(v);
        row.json = value ? jsonString(*value) : "null";
        row.text = value ? L"\"" + oneLine(*value) + L"\"" : L"(null)";
        break;
      }
      case kKindTimestamp: {
        vzSysAttrTimestampUTC v{};
        Ref<IvzSysPropertyBag2> bag2 =
            queryInterface<IvzSysPropertyBag2>(bag, IID_IvzSysPropertyBag2);
        hr = bag2 ? bag2->GetPropertyTimestamp(tag, &v) : E_NOINTERFACE;
        row.json = "{\"seconds\": " + std::to_string(v.seconds) +
                   ", \"fraction\": " + std::to_string(v.fraction) + "}";
        break;
      }
      default:
        row.json = "null";
        row.text = L"(value of an unknown kind)";
    }
  }
  if (FAILED(hr)) {
    row.json = "null";
    row.text = wideAscii("(unreadable: " + describeResult(hr) + ")");
  } else if (row.text.empty()) {
    row.text = wideAscii(row.json);
  }
  return row;
}

int cmdProps(IvzSysExpert2* expert, const Options& options) {
  const std::wstring item = wide(options.args[0]);
  Ref<IvzSysPropertyBag> bag;
  HRESULT hr = expert->GetItemProperties(item.c_str(), bag.out());
  if (FAILED(hr) || !bag) {
    failure(
        "cannot read the properties of " + quoted(item) + " (is it listed by 'zulcan-host items'?)",
        hr);
    return kExitRefused;
  }
  Ref<IvzSysEnumPropertyTag> tags;
  hr = bag->EnumPropertyTags(tags.out());
  if (FAILED(hr)) {
    failure("cannot list the properties of " + quoted(item), hr);
    return kExitRefused;
  }
  std::vector<PropertyRow> rows;
  uint32_t tag = 0;
  while (tags && tags->Next(1, &tag, nullptr) == S_OK) {
    rows.push_back(propertyRow(bag.get(), tag));
  }
  if (options.json) {
    std::printf("{\"item\": %s, \"properties\": [", jsonString(item).c_str());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string name(tagName(rows[i].tag));
      std::printf("%s\n  {\"tag\": \"%s\", \"name\": %s, \"kind\": \"%s\", \"value\": %s}",
                  i == 0 ? "" : ",", hex32(rows[i].tag).c_str(),
                  name.empty() ? "null" : ("\"" + name + "\"").c_str(),
                  kindName(rows[i].kind).c_str(), rows[i].json.c_str());
    }
    std::printf("\n]}\n");
    return kExitOk;
  }
  std::printf("Properties of %s\n", quoted(item).c_str());
  std::vector<std::vector<std::wstring>> table;
  table.push_back({L"TAG", L"NAME", L"KIND", L"VALUE"});
  for (const PropertyRow& row : rows) {
    const std::string_view name = tagName(row.tag);
    table.push_back({wideAscii(hex32(row.tag)), name.empty() ? L"-" : wideAscii(std::string(name)),
                     wideAscii(kindName(row.kind)), row.text});
  }
  printTable(table);
  return kExitOk;
}

// ---- info ----

int cmdInfo(IvzSysExpert2* expert, const std::string& libraryPath) {
  _GUID id{};
  const HRESULT idResult = expert->GetExpertId(&id);
  auto text = [](HRESULT hr, wchar_t* value) {
    std::optional<std::wstring> s = takeString(value);
    return SUCCEEDED(hr) && s ? toLocale(*s) : "(" + describeResult(hr) + ")";
  };
  wchar_t* value = nullptr;
  HRESULT hr = expert->GetExpertDisplayName(&value);
  const std::string display = text(hr, value);
  value = nullptr;
  hr = expert->GetExpertName(&value);
  const std::string name = text(hr, value);
  value = nullptr;
  hr = expert->GetExpertVersion(&value);
  const std::string version = text(hr, value);
  const HRESULT init = expert->GetInitStatus(nullptr);

  std::printf("Expert       %s\n", display.c_str());
  std::printf("Short name   %s\n", name.c_str());
  std::printf("Version      %s\n", version.c_str());
  std::printf("Identity     %s\n",
              SUCCEEDED(idResult) ? guidText(id).c_str() : describeResult(idResult).c_str());
  if (init == 0) {
    std::printf("Init status  0 (ok)\n");
  } else {
    std::printf("Init status  %d (the expert did not start cleanly)\n", static_cast<int>(init));
  }
  std::printf("Library      %s\n", libraryPath.c_str());
  return init == 0 ? kExitOk : kExitRefused;
}

// ---- watch ----

int cmdWatch(IvzSysExpert2* expert, const Options& options) {
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);

  std::map<std::wstring, bool> known;  // name -> present, as last shown
  std::vector<std::string> events;
  std::vector<ItemRow> shown;
  bool first = true;
  for (;;) {
    std::vector<ItemRow> items;
    const HRESULT hr = collectItems(expert, items);
    if (FAILED(hr)) {
      failure("cannot list the items", hr);
    } else {
      char clock[16];
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
      bool changed = first;
      for (const ItemRow& item : items) {
        auto it = known.find(item.name);
        const bool wasPresent = it != known.end() && it->second;
        if (!first && item.present != wasPresent) {
          events.push_back(std::string(clock) + "  " + quoted(item.name) +
                           (item.present ? " appeared" : " vanished"));
        }
        if (it == known.end() || it->second != item.present) {
          changed = true;
        }
        known[item.name] = item.present;
      }
      if (terminal) {
        std::printf("\x1b[H\x1b[2J%s  zulcan-host watch (Ctrl-C ends)\n\n", clock);
        printItemTable(items);
        if (events.size() > 10) {  // the screen keeps the latest ten
          events.erase(events.begin(), events.end() - 10);
        }
        if (!events.empty()) {
          std::printf("\n");
          for (const std::string& event : events) {
            std::printf("%s\n", event.c_str());
          }
        }
      } else if (changed) {
        for (const std::string& event : events) {
          std::printf("%s\n", event.c_str());
        }
        events.clear();
        std::printf("%s  items:\n", clock);
        printItemTable(items);
        std::printf("\n");
      }
      std::fflush(stdout);
      first = false;
    }
    // The stop signals are blocked in every thread (see main), so they wait here for us.
    const timespec wait{options.refreshMs / 1000, (options.refreshMs % 1000) * 1000000L};
    if (sigtimedwait(&stopSignals, nullptr, &wait) > 0) {
      return kExitOk;
    }
  }
}

// ---- changes ----

int cmdRename(IvzSysExpert2* expert, const Options& options) {
  const std::wstring item = wide(options.args[0]);
  const std::wstring newName = wide(options.args[1]);
  const HRESULT hr = expert->RenameItem(item.c_str(), newName.c_str(), 0);
  if (hr != S_OK) {
    failure("rename " + quoted(item) + " to " + quoted(newName), hr);
    return kExitRefused;
  }
  std::printf("Renamed %s to %s\n", quoted(item).c_str(), quoted(newName).c_str());
  return kExitOk;
}

// Validates and applies one changed value: the item's bag is cloned, the new value set in the
// clone (only it is then a changed tag), and the expert is shown the clone.
template <class SetValue>
int changeProperty(IvzSysExpert2* expert, const std::wstring& item, uint32_t tag,
                   const std::string& what, SetValue&& setValue) {
  Ref<IvzSysPropertyBag> bag;
  HRESULT hr = expert->GetItemProperties(item.c_str(), bag.out());
  if (FAILED(hr) || !bag) {
    failure(
        "cannot read the properties of " + quoted(item) + " (is it listed by 'zulcan-host items'?)",
        hr);
    return kExitRefused;
  }
  Ref<IvzSysPropertyBag> changes;
  hr = bag->CloneBag(changes.out());
  Ref<IvzSysPropertyBag2> changes2 = changes.query<IvzSysPropertyBag2>(IID_IvzSysPropertyBag2);
  if (SUCCEEDED(hr) && changes2) {
    hr = changes2->ClearChangedTags();
  }
  if (SUCCEEDED(hr) && !changes2) {
    hr = E_NOINTERFACE;
  }
  if (SUCCEEDED(hr)) {
    hr = setValue(changes.get());
  }
  if (FAILED(hr)) {
    failure("cannot prepare the change of " + quoted(item), hr);
    return kExitRefused;
  }

  Ref<IvzSysEnumPropertyTag> accepted;
  wchar_t* messageText = nullptr;
  hr = expert->ValidateItemChanges(item.c_str(), changes.get(), accepted.out(), &messageText);
  const std::optional<std::wstring> message = takeString(messageText);
  if (message && !message->empty()) {
    std::printf("%s\n", toLocale(*message).c_str());
    std::fflush(stdout);
  }
  if (FAILED(hr)) {
    failure(what + " refused", hr);
    return kExitRefused;
  }
  bool willApply = false;
  uint32_t acceptedTag = 0;
  while (accepted && accepted->Next(1, &acceptedTag, nullptr) == S_OK) {
    willApply = willApply || acceptedTag == tag;
  }
  if (!willApply) {
    std::fprintf(stderr, "zulcan-host: %s: the expert does not carry out this change\n",
                 what.c_str());
    return kExitRefused;
  }
  int32_t value = 0;
  hr = expert->ApplyItemChanges(item.c_str(), changes.get(), &value);
  if (hr != S_OK) {
    failure(what + " failed", hr);
    return kExitRefused;
  }
  std::printf("Done: %s\n", what.c_str());
  return kExitOk;
}

int cmdSetId(IvzSysExpert2* expert, const Options& options) {
  const std::wstring item = wide(options.args[0]);
  const uint32_t id = *parseUnsigned(options.args[1]);
  return changeProperty(
      expert, item, kTagDeviceId, "device ID of " + quoted(item) + " set to " + std::to_string(id),
      [&](IvzSysPropertyBag* bag) { return bag->SetPropertyULong(kTagDeviceId, id); });
}

int cmdLed(IvzSysExpert2* expert, const Options& options) {
  const std::wstring item = wide(options.args[0]);
  const bool on = options.args[1] == "on";
  return changeProperty(expert, item, kTagLed,
                        "LED of " + quoted(item) + " switched " + (on ? "on" : "off"),
                        [&](IvzSysPropertyBag* bag) { return bag->SetPropertyBool(kTagLed, on); });
}

int cmdSelfTest(IvzSysExpert2* expert, const Options& options) {
  const std::wstring item = wide(options.args[0]);
  Ref<IvzSysExpertDiagnostic> diagnostic =
      queryInterface<IvzSysExpertDiagnostic>(expert, IID_IvzSysExpertDiagnostic);
  if (!diagnostic) {
    failure("the expert offers no self test", E_NOINTERFACE);
    return kExitRefused;
  }
  wchar_t* reportText = nullptr;
  const HRESULT hr = diagnostic->RunSelfTest(item.c_str(), 0, &reportText);
  const std::optional<std::wstring> report = takeString(reportText);
  if (hr == E_TARGET_NOT_FOUND) {
    failure("self test of " + quoted(item), hr);
    return kExitRefused;
  }
  std::printf("Self test of %s:\n", quoted(item).c_str());
  if (report) {
    std::wstring line;
    for (wchar_t c : *report + L"\n") {
      if (c == L'\n') {
        if (!line.empty()) {
          std::printf("  %s\n", toLocale(oneLine(line)).c_str());
        }
        line.clear();
      } else {
        line += c;
      }
    }
  }
  if (hr != S_OK) {
    std::fflush(stdout);
    failure("self test of " + quoted(item) + " failed", hr);
    return kExitRefused;
  }
  std::printf("Self test passed\n");
  return kExitOk;
}

// A terminal gets a bar redrawn in place at every change; a log gets one line per step of ten.
void showProgress(bool terminal, int32_t progress, int32_t& last) {
  if (progress == last || (!terminal && last >= 0 && progress / 10 == last / 10)) {
    return;
  }
  last = progress;
  if (terminal) {
    const int clamped = progress < 0 ? 0 : (progress > 100 ? 100 : progress);
    const int filled = clamped * 40 / 100;
    std::printf("\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(40 - filled), '.').c_str(),
                static_cast<int>(progress));
  } else {
    std::printf("progress %d%%\n", static_cast<int>(progress));
  }
  std::fflush(stdout);
}

int cmdFirmware(IvzSysExpert2* expert, const Options& options) {
  const std::wstring item = wide(options.args[0]);
  Ref<MappedFirmwareImage> image;
  if (!options.noImage) {
    std::string error;
    image = MappedFirmwareImage::open(options.args[1], error);
    if (!image) {
      std::fprintf(stderr, "zulcan-host: %s\n", error.c_str());
      return kExitRefused;
    }
  }
  Ref<IvzSysExpertFirmware> firmware =
      queryInterface<IvzSysExpertFirmware>(expert, IID_IvzSysExpertFirmware);
  if (!firmware) {
    failure("the expert offers no firmware update", E_NOINTERFACE);
    return kExitRefused;
  }
  wchar_t* prepareText = nullptr;
  HRESULT hr = firmware->PrepareFirmwareUpdate(item.c_str(), 0, 0, &prepareText);
  takeString(prepareText);
  if (FAILED(hr)) {
    failure("cannot prepare the firmware update of " + quoted(item), hr);
    return kExitRefused;
  }
  hr = image ? firmware->StartFirmwareUpdate(0, 0, 0, 0, image.get())
             : firmware->StartFirmwareUpdateWithoutImage();
  image.reset();  // the expert holds its own reference while the update runs
  if (FAILED(hr)) {
    firmware->ResetFirmwareUpdate();
    failure("cannot start the firmware update of " + quoted(item), hr);
    return kExitRefused;
  }
  std::printf("Updating the firmware of %s%s\n", quoted(item).c_str(),
              options.noImage ? " (without an image)" : "");
  std::fflush(stdout);

  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  int32_t lastShown = -1;
  int32_t state = kUpdateRunning;
  int32_t progress = 0;
  std::optional<std::wstring> failureText;
  for (;;) {
    wchar_t* text = nullptr;
    hr = firmware->GetFirmwareUpdateStatus(0, &state, &progress, &text);
    failureText = takeString(text);
    if (FAILED(hr)) {
      failure("cannot read the firmware update status", hr);
      return kExitRefused;
    }
    if (state != kUpdateRunning) {
      break;
    }
    showProgress(terminal, progress, lastShown);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (terminal && lastShown >= 0) {
    std::printf("\n");
  }
  if (state == kUpdateIdle) {
    std::printf("Firmware update of %s finished (final state: idle)\n", quoted(item).c_str());
    return kExitOk;
  }
  if (state == kUpdateFailed) {
    std::fprintf(stderr, "zulcan-host: firmware update of %s failed (final state: failed): %s\n",
                 quoted(item).c_str(),
                 failureText ? toLocale(oneLine(*failureText)).c_str() : "(no text)");
    return kExitRefused;
  }
  std::fprintf(stderr, "zulcan-host: firmware update of %s ended in state %d\n",
               quoted(item).c_str(), static_cast<int>(state));
  return kExitRefused;
}

bool parseNumberOption(const std::string& name, const char* value, int& out) {
  const std::optional<uint32_t> number = value ? parseUnsigned(value) : std::nullopt;
  if (!number || *number > 3600000u) {
    usageError(name + " needs a number of milliseconds (0 to 3600000)", "");
    return false;
  }
  out = static_cast<int>(*number);
  return true;
}

}  // namespace

int parseCommandLine(int argc, char** argv, Options& options) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnd || arg.size() < 2 || arg[0] != '-' || arg == "-") {
      if (options.command.empty()) {
        options.command = arg;
      } else {
        options.args.push_back(arg);
      }
      continue;
    }
    std::string value;
    bool hasValue = false;
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    auto takeValue = [&]() -> const char* {
      if (hasValue) {
        return value.c_str();
      }
      return i + 1 < argc ? argv[++i] : nullptr;
    };
    if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--clean-exit") {
      options.cleanExit = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--no-image") {
      options.noImage = true;
    } else if (arg == "--library") {
      const char* path = takeValue();
      if (path == nullptr || *path == 0) {
        usageError("--library needs a path", "");
        return kExitUsage;
      }
      options.library = path;
    } else if (arg == "--settle-ms") {
      if (!parseNumberOption(arg, takeValue(), options.settleMs)) {
        return kExitUsage;
      }
    } else if (arg == "--refresh-ms") {
      if (!parseNumberOption(arg, takeValue(), options.refreshMs)) {
        return kExitUsage;
      }
    } else {
      usageError("unknown option " + arg, "");
      return kExitUsage;
    }
  }
  if (options.command == "help") {
    options.help = true;
    options.command = options.args.empty() ? "" : options.args[0];
    options.args.clear();
  }
  if (!options.command.empty() && findCommand(options.command) == nullptr) {
    usageError("unknown command \"" + options.command + "\"", "");
    return kExitUsage;
  }
  if (options.command.empty() && !options.help && !options.version) {
    usageError("no command given", "");
    return kExitUsage;
  }
  return kExitOk;
}

void printHelp(const std::string& command) {
  if (const CommandInfo* info = findCommand(command)) {
    std::printf("Usage: zulcan-host [OPTIONS] %s\n\n%s", info->synopsis, info->help);
    std::printf("\nSee 'zulcan-host --help' for the options every command takes.\n");
    return;
  }
  std::printf(
      "Usage: zulcan-host [OPTIONS] COMMAND [ARGS]\n"
      "\n"
      "Loads the CAN bus plug-in and shows what it sees, or asks it to change something.\n"
      "\n"
      "Commands:\n");
  for (const CommandInfo& info : kCommands) {
    std::printf("  %s\n", info.synopsis);
  }
  std::printf(
      "\n"
      "Options:\n"
      "  --library PATH   the plug-in to load (default: " ZUL_BINDIR_TO_LIBDIR
      "/libzulcansae.so.1\n"
      "                   relative to this program's directory)\n"
      "  --settle-ms N    wait at most N ms for the plug-in's first look at the bus before\n"
      "                   answering (default 1000)\n"
      "  --clean-exit     shut the plug-in down and release everything before exiting, as a\n"
      "                   long-running host does (waits up to one poll interval)\n"
      "  --help, -h       this text; 'zulcan-host COMMAND --help' explains one command\n"
      "  --version        the program's version\n"
      "\n"
      "Exit status: 0 done, 1 refused or failed, 2 usage error.\n"
      "The bus simulator reads the bus file named by ZULCAN_SIM_BUS; without it, the built-in\n"
      "demo bus is used.\n");
}

int checkArguments(const Options& options) {
  const CommandInfo* info = findCommand(options.command);
  const int count = static_cast<int>(options.args.size());
  if (options.command == "firmware") {
    const int wanted = options.noImage ? 1 : 2;
    if (count != wanted) {
      usageError(options.noImage ? "firmware --no-image takes only the item"
                                 : "firmware needs an item and an image file (or --no-image)",
                 options.command);
      return kExitUsage;
    }
  } else if (count < info->minArgs || count > info->maxArgs) {
    usageError("usage: zulcan-host " + std::string(info->synopsis), options.command);
    return kExitUsage;
  }
  if (options.noImage && options.command != "firmware") {
    usageError("--no-image belongs to the firmware command", options.command);
    return kExitUsage;
  }
  if (options.json && options.command != "props" && options.command != "items") {
    usageError("--json belongs to the items and props commands", options.command);
    return kExitUsage;
  }
  for (const std::string& arg : options.args) {
    if (!fromLocale(arg)) {
      usageError("argument is no valid text in the current locale: " + arg, options.command);
      return kExitUsage;
    }
  }
  if (options.command == "set-id" && !parseUnsigned(options.args[1])) {
    usageError("the device ID must be a decimal number", options.command);
    return kExitUsage;
  }
  if (options.command == "led" && options.args[1] != "on" && options.args[1] != "off") {
    usageError("the LED is switched 'on' or 'off'", options.command);
    return kExitUsage;
  }
  return kExitOk;
}

void settle(IvzSysExpert2* expert, int settleMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMs);
  for (;;) {
    Ref<IvzSysEnumStringList> names;
    if (SUCCEEDED(expert->EnumItemNames(names.out())) && names) {
      wchar_t* batch[2] = {nullptr, nullptr};
      uint32_t fetched = 0;
      names->Next(2, batch, &fetched);
      for (uint32_t i = 0; i < fetched; ++i) {
        takeString(batch[i]);
      }
      if (fetched > 1) {
        return;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int runCommand(IvzSysExpert2* expert, const Options& options, const std::string& libraryPath) {
  const std::string& c = options.command;
  if (c == "info")
    return cmdInfo(expert, libraryPath);
  if (c == "items")
    return cmdItems(expert, options);
  if (c == "props")
    return cmdProps(expert, options);
  if (c == "watch")
    return cmdWatch(expert, options);
  if (c == "rename")
    return cmdRename(expert, options);
  if (c == "set-id")
    return cmdSetId(expert, options);
  if (c == "led")
    return cmdLed(expert, options);
  if (c == "selftest")
    return cmdSelfTest(expert, options);
  if (c == "firmware")
    return cmdFirmware(expert, options);
  return kExitUsage;
}

}  // namespace zulcan::host
