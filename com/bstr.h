// CqmBStr: owner of zero or one counted wide buffer (com/counted_string.h).
//
// Copies and assignments duplicate the text; a copy that cannot be made (no memory, or a
// length the buffer form cannot hold) leaves null, as AllocString does: callers that must
// tell the difference compare the result with the source (see CopyFrom). Detach hands the
// buffer to the caller, who then frees it with FreeString.
#pragma once

#include <cstdint>

#include "txl/StringBase.h"

class CqmBStr {
 public:
  CqmBStr() noexcept = default;
  // attach (or a null text): take the pointer itself; otherwise copy the text.
  CqmBStr(wchar_t* text, bool attach) noexcept;
  explicit CqmBStr(const wchar_t* text) noexcept;
  CqmBStr(const CqmBStr& other) noexcept;
  CqmBStr(CqmBStr&& other) noexcept : text_(other.Detach()) {}
  CqmBStr& operator=(const CqmBStr& other) noexcept;
  CqmBStr& operator=(CqmBStr&& other) noexcept;
  CqmBStr& operator=(const qm::txl::WideString& text) noexcept;
  // Narrow text in the process locale's encoding; null leaves it null. May throw the string
  // layer's exceptions (std::bad_alloc, exception::InvalidLocale) before anything is freed.
  CqmBStr& operator=(const char* text);
  ~CqmBStr();

  // Replaces the text with a copy of `text`; false (and no change) when the copy could not
  // be made. Null copies as null.
  bool CopyFrom(const wchar_t* text) noexcept;

  void Empty() noexcept;
  wchar_t* Detach() noexcept;
  wchar_t** AddressForOutput() noexcept;  // frees the current text first
  const wchar_t* Get() const noexcept { return text_; }
  uint32_t Length() const noexcept;

  friend bool operator==(const CqmBStr& a, const CqmBStr& b) noexcept;

 private:
  wchar_t* text_ = nullptr;
};
