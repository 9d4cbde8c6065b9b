#include "host/actions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "host/bags.h"
#include "host/countdown.h"
#include "host/items.h"
#include "host/messages.h"
#include "host/stop_signals.h"
#include "host/tags.h"
#include "host/text.h"

namespace zulcan::host {

namespace {

// A device keeps this many bytes of its name; the plug-in stores a longer one cut to it.
constexpr int kNameBytes = 63;
// The longest wait for a broadcast ID to show up in the item list.
constexpr int kLongestConfirmMs = 15000;

std::string typeOf(IvzSysPropertyBag* bag) {
  return quoted(readString(bag, tags::kDeviceType).value_or(L""));
}

// A clone of the item's bag with only the new value marked changed, as a host hands the plug-in
// its changes.
template <class SetValue>
Ref<IvzSysPropertyBag> changeBag(IvzSysPropertyBag* bag, SetValue&& setValue, HRESULT& hr) {
  Ref<IvzSysPropertyBag> changes;
  hr = bag->CloneBag(changes.out());
  Ref<IvzSysPropertyBag2> changes2 = changes.query<IvzSysPropertyBag2>(IID_IvzSysPropertyBag2);
  if (SUCCEEDED(hr)) {
    hr = changes2 ? changes2->ClearChangedTags() : E_NOINTERFACE;
  }
  if (SUCCEEDED(hr)) {
    hr = setValue(changes.get());
  }
  if (FAILED(hr)) {
    changes.reset();
  }
  return changes;
}

// Shows the plug-in the change. Its message (the allowed range, what to do on the device) goes
// to standard error with the refusal, where a user looks for both. True when it will carry the
// change out; `message` keeps the text.
bool validate(IvzSysExpert2* expert, const std::wstring& item, IvzSysPropertyBag* changes,
              uint32_t tag, const std::string& what, std::wstring& message) {
  Ref<IvzSysEnumPropertyTag> accepted;
  wchar_t* text = nullptr;
  const HRESULT hr = expert->ValidateItemChanges(item.c_str(), changes, accepted.out(), &text);
  message = takeString(text).value_or(std::wstring());
  if (FAILED(hr)) {
    if (!message.empty()) {
      say(toLocale(message));
    }
    failure(what + " refused", hr);
    return false;
  }
  uint32_t acceptedTag = 0;
  bool willApply = false;
  while (accepted && accepted->Next(1, &acceptedTag, nullptr) == S_OK) {
    willApply = willApply || acceptedTag == tag;
  }
  if (!willApply) {
    say(what + ": the plug-in does not carry out this change");
  }
  return willApply;
}

// The number in "... within 5 seconds"; the plug-in's text is the only place the wait is told.
int secondsIn(const std::wstring& message) {
  int seconds = 0;
  for (wchar_t c : message) {
    if (c >= L'0' && c <= L'9') {
      seconds = seconds * 10 + (c - L'0');
    } else if (seconds != 0) {
      break;
    }
  }
  return std::min(seconds, 600);
}

void pause(const Context& context, std::chrono::milliseconds time) {
  if (context.stops != nullptr) {
    context.stops->waitBeyond(context.stops->count(), time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

bool stopped(const Context& context) {
  return context.stops != nullptr && context.stops->count() > 0;
}

// After a broadcast assignment the item list shows the new ID once the plug-in has polled
// again. Entries keep their place in the list, so a row is compared with the row at the same
// place. Returns the row that took the ID, if one shows it within the wait.
std::optional<std::pair<ItemRow, std::optional<uint32_t>>> waitForNewId(
    const Context& context, const std::vector<ItemRow>& before, uint32_t id) {
  const int pollSeconds = context.configuration.loads ? context.configuration.pollSeconds : 10;
  const int waitMs = std::min(kLongestConfirmMs, pollSeconds * 1000 + 1000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    std::vector<ItemRow> after;
    if (SUCCEEDED(collectItems(context.expert, after))) {
      for (std::size_t i = 0; i < after.size(); ++i) {
        const std::optional<uint32_t> was = i < before.size() ? before[i].id : std::nullopt;
        if (after[i].id == id && was != id) {
          return std::make_pair(after[i], was);
        }
      }
    }
    if (std::chrono::steady_clock::now() >= deadline || stopped(context)) {
      return std::nullopt;
    }
    pause(context, std::chrono::milliseconds(20));
  }
}

}  // namespace

bool checkSupport(IvzSysExpert2* expert, const std::wstring& item, uint32_t tag,
                  const std::string& action, bool force) {
  HRESULT hr = S_OK;
  Ref<IvzSysPropertyBag> bag = itemBag(expert, item, hr);
  if (!bag) {
    failure("cannot read the properties of " + quoted(item), hr);
    return false;
  }
  if (readBool(bag.get(), tag).value_or(false)) {
    return true;
  }
  const std::string why = "devices of type " + typeOf(bag.get()) + " do not support " + action;
  if (force) {
    warn(why + "; trying all the same (--force)");
    return true;
  }
  say(why + " (the device configuration says so); --force tries all the same");
  return false;
}

int runRename(const Context& context) {
  const std::wstring item = wide(context.options.item);
  const std::wstring newName = wide(context.options.value);
  if (!checkItemName(context.expert, item, "cannot be renamed") ||
      !checkSupport(context.expert, item, tags::kRenameSupported, "renaming",
                    context.options.force)) {
    return kExitRefused;
  }
  // The entry keeps its place in the list and afterwards carries the name the plug-in stored.
  std::vector<std::wstring> names;
  std::optional<std::size_t> place;
  if (SUCCEEDED(listItemNames(context.expert, names))) {
    const auto found = std::find(names.begin(), names.end(), item);
    if (found != names.end()) {
      place = static_cast<std::size_t>(found - names.begin());
    }
  }
  const HRESULT hr = context.expert->RenameItem(item.c_str(), newName.c_str(), 0);
  if (hr != S_OK) {
    failure("cannot rename " + quoted(item) + " to " + quoted(newName), hr);
    return kExitRefused;
  }
  std::wstring stored = newName;
  if (place && SUCCEEDED(listItemNames(context.expert, names)) && *place < names.size()) {
    stored = names[*place];
  }
  std::printf("Renamed %s to %s", quoted(item).c_str(), quoted(stored).c_str());
  if (stored != newName) {
    if (newName.compare(0, stored.size(), stored) == 0) {
      std::printf(" (cut to %d bytes, the most a device keeps)", kNameBytes);
    } else {
      std::printf(" (the name asked for was %s)", quoted(newName).c_str());
    }
  }
  std::printf("\n");
  return kExitOk;
}

int runSetId(const Context& context) {
  const std::wstring item = wide(context.options.item);
  const uint32_t id = context.options.deviceId;
  if (!checkItemName(context.expert, item, "has no device ID")) {
    return kExitRefused;
  }
  std::vector<ItemRow> before;
  HRESULT hr = collectItems(context.expert, before);
  Ref<IvzSysPropertyBag> bag;
  if (SUCCEEDED(hr)) {
    bag = itemBag(context.expert, item, hr);
  }
  Ref<IvzSysPropertyBag> changes;
  if (bag) {
    changes = changeBag(
        bag.get(), [&](IvzSysPropertyBag* b) { return b->SetPropertyULong(tags::kDeviceId, id); },
        hr);
  }
  if (!changes) {
    failure("cannot prepare the new device ID of " + quoted(item), hr);
    return kExitRefused;
  }
  // Types that show an LED take their ID directly; the others by broadcast and button press.
  const bool broadcast = bag->HasProperty(tags::kLed) != S_OK;
  const std::string what = "device ID " + std::to_string(id) + " for " + quoted(item);
  std::wstring message;
  if (!validate(context.expert, item, changes.get(), tags::kDeviceId, what, message)) {
    return kExitRefused;
  }
  const auto named = std::find_if(before.begin(), before.end(),
                                  [&](const ItemRow& row) { return row.name == item; });
  for (const ItemRow& row : before) {
    if (row.present && row.id == id && row.name != item) {
      warn(quoted(row.name) + " already has device ID " + std::to_string(id));
    }
  }
  if (!message.empty()) {
    say(toLocale(message));
  }
  int32_t value = 0;
  {
    std::optional<Countdown> countdown;
    if (broadcast && !message.empty()) {
      countdown.emplace(secondsIn(message));
    }
    hr = context.expert->ApplyItemChanges(item.c_str(), changes.get(), &value);
  }
  if (hr != S_OK) {
    failure(what + " not assigned", hr,
            {{-110, broadcast ? "no device had its button pressed in time" : nullptr}});
    return kExitRefused;
  }
  if (!broadcast) {
    std::printf("Done: device ID of %s set to %u\n", quoted(item).c_str(), id);
    return kExitOk;
  }
  const auto taken = waitForNewId(context, before, id);
  if (!taken) {
    std::printf(
        "Device ID %u went out by broadcast, but no device shows it yet: the device whose "
        "button was pressed may have had that ID already\n",
        id);
    return kExitOk;
  }
  const auto& [row, was] = *taken;
  const std::string previous = was ? " (was " + std::to_string(*was) + ")" : "";
  if (row.name == item) {
    std::printf("Done: device ID of %s set to %u%s\n", quoted(item).c_str(), id, previous.c_str());
    return kExitOk;
  }
  const std::string kept = named != before.end() && named->id
                               ? " keeps device ID " + std::to_string(*named->id)
                               : " keeps its device ID";
  std::printf("Done: device ID %u went to %s%s, the device whose button was pressed; %s%s\n", id,
              quoted(row.name).c_str(), previous.c_str(), quoted(item).c_str(), kept.c_str());
  return kExitOk;
}

int runLed(const Context& context) {
  const std::wstring item = wide(context.options.item);
  const bool on = context.options.ledOn;
  if (!checkItemName(context.expert, item, "has no LED")) {
    return kExitRefused;
  }
  HRESULT hr = S_OK;
  Ref<IvzSysPropertyBag> bag = itemBag(context.expert, item, hr);
  Ref<IvzSysPropertyBag> changes;
  if (bag) {
    changes = changeBag(
        bag.get(), [&](IvzSysPropertyBag* b) { return b->SetPropertyBool(tags::kLed, on); }, hr);
  }
  if (!changes) {
    failure("cannot prepare the LED change of " + quoted(item), hr);
    return kExitRefused;
  }
  const std::string what = "LED of " + quoted(item) + " switched " + (on ? "on" : "off");
  std::wstring message;
  if (!validate(context.expert, item, changes.get(), tags::kLed, what, message)) {
    return kExitRefused;
  }
  if (!message.empty()) {
    say(toLocale(message));
  }
  int32_t value = 0;
  hr = context.expert->ApplyItemChanges(item.c_str(), changes.get(), &value);
  if (hr != S_OK) {
    failure(what + " failed", hr);
    return kExitRefused;
  }
  std::printf("Done: %s\n", what.c_str());
  return kExitOk;
}

int runSelfTest(const Context& context) {
  const std::wstring item = wide(context.options.item);
  if (!checkItemName(context.expert, item, "has no self test") ||
      !checkSupport(context.expert, item, tags::kSelfTestSupported, "the self test",
                    context.options.force)) {
    return kExitRefused;
  }
  Ref<IvzSysExpertDiagnostic> diagnostic =
      queryInterface<IvzSysExpertDiagnostic>(context.expert, IID_IvzSysExpertDiagnostic);
  if (!diagnostic) {
    failure("the plug-in offers no self test", E_NOINTERFACE);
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
          std::printf("  %s\n", toLocale(escaped(line)).c_str());
        }
        line.clear();
      } else {
        line += c;
      }
    }
  }
  if (hr != S_OK) {
    failure("self test of " + quoted(item) + " failed", hr);
    return kExitRefused;
  }
  std::printf("Self test passed\n");
  return kExitOk;
}

}  // namespace zulcan::host
