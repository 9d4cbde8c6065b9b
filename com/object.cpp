#include "com/object.h"

#include <cstdio>
#include <cstdlib>

#include "hobl/quarks/synchronization.h"
#include "hobl/quarks/trace.h"

void QMComFatal(const char* what) noexcept {
  std::fprintf(stderr, "object model contract broken: %s\n", what);
  std::fflush(stderr);
  nDAZIRIRIZ_1_0::nQMHOBL000::halt();
}

// The checks look only at the value computed under the reference-count lock, never at the
// count itself, which another thread may be changing: a count of -1 before AddRef shows as 0
// after it, a count below 1 before Release shows as a negative one after it.
int32_t CQMComMultiThreadModelNoCS::Increment(int32_t* count) noexcept {
  const int32_t now = nDAZIRIRIZ_1_0::nQMHOBL000::referenceCountIncrement(*count);
  if (now == 0) {
    QMComFatal("AddRef on a broken object (count -1)");
  }
  return now;
}

int32_t CQMComMultiThreadModelNoCS::Decrement(int32_t* count) noexcept {
  const int32_t now = nDAZIRIRIZ_1_0::nQMHOBL000::referenceCountDecrement(*count);
  if (now < 0) {
    QMComFatal("Release on an object that has no reference left");
  }
  return now;
}

HRESULT InternalQueryInterface(void* object, const QMComIntMapEntry* map, const _GUID* iid,
                               void** out) noexcept {
  if (object == nullptr) {
    QMComFatal("QueryInterface on a null object");
  }
  if (map == nullptr || map[0].cast == nullptr) {
    QMComFatal("interface map does not start with a simple row");
  }
  if (out == nullptr) {
    QMComFatal("QueryInterface with a null out-pointer");
  }
  *out = nullptr;
  if (iid == nullptr) {
    return E_POINTER;
  }
  if (IsIUnknownIID(*iid)) {
    IUnknown* identity = map[0].cast(object);
    identity->AddRef();
    *out = identity;
    return S_OK;
  }
  for (const QMComIntMapEntry* row = map; row->cast != nullptr || row->handler != nullptr; ++row) {
    if (row->iid != nullptr && !IsEqualGUID(*row->iid, *iid)) {
      continue;
    }
    if (row->cast != nullptr) {
      if (row->iid == nullptr) {
        QMComFatal("interface map has a simple row without an interface id");
      }
      IUnknown* itf = row->cast(object);
      itf->AddRef();
      *out = itf;
      return S_OK;
    }
    const HRESULT hr = row->handler(object, iid, out);
    if (hr == S_OK) {
      return S_OK;
    }
    if (row->iid != nullptr && FAILED(hr)) {
      return hr;
    }
  }
  return E_NOINTERFACE;
}
