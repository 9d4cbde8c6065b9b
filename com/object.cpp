#include "com/object.h"

#include <cstdio>
#include <cstdlib>

#include "com/detail/pending_layers.h"

void QMComFatal(const char* what) noexcept {
  std::fprintf(stderr, "object model contract broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

int32_t CQMComMultiThreadModelNoCS::Increment(int32_t* count) noexcept {
  qm::com::detail::lockReferenceCounts();
  const int32_t now = *count;
  if (now == -1) {
    QMComFatal("AddRef on a broken object (count -1)");
  }
  *count = now + 1;
  qm::com::detail::unlockReferenceCounts();
  return now + 1;
}

int32_t CQMComMultiThreadModelNoCS::Decrement(int32_t* count) noexcept {
  qm::com::detail::lockReferenceCounts();
  const int32_t now = *count;
  if (now < 1) {
    QMComFatal("Release on an object that has no reference left");
  }
  *count = now - 1;
  qm::com::detail::unlockReferenceCounts();
  return now - 1;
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
  for (const QMComIntMapEntry* row = map; row->cast != nullptr || row->handler != nullptr;
       ++row) {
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
