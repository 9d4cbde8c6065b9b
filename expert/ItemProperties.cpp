// GetItemProperties and the filling of item bags.
#include <cstddef>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "com/enumerators.h"
#include "com/property_bag.h"
#include "expert/ItemTags.h"
#include "expert/SystemApiExpert.h"
#include "txl/osdep/IConv.h"

namespace zulcan {

namespace {

// Makes a new item bag with room for everything it will hold and fills it in one go
// (CvzDynamicPropertyBag::BulkFill), in ascending tag order as the tables below are written.
// The first failure ends the filling with its code and the bag goes; finish hands it out.
class BagWriter {
 public:
  BagWriter(std::size_t values, std::size_t textChars)
      : bag_(CvzDynamicPropertyBag::CreateWithRoom(values, textChars)) {
    fill_.emplace(*bag_, 0, 0);
  }

  // The filled bag, with its one reference.
  IvzSysPropertyBag* finish() {
    fill_.reset();
    return bag_.release();
  }

  void boolean(uint32_t tag, bool value) { fill_->setBool(tag, value); }
  void signedValue(uint32_t tag, int32_t value) { fill_->setLong(tag, value); }
  void unsignedValue(uint32_t tag, uint32_t value) { fill_->setULong(tag, value); }
  void text(uint32_t tag, std::wstring_view value) {
    fill_->setString(tag, value.data(), value.size());
  }
  // Narrow text in the locale's encoding. Plain ASCII in an encoding that keeps ASCII as it is
  // (nearly every descriptor text and configuration value) is widened straight into the bag;
  // anything else is converted through one scratch string, whose block the conversions reuse.
  void narrowText(uint32_t tag, std::string_view value) {
    if (isAscii(value) && localeKeepsAscii()) {
      fill_->setStringWith(tag, value.size(), [&](wchar_t* room) noexcept {
        for (std::size_t i = 0; i < value.size(); ++i) {
          room[i] = static_cast<wchar_t>(static_cast<unsigned char>(value[i]));
        }
      });
      return;
    }
    if (!scratch_) {
      scratch_.emplace();
    }
    qm::txl::osdep::narrowToWide(value.data(), value.size(), *scratch_);
    text(tag, {scratch_->c_str(), scratch_->length()});
  }

 private:
  static bool isAscii(std::string_view text) noexcept {
    unsigned char any = 0;
    for (const char c : text) {
      any |= static_cast<unsigned char>(c);
    }
    return any < 0x80;
  }
  // Asked once per bag: the thread's locale does not change while it fills one.
  bool localeKeepsAscii() {
    if (keepsAscii_ < 0) {
      keepsAscii_ = qm::txl::osdep::keepsAscii(qm::txl::osdep::localeEncoding()) ? 1 : 0;
    }
    return keepsAscii_ == 1;
  }

