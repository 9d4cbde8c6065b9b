// GetItemProperties and the filling of item bags.
#include <string>

#include "com/enumerators.h"
#include "com/property_bag.h"
#include "expert/ItemTags.h"
#include "expert/SystemApiExpert.h"

namespace zulcan {

namespace {

// Writes through the bag's typed setters; the first failure ends the filling with its code.
class BagWriter {
 public:
  explicit BagWriter(IvzSysPropertyBag* bag) : bag_(bag) {}

  void boolean(uint32_t tag, bool value) { check(bag_->SetPropertyBool(tag, value ? 1 : 0)); }
  void signedValue(uint32_t tag, int32_t value) { check(bag_->SetPropertyLong(tag, value)); }
  void unsignedValue(uint32_t tag, uint32_t value) { check(bag_->SetPropertyULong(tag, value)); }
  void text(uint32_t tag, const wchar_t* value) { check(bag_->SetPropertyString(tag, value)); }
  void text(uint32_t tag, const WideString& value) { text(tag, value.c_str()); }
  // Narrow text in the locale's encoding.
  void narrowText(uint32_t tag, const std::string& value) { text(tag, WideString(value.c_str())); }

 private:
  static void check(HRESULT hr) {
    if (FAILED(hr)) {
      ThrowResult(hr);
    }
  }
  IvzSysPropertyBag* bag_;
};

constexpr uint32_t kInterfaceItemKind = 0;
constexpr uint32_t kDeviceItemKind = 14;
constexpr int32_t kFixedMaskValue = 0x1FFFFFFF;
constexpr uint32_t kFixedClassValue = 0x000E0000;

}  // namespace

HRESULT SystemApiExpert::fillInterfaceBag(IvzSysPropertyBag* bag) {
  return GuardedCall([&] {
    BagWriter w(bag);
    w.boolean(tags::kFixedTrue, true);
    w.unsignedValue(tags::kItemKind, kInterfaceItemKind);
    w.text(tags::kVendorName, L"Quellmark");
    w.text(tags::kModelName, L"CAN Interface");
    w.text(tags::kFixedEmptyText, L"");
    w.boolean(tags::kIsInterface, true);
    w.signedValue(tags::kFixedOne, 1);
    w.text(tags::kItemName, kInterfaceItem);
    w.text(tags::kItemName2, kInterfaceItem);
    w.signedValue(tags::kPresence, 1);
    w.unsignedValue(tags::kInterfaceKind, kDeviceItemKind);
    w.text(tags::kInterfaceName, kInterfaceItem);
    w.boolean(tags::kFixedFalse, false);
    w.signedValue(tags::kFixedMask, kFixedMaskValue);
    w.text(tags::kInfoText0, L"");
    w.unsignedValue(tags::kFixedClass, kFixedClassValue);
    w.boolean(tags::kFirmwareSupported, false);
    return S_OK;
  });
}

HRESULT SystemApiExpert::fillDeviceBag(IvzSysPropertyBag* bag, const wchar_t* item) {
  return GuardedCall([&] {
    return withEntry(item, E_ITEM_NOT_FOUND,
                     [&](RegistryEntry& entry) { return writeDeviceBag(bag, entry); });
  });
}

HRESULT SystemApiExpert::writeDeviceBag(IvzSysPropertyBag* bag, const RegistryEntry& entry) {
  const DeviceDescriptor& d = entry.descriptor;
  const std::string type = sectionOf(entry);
  const char* section = type.c_str();
  const WideString wideType = wideField(d.deviceType);
  const WideString name = wideField(d.name);

  BagWriter w(bag);
  w.boolean(tags::kFixedTrue, true);
  w.unsignedValue(tags::kItemKind, kDeviceItemKind);
  w.narrowText(tags::kVendorName, getConfigText(config_, section, kKeyVendorName, ""));
  w.text(tags::kModelName, wideType);
  w.text(tags::kFixedEmptyText, L"");
  w.boolean(tags::kIsInterface, false);
  w.text(tags::kParentInterface, kInterfaceItem);
  w.signedValue(tags::kFixedOne, 1);
  w.text(tags::kItemName, name);
  w.text(tags::kItemName2, name);
  w.signedValue(tags::kPresence, entry.present ? 1 : 0);
  w.boolean(tags::kFixedFalse, false);
  w.signedValue(tags::kFixedMask, kFixedMaskValue);
  w.text(tags::kInfoText0, wideField(d.infoText0));
  w.unsignedValue(tags::kFixedClass, kFixedClassValue);
  w.boolean(tags::kFirmwareSupported,
            getConfigBool(config_, section, kKeyFirmwareSupported, false));
  w.narrowText(tags::kFirmwarePattern, getConfigText(config_, section, kKeyFirmwarePattern, ""));
  w.signedValue(tags::kFixedZero, 0);
  w.boolean(tags::kRenameSupported, getConfigBool(config_, section, kKeyRenameSupported, false));
  w.boolean(tags::kSelfTestSupported,
            getConfigBool(config_, section, kKeySelfTestSupported, false));
  w.text(tags::kDeviceType, wideType);
  w.unsignedValue(tags::kDeviceId, d.idWord & CANDeviceInterface1::kDeviceIdMask);
  const struct {
    uint32_t tag;
    const char (&field)[CANDeviceInterface1::kTextFieldSize];
  } optionalTexts[] = {{tags::kInfoText1, d.infoText1},
                       {tags::kInfoText2, d.infoText2},
                       {tags::kInfoText3, d.infoText3},
                       {tags::kInfoText4, d.infoText4}};
  for (const auto& optional : optionalTexts) {
    if (!fieldText(optional.field).empty()) {
      w.text(optional.tag, wideField(optional.field));
    }
  }
  if (!getConfigBool(config_, section, kKeyAssignBroadcast, true)) {
    w.boolean(tags::kLedOn, d.ledOn);
  }
  return S_OK;
}

IvzSysPropertyBag* SystemApiExpert::makeItemBag(const wchar_t* item) {
  IvzSysPropertyBag* bag = CQMComObject<CvzDynamicPropertyBag>::CreateAndAddRef();
  const HRESULT filled =
      std::wcscmp(item, kInterfaceItem) == 0 ? fillInterfaceBag(bag) : fillDeviceBag(bag, item);
  if (FAILED(filled)) {
    bag->Release();
    ThrowResult(filled);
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
