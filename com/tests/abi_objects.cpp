// Makes the objects the plain-C ABI test drives. Everything else it does goes through the
// virtual tables as the host sees them.
#include <cstdint>
#include <list>
#include <vector>

#include "com/enumerators.h"
#include "com/property_bag.h"

extern "C" {

// Hands the C side a new empty bag holding one reference, typed as IvzSysPropertyBag3 before it
// becomes void*, so the pointer reaches the bag's one chain of virtual tables.
void* abi_new_bag(void) {
  IvzSysPropertyBag3* bag = CQMComObject<CvzDynamicPropertyBag>::CreateAndAddRef();
  return bag;
}

// Copies tags[0] through tags[n-1] into a vector that the enumerator takes by value, so the
// caller's array need not outlive the call.
void* abi_new_tag_enum(const uint32_t* tags, uint32_t n) {
  IvzSysEnumPropertyTag* e = nullptr;
  CvzTagVectorEnum::Create(std::vector<uint32_t>(tags, tags + n), &e);
  return e;
}

// Builds one WideString per entry from the n names given, which must all be readable, and moves
// the list into the enumerator.
void* abi_new_name_enum(const wchar_t* const* names, uint32_t n) {
  std::list<qm::txl::WideString> list;
  for (uint32_t i = 0; i < n; ++i) {
    list.emplace_back(names[i]);
  }
  IvzSysEnumStringList* e = nullptr;
  CvzItemNameEnum::Create(std::move(list), &e);
  return e;
}
}

// Slot probes: every operation answers 1000 + its slot number, so the C side can check that
// each slot of its function-pointer tables reaches the operation the declarations put there.
namespace {

// Slot numbers count from the start of the table: slot(3) is 1003. AddRef and Release answer 1001
// and 1002, which fits them being slots 1 and 2.
constexpr HRESULT slot(int n) {
  return 1000 + n;
}

// Each probe's QueryInterface goes through query. It writes null to out and answers E_NOINTERFACE,
// so no probe ever hands out another interface or takes a reference.
class UnknownProbe {
 protected:
  static HRESULT query(void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
};

class ExpertProbe final : public IvzSysExpert2, UnknownProbe {
 public:
  HRESULT QueryInterface(const _GUID*, void** out) override { return query(out); }
  uint32_t AddRef() override { return 1001; }
  uint32_t Release() override { return 1002; }
  HRESULT GetExpertId(_GUID*) override { return slot(3); }
  HRESULT GetExpertDisplayName(wchar_t**) override { return slot(4); }
  HRESULT GetExpertVersion(wchar_t**) override { return slot(5); }
  HRESULT GetExpertName(wchar_t**) override { return slot(6); }
  HRESULT GetInitStatus(void*) override { return slot(7); }
  HRESULT Shutdown() override { return slot(8); }
  HRESULT EnumerateItemProperties(ItemPropertyCollector*) override { return slot(9); }
  HRESULT EnumItemNames(IvzSysEnumStringList**) override { return slot(10); }
  HRESULT GetItemProperties(const wchar_t*, IvzSysPropertyBag**) override { return slot(11); }
  HRESULT ReservedExpertA(void*) override { return slot(12); }
  HRESULT ReservedExpertB(void*) override { return slot(13); }
  // Answers 1014 only when mode arrives as -14, and -1 otherwise, so the C side also checks that a
  // negative 32-bit argument passes through unchanged.
  HRESULT RenameItem(const wchar_t*, const wchar_t*, int32_t mode) override {
    return mode == -14 ? slot(14) : -1;
  }
  HRESULT ValidateItemChanges(const wchar_t*, IvzSysPropertyBag*, IvzSysEnumPropertyTag**,
                              wchar_t**) override {
    return slot(15);
  }
  HRESULT ApplyItemChanges(const wchar_t*, IvzSysPropertyBag*, int32_t*) override {
    return slot(16);
  }
};

class FirmwareProbe final : public IvzSysExpertFirmware, UnknownProbe {
 public:
  HRESULT QueryInterface(const _GUID*, void** out) override { return query(out); }
  uint32_t AddRef() override { return 1001; }
  uint32_t Release() override { return 1002; }
  HRESULT PrepareFirmwareUpdate(const wchar_t*, int32_t, int32_t, wchar_t**) override {
    return slot(3);
  }
  // Answers 1004 only for the arguments 1, 2, 3, 4 and a non-null image, and -1 otherwise, so a
  // call with arguments swapped or dropped fails the check.
  HRESULT StartFirmwareUpdate(int32_t a, int32_t b, int32_t c, int32_t d,
                              FirmwareImage* image) override {
    return a == 1 && b == 2 && c == 3 && d == 4 && image != nullptr ? slot(4) : -1;
  }
  HRESULT ResetFirmwareUpdate() override { return slot(5); }
  HRESULT StartFirmwareUpdateWithoutImage() override { return slot(6); }
  HRESULT GetFirmwareUpdateStatus(int32_t, int32_t*, int32_t*, wchar_t**) override {
    return slot(7);
  }
};

class DiagnosticProbe final : public IvzSysExpertDiagnostic, UnknownProbe {
 public:
  HRESULT QueryInterface(const _GUID*, void** out) override { return query(out); }
  uint32_t AddRef() override { return 1001; }
  uint32_t Release() override { return 1002; }
  HRESULT ReservedDiagnosticA(void*) override { return slot(3); }
  HRESULT RunSelfTest(const wchar_t*, int32_t, wchar_t**) override { return slot(4); }
  HRESULT ReservedDiagnosticB(void*) override { return slot(5); }
};

class CollectorProbe final : public ItemPropertyCollector, UnknownProbe {
 public:
  HRESULT QueryInterface(const _GUID*, void** out) override { return query(out); }
  uint32_t AddRef() override { return 1001; }
  uint32_t Release() override { return 1002; }
  HRESULT HostReservedA() override { return slot(3); }
  HRESULT HostReservedB() override { return slot(4); }
  HRESULT CollectItem(IvzSysPropertyBag*) override { return slot(5); }
};

class ImageProbe final : public FirmwareImage, UnknownProbe {
 public:
  HRESULT QueryInterface(const _GUID*, void** out) override { return query(out); }
  uint32_t AddRef() override { return 1001; }
  uint32_t Release() override { return 1002; }
  HRESULT GetSize(uint32_t*) override { return slot(3); }
  HRESULT GetData(const uint8_t**) override { return slot(4); }
};

// Each probe lives for the whole process. Because AddRef and Release change nothing, the C side
// may call them freely and never frees a probe.
ExpertProbe gExpert;
FirmwareProbe gFirmware;
DiagnosticProbe gDiagnostic;
CollectorProbe gCollector;
ImageProbe gImage;

}  // namespace

extern "C" {
// The cast picks the interface base before the pointer loses its type, so the C side receives the
// address of that interface's table and not of the probe's other base.
void* abi_expert_probe(void) {
  return static_cast<IvzSysExpert2*>(&gExpert);
}
void* abi_firmware_probe(void) {
  return static_cast<IvzSysExpertFirmware*>(&gFirmware);
}
void* abi_diagnostic_probe(void) {
  return static_cast<IvzSysExpertDiagnostic*>(&gDiagnostic);
}
void* abi_collector_probe(void) {
  return static_cast<ItemPropertyCollector*>(&gCollector);
}
void* abi_image_probe(void) {
  return static_cast<FirmwareImage*>(&gImage);
}
}
