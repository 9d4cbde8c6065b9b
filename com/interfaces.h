// The host interfaces: the binary contract between this library and the host framework.
//
// The host is compiled against the same declarations, so the order of the operations (their
// virtual-table slots), the argument types and the results are fixed. Rules that hold for
// every interface here:
//  - `this` is implicit; every operation answers an HRESULT (com/result.h) except AddRef and
//    Release, which answer the new reference count.
//  - Arguments that cross the boundary are 32-bit (int32_t/uint32_t), also where `long` would
//    be 64-bit on the build machine.
//  - Strings passed in are zero-terminated wide texts, copied when kept. Strings handed out are
//    counted wide buffers (com/counted_string.h) that the receiver frees with FreeString.
//  - Objects handed out carry one reference owned by the receiver.
//  - No interface has a virtual destructor: objects die through Release only.
// Implementations: CvzDynamicPropertyBag (com/property_bag.h), the enumerators
// (com/enumerators.h) and the expert object (expert/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "com/guid.h"
#include "com/result.h"

static_assert(sizeof(wchar_t) == 4, "strings cross the boundary as 4-byte characters");

// Calendar form of a timestamp; a field that was not computed holds -1.
struct PropertyDateTime {
  int32_t year;    // full year, e.g. 2026
  int32_t month;   // 1..12
  int32_t day;     // 1..31
  int32_t hour;    // 0..23
  int32_t minute;  // 0..59
  int32_t second;  // 0..60
};
static_assert(sizeof(PropertyDateTime) == 24);
static_assert(offsetof(PropertyDateTime, year) == 0 && offsetof(PropertyDateTime, second) == 20);

// Absolute time: seconds * 2^64 + fraction, in 2^-64 s units since 1904-01-01 00:00:00 UTC.
struct vzSysAttrTimestampUTC {
  uint64_t fraction;
  int64_t seconds;
};
static_assert(sizeof(vzSysAttrTimestampUTC) == 16);
static_assert(offsetof(vzSysAttrTimestampUTC, fraction) == 0);
static_assert(offsetof(vzSysAttrTimestampUTC, seconds) == 8);

// Times cross the boundary only in the two records above, in fixed-width fields: never as
// time_t, struct tm, struct timespec or struct timeval, whose layout depends on how the C
// library was configured (_TIME_BITS) and could differ between this library and the host.
static_assert(std::is_same_v<decltype(PropertyDateTime::year), int32_t> &&
              std::is_same_v<decltype(PropertyDateTime::month), int32_t> &&
              std::is_same_v<decltype(PropertyDateTime::day), int32_t> &&
              std::is_same_v<decltype(PropertyDateTime::hour), int32_t> &&
              std::is_same_v<decltype(PropertyDateTime::minute), int32_t> &&
              std::is_same_v<decltype(PropertyDateTime::second), int32_t>);
static_assert(std::is_same_v<decltype(vzSysAttrTimestampUTC::fraction), uint64_t> &&
              std::is_same_v<decltype(vzSysAttrTimestampUTC::seconds), int64_t>);

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const _GUID* iid, void** out) = 0;  // slot 0
  virtual uint32_t AddRef() = 0;                                     // slot 1
  virtual uint32_t Release() = 0;                                    // slot 2

 protected:
  ~IUnknown() = default;
};

class IvzSysPropertyBag;
class IvzSysEnumPropertyTag;
class IvzSysEnumStringList;

class IvzSysEnumPropertyTag : public IUnknown {
 public:
  // `fetched` may be null only when count is 1.
  virtual HRESULT Next(uint32_t count, uint32_t* tags, uint32_t* fetched) = 0;  // 3
  virtual HRESULT Skip(uint32_t count) = 0;                                     // 4
  virtual HRESULT Reset() = 0;                                                  // 5
  virtual HRESULT Clone(IvzSysEnumPropertyTag** out) = 0;                       // 6

 protected:
  ~IvzSysEnumPropertyTag() = default;
};

class IvzSysEnumStringList : public IUnknown {
 public:
  // Each name handed out is a new counted wide buffer owned by the caller.
  virtual HRESULT Next(uint32_t count, wchar_t** names, uint32_t* fetched) = 0;  // 3
  virtual HRESULT Skip(uint32_t count) = 0;                                      // 4
  virtual HRESULT Reset() = 0;                                                   // 5
  virtual HRESULT Clone(IvzSysEnumStringList** out) = 0;                         // 6

 protected:
  ~IvzSysEnumStringList() = default;
};

class IvzSysPropertyBag : public IUnknown {
 public:
  virtual HRESULT EnumPropertyTags(IvzSysEnumPropertyTag** out) = 0;                     // 3
  virtual HRESULT HasProperty(uint32_t tag) = 0;                                         // 4
  virtual HRESULT GetPropertyType(uint32_t tag, int32_t* type) = 0;                      // 5
  virtual HRESULT RemoveProperty(uint32_t tag) = 0;                                      // 6
  virtual HRESULT RemoveAllProperties() = 0;                                             // 7
  virtual HRESULT SetPropertyBool(uint32_t tag, int32_t value) = 0;                      // 8
  virtual HRESULT SetPropertyLong(uint32_t tag, int32_t value) = 0;                      // 9
  virtual HRESULT SetPropertyULong(uint32_t tag, uint32_t value) = 0;                    // 10
  virtual HRESULT SetPropertyDouble(uint32_t tag, double value) = 0;                     // 11
  virtual HRESULT SetPropertyGuid(uint32_t tag, _GUID value) = 0;                        // 12
  virtual HRESULT SetPropertyString(uint32_t tag, const wchar_t* value) = 0;             // 13
  virtual HRESULT SetPropertyDateTime(uint32_t tag, const PropertyDateTime* value) = 0;  // 14
  virtual HRESULT GetPropertyBool(uint32_t tag, int32_t* value) = 0;                     // 15
  virtual HRESULT GetPropertyLong(uint32_t tag, int32_t* value) = 0;                     // 16
  virtual HRESULT GetPropertyULong(uint32_t tag, uint32_t* value) = 0;                   // 17
  virtual HRESULT GetPropertyDouble(uint32_t tag, double* value) = 0;                    // 18
  virtual HRESULT GetPropertyGuid(uint32_t tag, _GUID* value) = 0;                       // 19
  virtual HRESULT GetPropertyString(uint32_t tag, wchar_t** value) = 0;                  // 20
  virtual HRESULT GetPropertyDateTime(uint32_t tag, PropertyDateTime* value) = 0;        // 21
  virtual HRESULT CloneBag(IvzSysPropertyBag** out) = 0;                                 // 22

