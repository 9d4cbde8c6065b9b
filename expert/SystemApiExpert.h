// SystemApiExpert: the object the host receives from createSysApiExpert.
//
// One object answers five interfaces: IvzSysExpertInfo, IvzSysExpert and IvzSysExpert2 on the
// primary chain, IvzSysExpertFirmware and IvzSysExpertDiagnostic as sub-objects. It owns the
// device registry and the refresh thread that polls the CAN device library into it, the loaded
// device configuration and the firmware updater. Made only through
// CQMComObject<SystemApiExpert> (see createExpert in expert/entry.h).
//
// Locks, in the one order used everywhere: the updater's start lock, registryMutex, the
// updater mutex, a property bag's lock; the process-wide reference-count lock is a leaf.
// registryMutex guards the registry, every entry and every use of the configuration document;
// host operations hold it from the lookup until they are done with the entry, across the
// library call they make. The refresh thread holds it only while it merges one poll.
//
// Errors: every interface operation returns a result code; nothing thrown inside reaches the
// host. Construction never fails: errors are kept in constructionStatus (GetInitStatus).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "com/enumerators.h"
#include "com/interfaces.h"
#include "com/object.h"
#include "expert/DeviceConfig.h"
#include "expert/DeviceRegistry.h"
#include "expert/FirmwareUpdater.h"
#include "hobl/quarks/status.h"
#include "hobl/quarks/stop_signal.h"
#include "hobl/quarks/synchronization.h"
#include "hobl/quarks/thread.h"
#include "ini/ini.h"

