/*
 * Keeps one counted wide buffer per object: copies go through AllocString, so the stored count
 * rather than a terminator search decides how much is copied, and the old buffer is freed with
 * FreeString only after its replacement exists.
 */
#include "com/bstr.h"

#include <cwchar>
#include <utility>

#include "com/counted_string.h"

CqmBStr::CqmBStr(wchar_t* text, bool attach) noexcept
    : text_(attach || text == nullptr ? text : AllocString(text)) {}

CqmBStr::CqmBStr(const wchar_t* text) noexcept : text_(AllocString(text)) {}

CqmBStr::CqmBStr(const CqmBStr& other) noexcept
    : text_(other.text_ == nullptr ? nullptr : AllocString(other.text_, other.Length())) {}

CqmBStr& CqmBStr::operator=(const CqmBStr& other) noexcept {
  if (this != &other) {
    // Copying by the stored length keeps any characters after an embedded zero; a failed copy
    // leaves null.
    wchar_t* copy = other.text_ == nullptr ? nullptr : AllocString(other.text_, other.Length());
    FreeString(std::exchange(text_, copy));
  }
  return *this;
}

CqmBStr& CqmBStr::operator=(CqmBStr&& other) noexcept {
  if (this != &other) {
    // Detach empties other, so other no longer frees the buffer taken here.
    FreeString(std::exchange(text_, other.Detach()));
  }
  return *this;
}

CqmBStr& CqmBStr::operator=(const qm::txl::WideString& text) noexcept {
  // A StringBase never holds more than 0x3FFFFFFF characters, so the count fits.
  FreeString(std::exchange(text_, AllocString(text.c_str(), static_cast<uint32_t>(text.length()))));
  return *this;
}

CqmBStr& CqmBStr::operator=(const char* text) {
  if (text == nullptr) {
    Empty();
    return *this;
  }
  // The temporary wide string is built before anything is freed, so a conversion that throws
  // leaves the old text in place.
  return *this = qm::txl::WideString(text);
}

CqmBStr::~CqmBStr() {
  FreeString(text_);
}

bool CqmBStr::CopyFrom(const wchar_t* text) noexcept {
  wchar_t* copy = nullptr;
  if (text != nullptr) {
    copy = AllocString(text);
    if (copy == nullptr) {
      return false;
    }
  }
  FreeString(std::exchange(text_, copy));
  return true;
}

void CqmBStr::Empty() noexcept {
  FreeString(std::exchange(text_, nullptr));
}

wchar_t* CqmBStr::Detach() noexcept {
  return std::exchange(text_, nullptr);
}

wchar_t** CqmBStr::AddressForOutput() noexcept {
  Empty();
  return &text_;
}

uint32_t CqmBStr::Length() const noexcept {
  return StringLength(text_);
}

bool operator==(const CqmBStr& a, const CqmBStr& b) noexcept {
  // A null buffer equals only another null one, so an empty buffer and null differ; wcscmp stops
  // at the first zero.
  if (a.text_ == nullptr || b.text_ == nullptr) {
    return a.text_ == b.text_;
  }
  return std::wcscmp(a.text_, b.text_) == 0;
}
