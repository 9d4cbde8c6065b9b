// GetItemProperties and the filling of item bags.
#include <string>
#include <string_view>

#include "com/enumerators.h"
#include "com/property_bag.h"
#include "expert/ItemTags.h"
#include "expert/SystemApiExpert.h"
#include "txl/osdep/IConv.h"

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
  // Narrow text in the locale's encoding. Every conversion goes through one scratch string,
  // whose block the conversions reuse (the bag keeps a copy of each value).
  void narrowText(uint32_t tag, std::string_view value) {
    qm::txl::osdep::narrowToWide(value.data(), value.size(), scratch_);
    text(tag, scratch_);
  }
  void fieldText(uint32_t tag, const char (&field)[CANDeviceInterface1::kTextFieldSize]) {
    narrowText(tag, zulcan::fieldText(field));
  }

 private:
  static void check(HRESULT hr) {
    if (FAILED(hr)) {
      ThrowResult(hr);
    }
  }
  IvzSysPropertyBag* bag_;
  WideString scratch_;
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
                     [&](RegistryEntry& entry) { return writeDeviceBag(bag, entry, item); });
  });
}

HRESULT SystemApiExpert::writeDeviceBag(IvzSysPropertyBag* bag, const RegistryEntry& entry,
                                        const wchar_t* name) {
  const DeviceDescriptor& d = entry.descriptor;
  const TypeSettings& type = typeSettings_.get(config_, fieldText(d.deviceType));
  const WideString wideType = wideField(d.deviceType);

  BagWriter w(bag);
  w.boolean(tags::kFixedTrue, true);
  w.unsignedValue(tags::kItemKind, kDeviceItemKind);
  w.narrowText(tags::kVendorName, type.vendorName);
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
  w.fieldText(tags::kInfoText0, d.infoText0);
  w.unsignedValue(tags::kFixedClass, kFixedClassValue);
  w.boolean(tags::kFirmwareSupported, type.firmwareSupported);
  w.narrowText(tags::kFirmwarePattern, type.firmwarePattern);
  w.signedValue(tags::kFixedZero, 0);
  w.boolean(tags::kRenameSupported, type.renameSupported);
  w.boolean(tags::kSelfTestSupported, type.selfTestSupported);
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
      w.fieldText(optional.tag, optional.field);
    }
  }
  if (!type.assignBroadcast) {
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
