// Validating and applying the two changeable properties: the device ID and the LED.
#include <cstdio>
#include <string>
#include <vector>

#include "com/enumerators.h"
#include "expert/HandOut.h"
#include "expert/ItemTags.h"
#include "expert/SystemApiExpert.h"

namespace zulcan {

namespace {

constexpr uint32_t kHighestDeviceId = 63;
constexpr std::size_t kRangeTextChars = 64;
constexpr wchar_t kButtonText[] = L"Please press the user button on the device within 5 seconds";

// Releases the bag's changed-tag enumerator on every path.
class ChangedTags {
 public:
  // Releases the enumerator only if open managed to get one; an instance whose open failed early
  // holds null and releases nothing.
  ~ChangedTags() {
    if (tags_ != nullptr) {
      tags_->Release();
    }
  }
  // The bag's result: negative, S_FALSE (no changed tags) or S_OK.
  HRESULT open(IvzSysPropertyBag* bag) {
    // The second bag interface is released as soon as the enumerator is obtained; only tags_ is
    // kept, and the bag's result (including S_FALSE) is passed through unchanged.
    IvzSysPropertyBag2* bag2 = nullptr;
    const HRESULT asked =
        bag->QueryInterface(&IID_IvzSysPropertyBag2, reinterpret_cast<void**>(&bag2));
    if (FAILED(asked)) {
      return asked;
    }
    const HRESULT hr = bag2->EnumChangedTags(&tags_);
    bag2->Release();
    return hr;
  }
  // False when there is no enumerator, or when Next gives anything other than S_OK with exactly
  // one tag, so a failed open simply yields no tags.
  bool next(uint32_t& tag) {
    uint32_t fetched = 0;
    return tags_ != nullptr && tags_->Next(1, &tag, &fetched) == S_OK && fetched == 1;
  }

 private:
  IvzSysEnumPropertyTag* tags_ = nullptr;
};

}  // namespace

// A failed read is raised through ThrowResult rather than returned, so the caller only ever sees a
// value that was read.
uint32_t SystemApiExpert::changedId(IvzSysPropertyBag* changes) {
  uint32_t id = 0;
  const HRESULT read = changes->GetPropertyULong(tags::kDeviceId, &id);
  if (FAILED(read)) {
    ThrowResult(read);
  }
  return id;
}

bool SystemApiExpert::changedLed(IvzSysPropertyBag* changes) {
  int32_t on = 0;
  const HRESULT read = changes->GetPropertyBool(tags::kLedOn, &on);
  if (FAILED(read)) {
    ThrowResult(read);
  }
  return on != 0;
}

HRESULT SystemApiExpert::ValidateItemChanges(const wchar_t* item, IvzSysPropertyBag* changes,
                                             IvzSysEnumPropertyTag** tags, wchar_t** message) {
  if (message != nullptr) {
    *message = nullptr;
  }
  if (tags == nullptr) {
    return E_POINTER;
  }
  *tags = nullptr;
  if (changes == nullptr || item == nullptr) {
    return E_POINTER;
  }
  // The message is handed out only once the result is known: a call that fails after the
  // button text was chosen (say, making the tag enumerator) must not leave it behind.
  wchar_t range[kRangeTextChars];
  const wchar_t* note = nullptr;
  const HRESULT hr = GuardedCall([&] {
    ChangedTags changed;
    const HRESULT opened = changed.open(changes);
    if (opened != S_OK) {
      return opened;  // negative, or S_FALSE for a bag without changed tags
    }
    std::vector<uint32_t> accepted;
    uint32_t tag = 0;
    while (changed.next(tag)) {
      // Range from the device type's section: lowest defaults to 0, highest is the configured
      // maximum capped at 63. With MinDeviceID 1 and MaxDeviceID 80 the range is 1 to 63, so id 70
      // is refused with "Device ID must be in the range 1 - 63".
      if (tag == tags::kDeviceId) {
        const uint32_t id = changedId(changes);
        const HRESULT checked = withEntry(item, E_ITEM_NOT_FOUND, [&](RegistryEntry& entry) {
          const std::string type = sectionOf(entry);
          const uint32_t lowest = getConfigUnsigned(config_, type.c_str(), kKeyMinDeviceId, 0);
          const uint32_t highest =
              std::min(getConfigUnsigned(config_, type.c_str(), kKeyMaxDeviceId, kHighestDeviceId),
                       kHighestDeviceId);
          if (id < lowest || id > highest) {
            std::swprintf(range, kRangeTextChars, L"Device ID must be in the range %d - %d",
                          static_cast<int>(lowest), static_cast<int>(highest));
            note = range;
            return E_INVALIDARG;
          }
          accepted.push_back(tags::kDeviceId);
          // Each accepted ID sets note again: the button text when the type assigns by broadcast
          // (the default), otherwise no message.
          note = getConfigBool(config_, type.c_str(), kKeyAssignBroadcast, true) ? kButtonText
                                                                                 : nullptr;
          return S_OK;
        });
        if (FAILED(checked)) {
          return checked;
        }
      } else if (tag == tags::kLedOn) {
        // The LED is accepted without checks; tags other than these two are left out of the
        // returned enumerator.
        accepted.push_back(tag);
      }
    }
    return CvzTagVectorEnum::Create(std::move(accepted), tags);
  });
  // Success, or a refused device ID whose allowed range the message tells.
  const bool refusedId = hr == E_INVALIDARG && note == range;
  if (message != nullptr && note != nullptr && (SUCCEEDED(hr) || refusedId)) {
    // A failed hand-out leaves *message null but does not change hr.
    handOut(note, message);
  }
  return hr;
}

HRESULT SystemApiExpert::ApplyItemChanges(const wchar_t* item, IvzSysPropertyBag* changes,
                                          int32_t* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  *value = 0;
  if (changes == nullptr || item == nullptr) {
    return E_POINTER;
  }
  return GuardedCall([&] {
    ChangedTags changed;
    const HRESULT opened = changed.open(changes);
    // Unlike validation, S_FALSE does not end the call here; the loop runs on whatever enumerator
    // the bag gave.
    if (FAILED(opened)) {
      return opened;
    }
    uint32_t tag = 0;
    while (changed.next(tag)) {
      HRESULT result = S_OK;
      if (tag == tags::kDeviceId) {
        const uint32_t id = changedId(changes);
        result = withEntry(item, E_ITEM_NOT_FOUND, [&](RegistryEntry& entry) {
          // Broadcast types get the ID without naming the device; otherwise the entry's own
          // descriptor is addressed.
          return getConfigBool(config_, sectionOf(entry).c_str(), kKeyAssignBroadcast, true)
                     ? CANDeviceInterface1::assignBroadcastDeviceID(id)
                     : CANDeviceInterface1::assignDeviceID(&entry.descriptor, id);
        });
      } else if (tag == tags::kLedOn) {
        const bool on = changedLed(changes);
        result = withEntry(item, E_ITEM_NOT_FOUND, [&](RegistryEntry& entry) {
          return CANDeviceInterface1::saveLightLed(&entry.descriptor, on);
        });
      }
      // The first change that does not give S_OK stops the rest; changes applied before it stay
      // applied.
      if (result != S_OK) {
        return result;  // the library's code, unchanged
      }
    }
    return S_OK;
  });
}

}  // namespace zulcan
