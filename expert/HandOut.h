// Texts handed to the host. Every text the expert gives out through an out-pointer is made
// here: a counted wide buffer that the host owns and frees with FreeString.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "com/counted_string.h"
#include "com/result.h"
#include "txl/StringBase.h"

namespace zulcan {

// A copy of length characters of text in *out: S_OK, or E_OUTOFMEMORY with null in *out when
// the copy cannot be made (no memory, or a length the buffer form cannot hold). A null out is
// E_POINTER and nothing is made.
inline HRESULT handOut(const wchar_t* text, std::size_t length, wchar_t** out) noexcept {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = length < UINT32_MAX ? AllocString(text, static_cast<uint32_t>(length)) : nullptr;
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The same for a zero-terminated text.
inline HRESULT handOut(const wchar_t* text, wchar_t** out) noexcept {
  return handOut(text, text != nullptr ? std::wcslen(text) : SIZE_MAX, out);
}

inline HRESULT handOut(const qm::txl::WideString& text, wchar_t** out) noexcept {
  return handOut(text.c_str(), text.length(), out);
}

}  // namespace zulcan
