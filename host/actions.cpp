/*
 * Carries out the device actions of the rename, set-id, led and selftest commands through the
 * plug-in's expert interface, and reports what the device ended up with. Each action first checks
 * the item name with findItem, and rename and selftest also check the type's capability with
 * checkSupport. Set-id and led build a change bag, a clone of the item's properties with only the
 * new value marked changed, have the plug-in validate it, then apply it. Rename and set-id read
 * the item list again afterwards to learn the stored name or which device took a broadcast ID. The
 * run* functions pair each action with a terminal listener and hand its result to finishCommand.
 */
#include "host/actions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "host/bags.h"
#include "host/items.h"
#include "host/messages.h"
#include "host/stop_signals.h"
#include "host/tags.h"
#include "host/text.h"

namespace zulcan::host {

namespace {

// The longest wait for a broadcast ID to show up in the item list.
constexpr int kLongestConfirmMs = 15000;

// Yields the device type in quotes, or quoted empty text when the bag has no readable type string.
std::string typeOf(IvzSysPropertyBag* bag) {
  return quoted(readString(bag, tags::kDeviceType).value_or(L""));
}

// A clone of the item's bag with only the new value marked changed, as a host hands the plug-in
// its changes.
template <class SetValue>
Ref<IvzSysPropertyBag> changeBag(IvzSysPropertyBag* bag, SetValue&& setValue, HRESULT& hr) {
  // On any failure hr keeps the failing code and the returned Ref is empty, so callers test the
  // Ref and report hr.
  Ref<IvzSysPropertyBag> changes;
  hr = bag->CloneBag(changes.out());
  Ref<IvzSysPropertyBag2> changes2 = changes.query<IvzSysPropertyBag2>(IID_IvzSysPropertyBag2);
  if (SUCCEEDED(hr)) {
    // Clearing the changed tags of the clone leaves only the value set next marked as changed;
    // validate then looks for exactly that tag among those the plug-in accepts.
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
// with the refusal, where a user looks for both. nullopt when it will carry the change out;
// `message` keeps the text.
std::optional<Refusal> validate(IvzSysExpert2* expert, const std::wstring& item,
                                IvzSysPropertyBag* changes, uint32_t tag, const std::string& what,
                                std::wstring& message) {
  Ref<IvzSysEnumPropertyTag> accepted;
  wchar_t* text = nullptr;
  // The plug-in answers with an enumeration of the tags it will carry out and a text that may hold
  // a range or an instruction for the user.
  const HRESULT hr = expert->ValidateItemChanges(item.c_str(), changes, accepted.out(), &text);
  // The text is kept even on success, because set-id and led show it as a message or a button
  // prompt.
  message = takeString(text).value_or(std::wstring());
  if (FAILED(hr)) {
    Refusal refusal = failed(what + " refused", hr);
    refusal.pluginText = toLocale(message);
    return refusal;
  }
  uint32_t acceptedTag = 0;
  bool willApply = false;
  // Every accepted tag is read, and the change counts as carried out if any of them equals `tag`;
  // an empty or missing enumeration leaves willApply false.
  while (accepted && accepted->Next(1, &acceptedTag, nullptr) == S_OK) {
    willApply = willApply || acceptedTag == tag;
  }
  // A successful validation that does not list the tag is still refused, so nothing is applied
  // that the plug-in would silently drop.
  if (!willApply) {
    return Refusal{Why::kNotCarriedOut, what + ": the plug-in does not carry out this change"};
  }
  return std::nullopt;
}

// The number in "... within 5 seconds"; the plug-in's text is the only place the wait is told.
int secondsIn(const std::wstring& message) {
  // Takes the first run of digits: "press within 5 seconds" gives 5, "press within 12 s" gives 12.
  // A zero run does not end the scan, so "ID 0, within 5 s" gives 5; text without digits gives 0.
  int seconds = 0;
  for (wchar_t c : message) {
    if (c >= L'0' && c <= L'9') {
      seconds = seconds * 10 + (c - L'0');
    } else if (seconds != 0) {
      break;
    }
  }
  // Capped at 600 seconds so a long number in the text cannot ask for an endless countdown.
  return std::min(seconds, 600);
}

void pause(const Context& context, std::chrono::milliseconds time) {
  if (context.stops != nullptr) {
    // With stop signals, the wait goes through them with their current count, so that a stop can
    // cut the pause short; without them it is a plain sleep.
    context.stops->waitBeyond(context.stops->count(), time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

bool stopped(const Context& context) {
  // Any stop counted so far ends the waiting loops.
  return context.stops != nullptr && context.stops->count() > 0;
}

// After a broadcast assignment the item list shows the new ID once the plug-in has polled
// again. Entries keep their place in the list, so a row is compared with the row at the same
// place. Returns the row that took the ID, if one shows it within the wait.
std::optional<std::pair<ItemRow, std::optional<uint32_t>>> waitForNewId(
    const Context& context, const std::vector<ItemRow>& before, uint32_t id) {
  // The configured poll interval is used only when the configuration loads; otherwise 10 seconds
  // is assumed.
  const int pollSeconds = context.configuration.loads ? context.configuration.pollSeconds : 10;
  // One poll plus a second, at most 15 s: a 2 s poll waits 3000 ms, a 10 s poll 11000 ms, a 20 s
  // poll 15000 ms.
  const int waitMs = std::min(kLongestConfirmMs, pollSeconds * 1000 + 1000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    std::vector<ItemRow> after;
    if (SUCCEEDED(collectItems(context.expert, after))) {
      for (std::size_t i = 0; i < after.size(); ++i) {
        // Rows past the end of the earlier list compare with no ID, so a newly listed device that
        // shows the ID counts as having taken it.
        const std::optional<uint32_t> was = i < before.size() ? before[i].id : std::nullopt;
        // A row that already had the ID before is skipped; only a change to the ID counts.
        if (after[i].id == id && was != id) {
          return std::make_pair(after[i], was);
        }
      }
    }
    // The deadline is checked after a scan, so the list is read at least once even when the wait
    // is zero.
    if (std::chrono::steady_clock::now() >= deadline || stopped(context)) {
      return std::nullopt;
    }
    // 20 ms between scans of the item list.
    pause(context, std::chrono::milliseconds(20));
  }
}

}  // namespace

std::optional<Refusal> checkSupport(IvzSysExpert2* expert, const std::wstring& item, uint32_t tag,
                                    const std::string& action, bool force,
                                    ActionListener& listener) {
  // A missing bag refuses with the plug-in's HRESULT; a capability that is absent or not a boolean
  // counts as false.
  HRESULT hr = S_OK;
  Ref<IvzSysPropertyBag> bag = itemBag(expert, item, hr);
  if (!bag) {
    return failed("cannot read the properties of " + quoted(item), hr);
  }
  if (readBool(bag.get(), tag).value_or(false)) {
    return std::nullopt;
  }
  // With `force` the same sentence becomes a warning and the action goes on.
  const std::string why = "devices of type " + typeOf(bag.get()) + " do not support " + action;
  if (force) {
    listener.warning(why + "; trying all the same (--force)");
    return std::nullopt;
  }
  return Refusal{Why::kNotSupported,
                 why + " (the device configuration says so); --force tries all the same"};
}

RenameResult renameDevice(IvzSysExpert2* expert, const std::wstring& item,
                          const std::wstring& newName, bool force, ActionListener& listener) {
  RenameResult result;
  // A name refusal skips the capability check; the first refusal is the one returned.
  result.refusal = findItem(expert, item, "cannot be renamed");
  if (!result.refusal) {
    result.refusal =
        checkSupport(expert, item, tags::kRenameSupported, "renaming", force, listener);
  }
  if (result.refusal) {
    return result;
  }
  // The entry keeps its place in the list and afterwards carries the name the plug-in stored.
  std::vector<std::wstring> names;
  // The item's position before the rename; the list keeps its order, so the same position
  // afterwards holds the name the plug-in stored.
  std::optional<std::size_t> place;
  if (SUCCEEDED(listItemNames(expert, names))) {
    const auto found = std::find(names.begin(), names.end(), item);
    if (found != names.end()) {
      place = static_cast<std::size_t>(found - names.begin());
    }
  }
  const HRESULT hr = expert->RenameItem(item.c_str(), newName.c_str(), 0);
  // Only S_OK counts as renamed; any other code, success codes included, is reported as a failure.
  if (hr != S_OK) {
    result.refusal = failed("cannot rename " + quoted(item) + " to " + quoted(newName), hr);
    return result;
  }
  // If the list cannot be read again or has shrunk, the requested name is reported as stored.
  result.stored = newName;
  if (place && SUCCEEDED(listItemNames(expert, names)) && *place < names.size()) {
    result.stored = names[*place];
  }
  std::string line = "Renamed " + quoted(item) + " to " + quoted(result.stored);
  if (result.stored != newName) {
    // A stored name that is the start of the requested one was cut: asking for "Pump station
    // north" and storing "Pump station" gives the cut note; any other difference shows the
    // requested name.
    if (newName.compare(0, result.stored.size(), result.stored) == 0) {
      line += " (cut to " + std::to_string(kNameBytes) + " bytes, the most a device keeps)";
    } else {
      line += " (the name asked for was " + quoted(newName) + ")";
    }
  }
  result.lines.push_back(line);
  return result;
}

DeviceIdResult setDeviceId(const Context& context, const std::wstring& item, uint32_t id,
                           ActionListener& listener) {
  DeviceIdResult result;
  result.refusal = findItem(context.expert, item, "has no device ID");
  if (result.refusal) {
    return result;
  }
  std::vector<ItemRow> before;
  // The list before the change serves three purposes: the duplicate-ID warning, the earlier ID of
  // a directly set device, and the comparison that finds who took a broadcast ID.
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
    result.refusal = failed("cannot prepare the new device ID of " + quoted(item), hr);
    return result;
  }
  // Types that show an LED take their ID directly; the others by broadcast and button press.
  result.broadcast = bag->HasProperty(tags::kLed) != S_OK;
  const std::string what = "device ID " + std::to_string(id) + " for " + quoted(item);
  std::wstring message;
  result.refusal = validate(context.expert, item, changes.get(), tags::kDeviceId, what, message);
  if (result.refusal) {
    return result;
  }
  // Found before the change so the item's earlier ID can be reported whether it or another device
  // takes the new one.
  const auto named = std::find_if(before.begin(), before.end(),
                                  [&](const ItemRow& row) { return row.name == item; });
  for (const ItemRow& row : before) {
    // Only present devices other than the item are warned about; the ID is still applied.
    if (row.present && row.id == id && row.name != item) {
      listener.warning(quoted(row.name) + " already has device ID " + std::to_string(id));
    }
  }
  if (!message.empty()) {
    listener.message(toLocale(message));
  }
  // A button prompt with a countdown is shown only for a broadcast that came with plug-in text;
  // its seconds come from that text.
  const bool waits = result.broadcast && !message.empty();
  if (waits) {
    listener.buttonWait(item, toLocale(message), secondsIn(message));
  }
  int32_t value = 0;
  // ApplyItemChanges blocks while the plug-in waits for the button, which is why waitOver follows
  // it on success and failure alike.
  hr = context.expert->ApplyItemChanges(item.c_str(), changes.get(), &value);
  if (waits) {
    listener.waitOver();
  }
  if (hr != S_OK) {
    result.refusal =
        failed(what + " not assigned", hr,
               {{-110, result.broadcast ? "no device had its button pressed in time" : nullptr}});
    return result;
  }
  const std::string quotedItem = quoted(item);
  // A direct change lands on the item itself, so no list polling is needed.
  if (!result.broadcast) {
    result.takenBy = item;
    result.was = named != before.end() ? named->id : std::nullopt;
    result.lines.push_back("Done: device ID of " + quotedItem + " set to " + std::to_string(id));
    return result;
  }
  const auto taken = waitForNewId(context, before, id);
  // No refusal here: the broadcast succeeded, but no row changed to the ID in time, which also
  // happens when the pressed device already had it.
  if (!taken) {
    result.lines.push_back(
        "Device ID " + std::to_string(id) +
        " went out by broadcast, but no device shows it yet: the device whose button was "
        "pressed may have had that ID already");
    return result;
  }
  const auto& [row, was] = *taken;
  result.takenBy = row.name;
  result.was = was;
  const std::string previous = was ? " (was " + std::to_string(*was) + ")" : "";
  // The item's own button was pressed, so its earlier ID comes from the comparison with the
  // earlier list.
  if (row.name == item) {
    result.lines.push_back("Done: device ID of " + quotedItem + " set to " + std::to_string(id) +
                           previous);
    return result;
  }
  // Another device took the ID; the item reports the ID it had before, or just that it keeps its
  // ID when it had none.
  const std::string kept = named != before.end() && named->id
                               ? " keeps device ID " + std::to_string(*named->id)
                               : " keeps its device ID";
  result.lines.push_back("Done: device ID " + std::to_string(id) + " went to " + quoted(row.name) +
                         previous + ", the device whose button was pressed; " + quotedItem + kept);
  return result;
}

ActionResult switchLed(IvzSysExpert2* expert, const std::wstring& item, bool on,
                       ActionListener& listener) {
  ActionResult result;
  // Unlike rename and selftest, no capability is checked before the LED change.
  result.refusal = findItem(expert, item, "has no LED");
  if (result.refusal) {
    return result;
  }
  HRESULT hr = S_OK;
  Ref<IvzSysPropertyBag> bag = itemBag(expert, item, hr);
  Ref<IvzSysPropertyBag> changes;
  if (bag) {
    changes = changeBag(
        bag.get(), [&](IvzSysPropertyBag* b) { return b->SetPropertyBool(tags::kLed, on); }, hr);
  }
  if (!changes) {
    result.refusal = failed("cannot prepare the LED change of " + quoted(item), hr);
    return result;
  }
  const std::string what = "LED of " + quoted(item) + " switched " + (on ? "on" : "off");
  std::wstring message;
  result.refusal = validate(expert, item, changes.get(), tags::kLed, what, message);
  if (result.refusal) {
    return result;
  }
  if (!message.empty()) {
    listener.message(toLocale(message));
  }
  int32_t value = 0;
  // As with the device ID, only S_OK counts as done.
  hr = expert->ApplyItemChanges(item.c_str(), changes.get(), &value);
  if (hr != S_OK) {
    result.refusal = failed(what + " failed", hr);
    return result;
  }
  result.lines.push_back("Done: " + what);
  return result;
}

SelfTestResult selfTest(IvzSysExpert2* expert, const std::wstring& item, bool force,
                        ActionListener& listener) {
  SelfTestResult result;
  // A name refusal skips the capability check; the first refusal is the one returned.
  result.refusal = findItem(expert, item, "has no self test");
  if (!result.refusal) {
    result.refusal =
        checkSupport(expert, item, tags::kSelfTestSupported, "the self test", force, listener);
  }
  if (result.refusal) {
    return result;
  }
  // The self test lives on a separate diagnostic interface; a plug-in without it refuses with
  // E_NOINTERFACE.
  Ref<IvzSysExpertDiagnostic> diagnostic =
      queryInterface<IvzSysExpertDiagnostic>(expert, IID_IvzSysExpertDiagnostic);
  if (!diagnostic) {
    result.refusal = failed("the plug-in offers no self test", E_NOINTERFACE);
    return result;
  }
  wchar_t* reportText = nullptr;
  const HRESULT hr = diagnostic->RunSelfTest(item.c_str(), 0, &reportText);
  // The report string is taken right away so it is released whatever the outcome.
  const std::optional<std::wstring> report = takeString(reportText);
  // An unknown target means the test never ran: `ran` stays false and no report is kept.
  if (hr == E_TARGET_NOT_FOUND) {
    result.refusal = failed("self test of " + quoted(item), hr);
    return result;
  }
  // Any other outcome, a failed test included, means the device ran its test, so its report is
  // shown before the failure.
  result.ran = true;
  result.lines.push_back("Self test of " + quoted(item) + ":");
  if (report) {
    std::wstring line;
    // The appended newline flushes the last line; empty lines are dropped, the terminal gets
    // escaped text and `report` keeps the raw lines.
    for (wchar_t c : *report + L"\n") {
      if (c == L'\n') {
        if (!line.empty()) {
          result.lines.push_back("  " + toLocale(escaped(line)));
          result.report.push_back(line);
        }
        line.clear();
      } else {
        line += c;
      }
    }
  }
  // A failed test still returns `ran` with the report lines, plus a refusal that makes the exit
  // status 1.
  if (hr != S_OK) {
    result.refusal = failed("self test of " + quoted(item) + " failed", hr);
    return result;
  }
  result.lines.push_back("Self test passed");
  return result;
}

// Each run* command prints through a terminal listener and hands the result to finishCommand,
// which gives the exit status.
int runRename(const Context& context) {
  TerminalListener listener;
  return finishCommand(renameDevice(context.expert, wide(context.options.item),
                                    wide(context.options.value), context.options.force, listener));
}

int runSetId(const Context& context) {
  TerminalListener listener;
  return finishCommand(
      setDeviceId(context, wide(context.options.item), context.options.deviceId, listener));
}

int runLed(const Context& context) {
  TerminalListener listener;
  return finishCommand(
      switchLed(context.expert, wide(context.options.item), context.options.ledOn, listener));
}

int runSelfTest(const Context& context) {
  TerminalListener listener;
  return finishCommand(
      selfTest(context.expert, wide(context.options.item), context.options.force, listener));
}

}  // namespace zulcan::host