namespace zulcan {

inline constexpr _GUID kExpertId = {
    0x67450e27, 0x1fc6, 0x4105, {0x94, 0xb5, 0xbe, 0x6d, 0x09, 0xe3, 0x54, 0x99}};
inline constexpr wchar_t kExpertDisplayName[] = L"ZUL-CAN";
inline constexpr wchar_t kExpertName[] = L"zulcan";
inline constexpr wchar_t kExpertVersion[] = L"1.0.0a4";
inline constexpr wchar_t kInterfaceItem[] = L"can0";

// Item names as the name enumerator keeps them.
using ItemNameList = CvzNameTable;

class SystemApiExpert : public virtual CQMComObjectRootEx<CQMComMultiThreadModelNoCS>,
                        public IvzSysExpert2,
                        public IvzSysExpertFirmware,
                        public IvzSysExpertDiagnostic,
                        public hobl::iThread {
 public:
  static const QMComIntMapEntry* _GetEntries();

  // IvzSysExpertInfo
  HRESULT GetExpertId(_GUID* id) override;
  HRESULT GetExpertDisplayName(wchar_t** name) override;
  HRESULT GetExpertVersion(wchar_t** version) override;
  HRESULT GetExpertName(wchar_t** name) override;
  // IvzSysExpert
  HRESULT GetInitStatus(void* unused) override;
  HRESULT Shutdown() override;
  HRESULT EnumerateItemProperties(ItemPropertyCollector* collector) override;
  HRESULT EnumItemNames(IvzSysEnumStringList** out) override;
  HRESULT GetItemProperties(const wchar_t* item, IvzSysPropertyBag** out) override;
  HRESULT ReservedExpertA(void* unused) override;
  // IvzSysExpert2
  HRESULT ReservedExpertB(void* unused) override;
  HRESULT RenameItem(const wchar_t* item, const wchar_t* newName, int32_t mode) override;
  HRESULT ValidateItemChanges(const wchar_t* item, IvzSysPropertyBag* changes,
                              IvzSysEnumPropertyTag** tags, wchar_t** message) override;
  HRESULT ApplyItemChanges(const wchar_t* item, IvzSysPropertyBag* changes,
                           int32_t* value) override;
  // IvzSysExpertFirmware
  HRESULT PrepareFirmwareUpdate(const wchar_t* item, int32_t a, int32_t b, wchar_t** text) override;
  HRESULT StartFirmwareUpdate(int32_t a, int32_t b, int32_t c, int32_t d,
                              FirmwareImage* image) override;
  HRESULT ResetFirmwareUpdate() override;
  HRESULT StartFirmwareUpdateWithoutImage() override;
  HRESULT GetFirmwareUpdateStatus(int32_t unused, int32_t* state, int32_t* progress,
                                  wchar_t** text) override;
  // IvzSysExpertDiagnostic
  HRESULT ReservedDiagnosticA(void* unused) override;
  HRESULT RunSelfTest(const wchar_t* item, int32_t unused, wchar_t** report) override;
  HRESULT ReservedDiagnosticB(void* unused) override;

  // Starts the refresh thread once the object is completely built (createExpert calls it);
  // a failure is recorded in constructionStatus.
  void startRefresh();

  // The refresh thread's body.
  void run() override;

  // One refresh pass on the calling thread, as the refresh thread makes it; for measuring
  // tools that stopped the refresh thread first (Shutdown). False when the pass was dropped.
  bool runOnePass(std::vector<DeviceDescriptor>& room) {
    return refreshPass(room, renameCount_.load());
  }

  // Called by the last Release before destruction begins: stops and joins the refresh thread
  // and the firmware worker while the object is still whole (both run virtual bodies of it).
  void FinalRelease();

 protected:
  SystemApiExpert();
  ~SystemApiExpert() override;

 private:
  // Item bags (expert/ItemProperties.cpp): each made with room for everything it holds and
  // filled in one go, handed back with one reference; failures are thrown (the failure code,
  // std::bad_alloc, the string layer's exceptions).
  IvzSysPropertyBag* makeInterfaceBag();
  // The device column of the entry found under item (registryMutex held).
  IvzSysPropertyBag* makeDeviceBag(const RegistryEntry& entry, const wchar_t* item);
  // "can0" gets the interface bag, any other name the bag of its registry entry (none:
  // E_ITEM_NOT_FOUND); likely as for DeviceRegistry::findEntryByName.
  IvzSysPropertyBag* makeItemBag(const wchar_t* item, const RegistryEntry* likely = nullptr);
  // "can0" then every registry entry's wide name, in registry order; with entries, also the
  // entry each name was taken from (null for "can0").
  void listItemNames(ItemNameList& names, std::vector<const RegistryEntry*>* entries = nullptr);
  // Runs act(entry) with registryMutex held, for the entry named item; notFound when there is
  // none. The mutex stays held across whatever act does, library calls included.
  template <class Act>
  HRESULT withEntry(const wchar_t* item, HRESULT notFound, Act&& act,
                    const RegistryEntry* likely = nullptr) {
    std::lock_guard<hobl::tRecursiveMutex> hold(registryMutex_);
    RegistryEntry* entry = registry_.findEntryByName(item, likely);
    return entry == nullptr ? notFound : act(*entry);
  }
  // The entry's device type as the configuration section name.
  static std::string sectionOf(const RegistryEntry& entry) {
    return std::string(fieldText(entry.descriptor.deviceType));
  }
  // Reads the two values of a changed tag; a failed read ends the operation with its code.
  static uint32_t changedId(IvzSysPropertyBag* changes);
  static bool changedLed(IvzSysPropertyBag* changes);
  // The self test of one entry (registryMutex held); hands out the report.
  HRESULT runSelfTest(RegistryEntry& entry, wchar_t** report);
  // Stops and joins the refresh thread exactly once, whoever asks first.
  void stopRefresh();
  // One refresh pass; false when the thread must end.
  bool refreshPass(std::vector<DeviceDescriptor>& room, uint32_t renamesBefore);

  std::atomic<bool> running_{true};
  hobl::tThreadController refreshController_;
  hobl::tStatus constructionStatus_;
  // Raised with running_ cleared: ends the refresh thread's wait between polls at once.
  hobl::tStopSignal stopSignal_{constructionStatus_};
  FirmwareUpdater updater_;
  IniDocument* config_ = nullptr;
  // Device type settings shown in bags, read from config_ once per type (under registryMutex).
  TypeSettingsCache typeSettings_;
  DeviceRegistry registry_;
  hobl::tRecursiveMutex registryMutex_;
  // Serialises Shutdown and the destructor's stop, so the refresh thread is joined once.
  std::mutex stopLock_;
  // Counts successful renames (written under registryMutex). A poll that began before the
  // latest rename may carry the old name; the refresh loop drops such a pass.
  std::atomic<uint32_t> renameCount_{0};
};

}  // namespace zulcan
