// CvzDynamicPropertyBag: a thread-safe map from 32-bit tags to typed values (property_value.h)
// that also remembers which tags were written since the last ClearChangedTags.
//
// Reached through IvzSysPropertyBag, IvzSysPropertyBag2 and IvzSysPropertyBag3 (one chain, one
// virtual table). Made by CQMComObject<CvzDynamicPropertyBag>::CreateAndAddRef (count 1,
// empty).
//
// Locking: every operation holds the bag's recursive critical section for its whole duration;
// LockBag/UnlockBag extend the hold of one thread across several calls. Callers that also
// hold the expert's registry mutex take it first. The reference count is not under this lock
// but under the process-wide count lock.
//
// Results: S_OK; S_FALSE for an absent tag (HasProperty), an empty bag (EnumPropertyTags) or
// no changed tags; E_PROPERTY_NOT_FOUND, E_PROPERTY_TYPE_MISMATCH; E_POINTER for every null
// out-pointer and for a null timestamp to SetPropertyTimestamp; E_OUTOFMEMORY with nothing
// stored and nothing handed out; E_FAIL for an UnlockBag without a matching LockBag and for
// unexpected exceptions. No exception ever leaves an operation.
//
// Out-parameters on failure: EnumPropertyTags, EnumChangedTags, CloneBag and
// GetPropertyString write null before any work, so no failure leaves the caller's old value;
// GetPropertyBool writes 0, GetPropertyDateTime six -1 fields; the other getters leave theirs
// untouched.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "com/interfaces.h"
#include "com/object.h"
#include "com/property_value.h"
#include "hobl/quarks/synchronization.h"

class CvzDynamicPropertyBag : public IvzSysPropertyBag3,
                              public virtual CQMComObjectRootEx<CQMComMultiThreadModelNoCS> {
 public:
  static const QMComIntMapEntry* _GetEntries() {
    static constexpr QMComIntMapEntry kMap[] = {
        QMComEntry<CvzDynamicPropertyBag, IvzSysPropertyBag>(&IID_IvzSysPropertyBag),
        QMComEntry<CvzDynamicPropertyBag, IvzSysPropertyBag2>(&IID_IvzSysPropertyBag2),
        QMComEntry<CvzDynamicPropertyBag, IvzSysPropertyBag3>(&IID_IvzSysPropertyBag3),
        QMComMapEnd()};
    return kMap;
  }

  // IvzSysPropertyBag
  HRESULT EnumPropertyTags(IvzSysEnumPropertyTag** out) override;
  HRESULT HasProperty(uint32_t tag) override;
  HRESULT GetPropertyType(uint32_t tag, int32_t* type) override;
  HRESULT RemoveProperty(uint32_t tag) override;
  HRESULT RemoveAllProperties() override;
  HRESULT SetPropertyBool(uint32_t tag, int32_t value) override;
  HRESULT SetPropertyLong(uint32_t tag, int32_t value) override;
  HRESULT SetPropertyULong(uint32_t tag, uint32_t value) override;
  HRESULT SetPropertyDouble(uint32_t tag, double value) override;
  HRESULT SetPropertyGuid(uint32_t tag, _GUID value) override;
  HRESULT SetPropertyString(uint32_t tag, const wchar_t* value) override;
  HRESULT SetPropertyDateTime(uint32_t tag, const PropertyDateTime* value) override;  // E_NOTIMPL
  HRESULT GetPropertyBool(uint32_t tag, int32_t* value) override;
  HRESULT GetPropertyLong(uint32_t tag, int32_t* value) override;
  HRESULT GetPropertyULong(uint32_t tag, uint32_t* value) override;
  HRESULT GetPropertyDouble(uint32_t tag, double* value) override;
  HRESULT GetPropertyGuid(uint32_t tag, _GUID* value) override;
  HRESULT GetPropertyString(uint32_t tag, wchar_t** value) override;
  HRESULT GetPropertyDateTime(uint32_t tag, PropertyDateTime* value) override;
  HRESULT CloneBag(IvzSysPropertyBag** out) override;
  // IvzSysPropertyBag2
  HRESULT ClearChangedTags() override;
  HRESULT EnumChangedTags(IvzSysEnumPropertyTag** out) override;
  HRESULT GetPropertyTimestamp(uint32_t tag, vzSysAttrTimestampUTC* value) override;
  HRESULT SetPropertyTimestamp(uint32_t tag, const vzSysAttrTimestampUTC* value) override;
  // IvzSysPropertyBag3
  HRESULT LockBag() override;
  HRESULT UnlockBag() override;

 protected:
  // Throws std::bad_alloc when the critical section could not be made.
  CvzDynamicPropertyBag();
  // Levels still held through LockBag by the destroying thread are released first, so the
  // lock is never destroyed while held and destruction never waits on itself.
  virtual ~CvzDynamicPropertyBag();

 private:
  using Values = std::map<uint32_t, std::unique_ptr<CvzPropertyValue>>;

  template <class T, class Prepare>
  HRESULT write(uint32_t tag, Prepare&& prepare);
  template <class T>
  const CvzTemplatePropertyValue<T>* find(uint32_t tag, HRESULT& hr) const;
  // The getters of the plain kinds: copies the value out when the tag holds a T.
  template <class T>
  HRESULT getPlain(uint32_t tag, T* value);
  HRESULT enumerate(const std::set<uint32_t>& tags, IvzSysEnumPropertyTag** out);
  HRESULT copyInto(CvzDynamicPropertyBag& target);

  Toolyard::CqmCS lock_;
  Values values_;
  std::set<uint32_t> changedTags_;
  int32_t lockDepth_ = 0;
};
