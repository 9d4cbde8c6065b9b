// GUIDs and the identifiers of every host interface.
//
// _GUID has the published 16-byte layout; the host is built against the same values, so none
// of them may change. Equality compares all 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using GUID = _GUID;
using IID = _GUID;

static_assert(sizeof(_GUID) == 16, "a GUID is 16 bytes on every target");
static_assert(offsetof(_GUID, Data2) == 4 && offsetof(_GUID, Data3) == 6 &&
              offsetof(_GUID, Data4) == 8);

// Inline so that a host can compare identifiers with this header alone.
inline bool IsEqualGUID(const _GUID& a, const _GUID& b) noexcept {
  return std::memcmp(&a, &b, sizeof(_GUID)) == 0;
}
inline bool operator==(const _GUID& a, const _GUID& b) noexcept {
  return IsEqualGUID(a, b);
}

// True for {00000000-0000-0000-C000-000000000046} (word 2, bytes 8-11 read little-endian, is
// 0x000000C0) and for the variant whose word 2 reads 0x0000C000; both count as IUnknown.
bool IsIUnknownIID(const _GUID& iid) noexcept;

// Debug form "%8lx-%4lx-%4lx-%2lx%2lx%2lx%2lx%2lx%2lx%2lx%2lx": space padded, the last sixteen
// digits not split. For trace output only; registry form it is not.
std::string GuidDebugText(const _GUID& guid);

inline constexpr _GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr _GUID IID_IvzSysExpertInfo = {
    0xb259235b, 0x6978, 0x4402, {0x89, 0x10, 0xe1, 0x9e, 0x12, 0x95, 0xf3, 0x26}};
inline constexpr _GUID IID_IvzSysExpert = {
    0xcf3357ad, 0x3023, 0x4121, {0xa6, 0x0e, 0x2f, 0xf9, 0xb3, 0xa8, 0x7b, 0xee}};
inline constexpr _GUID IID_IvzSysExpert2 = {
    0x9c257614, 0x172d, 0x4d5d, {0x81, 0xbb, 0x3d, 0x4f, 0x72, 0xbd, 0x30, 0xa4}};
inline constexpr _GUID IID_IvzSysExpertFirmware = {
    0x56493845, 0x09cc, 0x471c, {0xba, 0x01, 0xda, 0x81, 0x52, 0xfb, 0x95, 0x7c}};
inline constexpr _GUID IID_IvzSysExpertDiagnostic = {
    0x8862bb0e, 0x7b94, 0x4e93, {0x82, 0xee, 0xb6, 0xcf, 0x15, 0x8a, 0x65, 0x18}};
inline constexpr _GUID IID_IvzSysPropertyBag = {
    0x3e2f201d, 0xcabe, 0x466f, {0x93, 0xae, 0x50, 0x22, 0x44, 0xc1, 0x8d, 0xde}};
inline constexpr _GUID IID_IvzSysPropertyBag2 = {
    0xe275e061, 0x297b, 0x4463, {0xa5, 0xf1, 0x5d, 0x2d, 0x9d, 0x8f, 0x38, 0x98}};
inline constexpr _GUID IID_IvzSysPropertyBag3 = {
    0xb122aab9, 0x2f03, 0x4e75, {0xa0, 0xd1, 0xa0, 0xf7, 0xc7, 0xdf, 0x28, 0x38}};
inline constexpr _GUID IID_IvzSysEnumPropertyTag = {
    0xb21429cd, 0x0ddd, 0x48fa, {0x9d, 0xdd, 0x33, 0xa1, 0xcf, 0xa7, 0x9c, 0xde}};
inline constexpr _GUID IID_IvzSysEnumStringList = {
    0xfb09815d, 0x7f02, 0x459f, {0x87, 0xb8, 0x78, 0x22, 0x7b, 0xe8, 0x41, 0x26}};
