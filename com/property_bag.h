// CvzDynamicPropertyBag: a thread-safe map from 32-bit tags to typed values (property_value.h)
// that also remembers which tags were written since the last ClearChangedTags.
//
// Reached through IvzSysPropertyBag, IvzSysPropertyBag2 and IvzSysPropertyBag3 (one chain, one
// virtual table). Made by CQMComObject<CvzDynamicPropertyBag>::CreateAndAddRef (count 1,
// empty). The values live in place (CvzPropertyValues), the lock in the object: a bag is one
// heap block when made with room for what it will hold (CreateWithRoom), and never more than
// two (the object and the one block of values and texts).
//
// Locking: every operation holds the bag's recursive critical section (CvzBagLock) for its
// whole duration; LockBag/UnlockBag extend the hold of one thread across several calls. Callers
// that also hold the expert's registry mutex take it first. The reference count is not under this
// lock but under the process-wide count lock.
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

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "com/interfaces.h"
#include "com/object.h"
#include "com/property_value.h"

// A bag's recursive critical section: a recursive mutex held in the bag itself (no block of its
// own), with priority inheritance on a real-time kernel like every Toolyard::CqmCS, and without
// it where the kernel refuses it. Each lock needs one unlock by the same thread.
class CvzBagLock {
 public:
  CvzBagLock() noexcept;
  ~CvzBagLock();
  CvzBagLock(const CvzBagLock&) = delete;
  CvzBagLock& operator=(const CvzBagLock&) = delete;

  // False when the mutex could not be made; it must then not be used.
  bool isValid() const noexcept { return valid_; }
  // False when the lock could not be taken (its nesting would overflow).
  bool lock() noexcept { return pthread_mutex_lock(&mutex_) == 0; }
  void unlock() noexcept { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
  bool valid_ = false;
};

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

  // A new bag (count 1, empty) whose first `values` values and `textChars` characters of text
  // fit in the bag object's own heap block, so that filling that much takes no other block:
  // for bags whose size is known before they are filled (the expert's item bags, copies).
  // Throws std::bad_alloc, or the failure code as an HRESULT.
  static CQMComObject<CvzDynamicPropertyBag>* CreateWithRoom(std::size_t values,
                                                             std::size_t textChars);

  // Room behind the object (CreateWithRoom); every bag is freed as one block.
  struct Room {
    std::size_t bytes;
  };
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void* operator new(std::size_t size, Room room);
  static void operator delete(void* block) noexcept { ::operator delete(block); }
  static void operator delete(void* block, Room) noexcept { ::operator delete(block); }

  // Fills a bag in one go, under one hold of its lock: room for `values` values and
  // `textChars` characters of text is made first, then each set stores one value exactly as
  // the setter of its kind does (the same kind rules, the tag marked changed), so the bag
  // reads as one filled through the setters. Values set in ascending tag order are appended
  // without a search. The first set that fails throws its failure (std::bad_alloc, or
  // E_PROPERTY_TYPE_MISMATCH as an HRESULT); what was set before it stays. Take the registry
  // mutex, if at all, before making one.
  class BulkFill {
   public:
    // Throws std::bad_alloc (the bag unchanged) when the room cannot be made.
    BulkFill(CvzDynamicPropertyBag& bag, std::size_t values, std::size_t textChars);
    ~BulkFill();
    BulkFill(const BulkFill&) = delete;
    BulkFill& operator=(const BulkFill&) = delete;

    void setBool(uint32_t tag, bool value) { check(values_.write(tag, value)); }
    void setLong(uint32_t tag, int32_t value) { check(values_.write(tag, value)); }
    void setULong(uint32_t tag, uint32_t value) { check(values_.write(tag, value)); }
    // length characters of text (which need no terminator); a null text is stored as null.
    void setString(uint32_t tag, const wchar_t* text, std::size_t length);
    // A text of length characters that copy(room) writes straight into the bag's own room
    // (noexcept; exactly length characters; not called for an empty text).
    template <class Copy>
    void setStringWith(uint32_t tag, std::size_t length, Copy&& copy) {
      check(values_.writeText(tag, length, false, std::forward<Copy>(copy)));
    }

   private:
    static void check(HRESULT hr);
    CvzDynamicPropertyBag& bag_;
    CvzPropertyValues& values_;
  };

 protected:
  // Throws std::bad_alloc when the critical section could not be made.
  CvzDynamicPropertyBag();
  // Levels still held through LockBag by the destroying thread are released first, so the
  // lock is never destroyed while held and destruction never waits on itself.
  virtual ~CvzDynamicPropertyBag();

 private:
  // The setters of the plain kinds.
  template <class T>
  HRESULT setPlain(uint32_t tag, const T& value);
  // The value under tag when it is of the kind; else null, with hr telling why.
  const CvzPropertyValue* find(uint32_t tag, PropertyType kind, HRESULT& hr) const;
  // The getters of the plain kinds: copies the value out when the tag holds a T.
  template <class T>
  HRESULT getPlain(uint32_t tag, T* value);
  // Hands out an enumerator over the tags of every value, or of the changed ones only.
  HRESULT enumerate(bool changedOnly, IvzSysEnumPropertyTag** out);

  CvzBagLock lock_;
  CvzPropertyValues values_;
  int32_t lockDepth_ = 0;
};
