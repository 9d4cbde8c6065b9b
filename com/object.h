// Reference-counted objects handed to the host, their interface maps and QueryInterface.
//
// An implementation class T derives from its interfaces and from
// CQMComObjectRootEx<CQMComMultiThreadModelNoCS> (which holds only the count) and declares its
// interface map as `static const QMComIntMapEntry* _GetEntries()`. CQMComObject<T> supplies
// QueryInterface, AddRef and Release for every interface of T, a virtual destructor and the
// creation routines. The map's first row is the object's IUnknown identity. For example:
//
//   static const QMComIntMapEntry* _GetEntries() {
//     static constexpr QMComIntMapEntry kMap[] = {
//         QMComEntry<SystemApiExpert, IvzSysExpertInfo>(&IID_IvzSysExpertInfo),
//         QMComEntry<SystemApiExpert, IvzSysExpertFirmware>(&IID_IvzSysExpertFirmware),
//         QMComMapEnd()};
//     return kMap;
//   }
//
// Objects are made with CQMComObject<T>::CreateAndAddRef() (count 1, throws the failure code)
// or CreateInstance (count 0, answers a code).
//
// Counting: every count change happens under the one process-wide reference-count lock, a
// leaf lock held for the read-modify-write only. Broken contracts (AddRef on a count of -1,
// Release below 1, a null object or out-pointer to QueryInterface, a malformed map, a null
// out-pointer to CreateInstance) stop the process; they never return a code.
//
// Errors: inside the object model a failure travels as a thrown HRESULT (ThrowResult) or as
// std::bad_alloc. Every interface operation that can meet an exception runs its body through
// GuardedCall, which turns every exception into a code, so nothing ever unwinds into the host.
#pragma once

#include <cstdint>
#include <new>

#include "com/guid.h"
#include "com/interfaces.h"
#include "com/result.h"

// Stops the process after writing `what` to standard error.
[[noreturn]] void QMComFatal(const char* what) noexcept;

// Raises a failure code as the object model's internal exception.
[[noreturn]] inline void ThrowResult(HRESULT hr) {
  throw hr;
}

// Runs body() and turns whatever it throws into a result code: a thrown HRESULT as it stands,
// std::bad_alloc as E_OUTOFMEMORY, anything else (string-layer exceptions included) as E_FAIL.
template <class Body>
HRESULT GuardedCall(Body&& body) noexcept {
  try {
    return body();
  } catch (HRESULT hr) {
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Threading model: the count is changed under the process-wide lock; the object has no lock.
class CQMComMultiThreadModelNoCS {
 public:
  // Both read, check and write the count under the reference-count lock and return the value
  // computed there. Increment on -1 and Decrement below 1 are fatal.
  static int32_t Increment(int32_t* count) noexcept;
  static int32_t Decrement(int32_t* count) noexcept;
};

class CQMComObjectRootBase {
 public:
  CQMComObjectRootBase() = default;
  CQMComObjectRootBase(const CQMComObjectRootBase&) = delete;
  CQMComObjectRootBase& operator=(const CQMComObjectRootBase&) = delete;

  int32_t m_dwRef = 0;
};

template <class ThreadModel>
class CQMComObjectRootEx : public CQMComObjectRootBase {
 public:
  int32_t InternalAddRef() noexcept { return ThreadModel::Increment(&m_dwRef); }
  int32_t InternalRelease() noexcept { return ThreadModel::Decrement(&m_dwRef); }
};

// One row of an interface map. A simple row has `cast`, giving the interface sub-object of the
// object; a handler row has `handler`, whose result decides the row; the end row has neither.
// A row without `iid` (blind row) matches every request.
using QMComInterfaceCast = IUnknown* (*)(void* object) noexcept;
using QMComMapHandler = HRESULT (*)(void* object, const _GUID* iid, void** out);
struct QMComIntMapEntry {
  const _GUID* iid;
  QMComInterfaceCast cast;
  QMComMapHandler handler;
};

namespace qm::com::detail {
template <class T, class Itf>
IUnknown* castToInterface(void* object) noexcept {
  return static_cast<Itf*>(static_cast<T*>(object));
}
}  // namespace qm::com::detail

// Simple row answering `iid` with T's `Itf` sub-object.
template <class T, class Itf>
constexpr QMComIntMapEntry QMComEntry(const _GUID* iid) {
  return {iid, &qm::com::detail::castToInterface<T, Itf>, nullptr};
}
constexpr QMComIntMapEntry QMComMapEnd() {
  return {nullptr, nullptr, nullptr};
}

// The shared QueryInterface walk. `object` is the T sub-object of the complete object. Stores
// null in *out first; IUnknown (either form) is answered by the first row; then rows are tried
// in order. A match AddRefs through the interface it hands out. E_NOINTERFACE when none
// answers, E_POINTER for a null iid.
HRESULT InternalQueryInterface(void* object, const QMComIntMapEntry* map, const _GUID* iid,
                               void** out) noexcept;

template <class T>
class CQMComObject final : public T {
 public:
  CQMComObject() = default;

  // Sets the count to 1 first, so references taken and dropped by T's destructor cannot bring
  // it to 0 a second time.
  virtual ~CQMComObject() { this->m_dwRef = 1; }

  HRESULT QueryInterface(const _GUID* iid, void** out) override {
    return InternalQueryInterface(static_cast<T*>(this), T::_GetEntries(), iid, out);
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(this->InternalAddRef()); }
  uint32_t Release() override {
    const int32_t count = this->InternalRelease();
    if (count == 0) {
      // An object that runs threads on itself stops them here, while it is still whole:
      // destruction rewrites the virtual table pointers those threads call through.
      if constexpr (requires(T & object) { object.FinalRelease(); }) {
        this->FinalRelease();
      }
      delete this;
    }
    return static_cast<uint32_t>(count);
  }

  // New object with count 0 in *out, S_OK; E_OUTOFMEMORY (or the code T's constructor threw,
  // E_FAIL for other exceptions) with null in *out. A null out is fatal.
  static HRESULT CreateInstance(CQMComObject<T>** out) noexcept {
    if (out == nullptr) {
      QMComFatal("CreateInstance: null out-pointer");
    }
    *out = nullptr;
    CQMComObject<T>* object = nullptr;
    const HRESULT hr = GuardedCall([&] {
      object = new CQMComObject<T>();
      return S_OK;
    });
    if (FAILED(hr)) {
      return hr;
    }
    if (object->m_dwRef != 0) {
      QMComFatal("CreateInstance: count not 0 after construction");
    }
    *out = object;
    return S_OK;
  }

  // CreateInstance plus the first AddRef: the object comes back with count 1, owned by the
  // caller. Throws the failure code as an HRESULT.
  static CQMComObject<T>* CreateAndAddRef() {
    CQMComObject<T>* object = nullptr;
    const HRESULT hr = CreateInstance(&object);
    if (FAILED(hr)) {
      ThrowResult(hr);
    }
    object->AddRef();
    return object;
  }
};