 protected:
  ~IvzSysPropertyBag() = default;
};

class IvzSysPropertyBag2 : public IvzSysPropertyBag {
 public:
  virtual HRESULT ClearChangedTags() = 0;                                                // 23
  virtual HRESULT EnumChangedTags(IvzSysEnumPropertyTag** out) = 0;                      // 24
  virtual HRESULT GetPropertyTimestamp(uint32_t tag, vzSysAttrTimestampUTC* value) = 0;  // 25
  virtual HRESULT SetPropertyTimestamp(uint32_t tag, const vzSysAttrTimestampUTC* value) = 0;

 protected:
  ~IvzSysPropertyBag2() = default;
};

class IvzSysPropertyBag3 : public IvzSysPropertyBag2 {
 public:
  virtual HRESULT LockBag() = 0;    // 27
  virtual HRESULT UnlockBag() = 0;  // 28

 protected:
  ~IvzSysPropertyBag3() = default;
};

// Passed in by the host to EnumerateItemProperties. Slots 3 and 4 belong to the host and are
// never called by this library.
class ItemPropertyCollector : public IUnknown {
 public:
  virtual HRESULT HostReservedA() = 0;                      // 3
  virtual HRESULT HostReservedB() = 0;                      // 4
  virtual HRESULT CollectItem(IvzSysPropertyBag* bag) = 0;  // 5; adds its own reference if kept

 protected:
  ~ItemPropertyCollector() = default;
};

// Passed in by the host to StartFirmwareUpdate; the bytes stay readable until it is released.
class FirmwareImage : public IUnknown {
 public:
  virtual HRESULT GetSize(uint32_t* size) = 0;         // 3
  virtual HRESULT GetData(const uint8_t** bytes) = 0;  // 4

 protected:
  ~FirmwareImage() = default;
};

class IvzSysExpertInfo : public IUnknown {
 public:
  virtual HRESULT GetExpertId(_GUID* id) = 0;                // 3
  virtual HRESULT GetExpertDisplayName(wchar_t** name) = 0;  // 4
  virtual HRESULT GetExpertVersion(wchar_t** version) = 0;   // 5
  virtual HRESULT GetExpertName(wchar_t** name) = 0;         // 6

 protected:
  ~IvzSysExpertInfo() = default;
};

class IvzSysExpert : public IvzSysExpertInfo {
 public:
  virtual HRESULT GetInitStatus(void* unused) = 0;                                      // 7
  virtual HRESULT Shutdown() = 0;                                                       // 8
  virtual HRESULT EnumerateItemProperties(ItemPropertyCollector* collector) = 0;        // 9
  virtual HRESULT EnumItemNames(IvzSysEnumStringList** out) = 0;                        // 10
  virtual HRESULT GetItemProperties(const wchar_t* item, IvzSysPropertyBag** out) = 0;  // 11
  virtual HRESULT ReservedExpertA(void* unused) = 0;                                    // 12

 protected:
  ~IvzSysExpert() = default;
};

class IvzSysExpert2 : public IvzSysExpert {
 public:
  virtual HRESULT ReservedExpertB(void* unused) = 0;  // 13
  virtual HRESULT RenameItem(const wchar_t* item, const wchar_t* newName, int32_t mode) = 0;
  virtual HRESULT ValidateItemChanges(const wchar_t* item, IvzSysPropertyBag* changes,
                                      IvzSysEnumPropertyTag** tags, wchar_t** message) = 0;  // 15
  virtual HRESULT ApplyItemChanges(const wchar_t* item, IvzSysPropertyBag* changes,
                                   int32_t* value) = 0;  // 16

 protected:
  ~IvzSysExpert2() = default;
};

class IvzSysExpertFirmware : public IUnknown {
 public:
  virtual HRESULT PrepareFirmwareUpdate(const wchar_t* item, int32_t a, int32_t b,
                                        wchar_t** text) = 0;  // 3
  virtual HRESULT StartFirmwareUpdate(int32_t a, int32_t b, int32_t c, int32_t d,
                                      FirmwareImage* image) = 0;  // 4
  virtual HRESULT ResetFirmwareUpdate() = 0;                      // 5
  virtual HRESULT StartFirmwareUpdateWithoutImage() = 0;          // 6
  virtual HRESULT GetFirmwareUpdateStatus(int32_t unused, int32_t* state, int32_t* progress,
                                          wchar_t** text) = 0;  // 7

 protected:
  ~IvzSysExpertFirmware() = default;
};

class IvzSysExpertDiagnostic : public IUnknown {
 public:
  virtual HRESULT ReservedDiagnosticA(void* unused) = 0;                                   // 3
  virtual HRESULT RunSelfTest(const wchar_t* item, int32_t unused, wchar_t** report) = 0;  // 4
  virtual HRESULT ReservedDiagnosticB(void* unused) = 0;                                   // 5

 protected:
  ~IvzSysExpertDiagnostic() = default;
};
