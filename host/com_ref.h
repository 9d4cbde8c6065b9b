// Small helpers for holding the plug-in's objects and strings on the host side.
//
// The host sees only the published interface declarations (com/interfaces.h): objects come with
// one reference that the receiver owns, strings as counted wide buffers whose block starts four
// bytes before the first character. Ref<T> releases its object once; takeString copies and
// frees a counted buffer.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "com/interfaces.h"

namespace zulcan::host {

template <class T>
class Ref {
 public:
  Ref() = default;
  // Adopts the one reference the caller holds.
  explicit Ref(T* object) noexcept : p_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~Ref() { reset(); }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) {
      p->Release();
    }
  }
  // For out-parameters: releases what is held and hands out the slot.
  T** out() noexcept {
    reset();
    return &p_;
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Another interface of the same object; empty when the object does not answer it.
  template <class U>
  Ref<U> query(const _GUID& iid) const;

 private:
  T* p_ = nullptr;
};

// Another interface of `object` with a reference of its own; empty when it does not answer.
template <class U, class T>
Ref<U> queryInterface(T* object, const _GUID& iid) {
  Ref<U> result;
  if (object != nullptr &&
      object->QueryInterface(&iid, reinterpret_cast<void**>(result.out())) != S_OK) {
    result.reset();
  }
  return result;
}

template <class T>
template <class U>
Ref<U> Ref<T>::query(const _GUID& iid) const {
  return queryInterface<U>(p_, iid);
}

// Copies a counted wide buffer handed out by the plug-in and frees it; nullopt for null.
inline std::optional<std::wstring> takeString(wchar_t* text) {
  if (text == nullptr) {
    return std::nullopt;
  }
  std::optional<std::wstring> copy;
  try {
    copy.emplace(text);
  } catch (...) {
    std::free(reinterpret_cast<char*>(text) - 4);
    throw;
  }
  std::free(reinterpret_cast<char*>(text) - 4);
  return copy;
}

}  // namespace zulcan::host