  struct Release {
    void operator()(IvzSysPropertyBag* bag) const noexcept { bag->Release(); }
  };
  // Declared first: the bag goes after the filling's hold of its lock.
  std::unique_ptr<CQMComObject<CvzDynamicPropertyBag>, Release> bag_;
  std::optional<CvzDynamicPropertyBag::BulkFill> fill_;
  int keepsAscii_ = -1;
  std::optional<WideString> scratch_;
};

constexpr uint32_t kInterfaceItemKind = 0;
constexpr uint32_t kDeviceItemKind = 14;
constexpr int32_t kFixedMaskValue = 0x1FFFFFFF;
constexpr uint32_t kFixedClassValue = 0x000E0000;

constexpr std::wstring_view kInterface = kInterfaceItem;
constexpr std::size_t kInterfaceValues = 17;
// Every value a device bag can have: 22, four optional texts and the LED.
constexpr std::size_t kMostDeviceValues = 27;

}  // namespace

IvzSysPropertyBag* SystemApiExpert::makeInterfaceBag() {
  static constexpr std::wstring_view kVendor = L"Quellmark";
  static constexpr std::wstring_view kModel = L"CAN Interface";
  static constexpr std::size_t kTextChars = kVendor.size() + kModel.size() + 3 * kInterface.size();
  BagWriter w(kInterfaceValues, kTextChars);
  w.boolean(tags::kFixedTrue, true);
  w.unsignedValue(tags::kItemKind, kInterfaceItemKind);
  w.text(tags::kVendorName, kVendor);
  w.text(tags::kModelName, kModel);
  w.text(tags::kFixedEmptyText, L"");
  w.boolean(tags::kIsInterface, true);
  w.signedValue(tags::kFixedOne, 1);
  w.text(tags::kItemName, kInterface);
  w.text(tags::kItemName2, kInterface);
  w.signedValue(tags::kPresence, 1);
  w.unsignedValue(tags::kInterfaceKind, kDeviceItemKind);
  w.text(tags::kInterfaceName, kInterface);
  w.boolean(tags::kFixedFalse, false);
  w.signedValue(tags::kFixedMask, kFixedMaskValue);
  w.text(tags::kInfoText0, L"");
  w.unsignedValue(tags::kFixedClass, kFixedClassValue);
  w.boolean(tags::kFirmwareSupported, false);
  return w.finish();
}

IvzSysPropertyBag* SystemApiExpert::makeDeviceBag(const RegistryEntry& entry, const wchar_t* item) {
  const DeviceDescriptor& d = entry.descriptor;
  const std::string_view deviceType = fieldText(d.deviceType);
  const TypeSettings& type = typeSettings_.get(config_, deviceType);
  const std::wstring_view name = item;
  const std::string_view info[] = {fieldText(d.infoText0), fieldText(d.infoText1),
                                   fieldText(d.infoText2), fieldText(d.infoText3),
                                   fieldText(d.infoText4)};

  // Room for every text at once; a narrow text gives at most one character per byte.
  std::size_t textChars = type.vendorName.size() + type.firmwarePattern.size() +
                          2 * deviceType.size() + kInterface.size() + 2 * name.size();
  for (const std::string_view text : info) {
    textChars += text.size();
  }
  BagWriter w(kMostDeviceValues, textChars);
  w.boolean(tags::kFixedTrue, true);
  w.unsignedValue(tags::kItemKind, kDeviceItemKind);
  w.narrowText(tags::kVendorName, type.vendorName);
  w.narrowText(tags::kModelName, deviceType);
  w.text(tags::kFixedEmptyText, L"");
  w.boolean(tags::kIsInterface, false);
  w.text(tags::kParentInterface, kInterface);
  w.signedValue(tags::kFixedOne, 1);
  w.text(tags::kItemName, name);
  w.text(tags::kItemName2, name);
  w.signedValue(tags::kPresence, entry.present ? 1 : 0);
  w.boolean(tags::kFixedFalse, false);
  w.signedValue(tags::kFixedMask, kFixedMaskValue);
  w.narrowText(tags::kInfoText0, info[0]);
  w.unsignedValue(tags::kFixedClass, kFixedClassValue);
  w.boolean(tags::kFirmwareSupported, type.firmwareSupported);
  w.narrowText(tags::kFirmwarePattern, type.firmwarePattern);
  w.signedValue(tags::kFixedZero, 0);
  w.boolean(tags::kRenameSupported, type.renameSupported);
  w.boolean(tags::kSelfTestSupported, type.selfTestSupported);
  w.narrowText(tags::kDeviceType, deviceType);
  w.unsignedValue(tags::kDeviceId, d.idWord & CANDeviceInterface1::kDeviceIdMask);
  const uint32_t optionalTags[] = {tags::kInfoText1, tags::kInfoText2, tags::kInfoText3,
                                   tags::kInfoText4};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!info[i + 1].empty()) {
      w.narrowText(optionalTags[i], info[i + 1]);
    }
  }
  if (!type.assignBroadcast) {
    w.boolean(tags::kLedOn, d.ledOn);
  }
  return w.finish();
}

IvzSysPropertyBag* SystemApiExpert::makeItemBag(const wchar_t* item, const RegistryEntry* likely) {
  if (std::wcscmp(item, kInterfaceItem) == 0) {
    return makeInterfaceBag();
  }
  IvzSysPropertyBag* bag = nullptr;
  const HRESULT found = withEntry(
      item, E_ITEM_NOT_FOUND,
      [&](RegistryEntry& entry) {
        bag = makeDeviceBag(entry, item);
        return S_OK;
      },
      likely);
  if (FAILED(found)) {
    ThrowResult(found);
  }
  return bag;
}

HRESULT SystemApiExpert::GetItemProperties(const wchar_t* item, IvzSysPropertyBag** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  if (item == nullptr) {
    return E_POINTER;
  }
  const HRESULT hr = GuardedCall([&] {
    *out = makeItemBag(item);
    return S_OK;
  });
  // Whatever went wrong, the host hears E_FAIL here.
  return FAILED(hr) ? E_FAIL : S_OK;
}

}  // namespace zulcan
