// Result codes of the host interfaces.
//
// Every interface operation answers a signed 32-bit result: 0 and 1 succeed, negative values
// fail. The facility-4 codes (0x8004xxxx) belong to this interface family. Inside the object
// model a failure may also travel as a thrown HRESULT; the interface boundary turns every
// exception back into one of these codes (see com/object.h).
#pragma once

#include <cstdint>

using HRESULT = int32_t;

namespace qm::com::detail {
constexpr HRESULT code(uint32_t bits) {
  return static_cast<HRESULT>(bits);
}
}  // namespace qm::com::detail

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = qm::com::detail::code(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = qm::com::detail::code(0x80004002u);
inline constexpr HRESULT E_POINTER = qm::com::detail::code(0x80004003u);
inline constexpr HRESULT E_FAIL = qm::com::detail::code(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = qm::com::detail::code(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = qm::com::detail::code(0x80070057u);
inline constexpr HRESULT E_PROPERTY_TYPE_MISMATCH = qm::com::detail::code(0x80040370u);
inline constexpr HRESULT E_PROPERTY_NOT_FOUND = qm::com::detail::code(0x80040371u);
inline constexpr HRESULT E_ITEM_NOT_FOUND = qm::com::detail::code(0x80040375u);
inline constexpr HRESULT E_NAME_IN_USE = qm::com::detail::code(0x8004037Bu);
inline constexpr HRESULT E_TARGET_NOT_FOUND = qm::com::detail::code(0x80040383u);
inline constexpr HRESULT E_UPDATE_BUSY = qm::com::detail::code(0x80040385u);

inline constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}
