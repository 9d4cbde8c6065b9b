// Typed property values: one small heap object per tag in a property bag.
//
// The bag owns its values and destroys them through the virtual destructor; nothing outside
// the bag holds a pointer to one. A value's kind is fixed by its class when it is created and
// never converts into another kind. Values are 32-bit at the boundary on every target.
#pragma once

#include <cstdint>

#include "com/bstr.h"
#include "com/guid.h"
#include "com/interfaces.h"

// The kind tags the host sees through GetPropertyType.
enum class PropertyType : int32_t {
  Bool = 1,
  Long = 2,
  ULong = 3,
  Double = 4,
  Guid = 5,
  String = 6,
  Timestamp = 7,
};

class CvzPropertyValue {
 public:
  explicit CvzPropertyValue(PropertyType kind) noexcept : kind_(kind) {}
  virtual ~CvzPropertyValue() = default;
  CvzPropertyValue(const CvzPropertyValue&) = delete;
  CvzPropertyValue& operator=(const CvzPropertyValue&) = delete;

  PropertyType kind() const noexcept { return kind_; }

 private:
  const PropertyType kind_;
};

namespace qm::com::detail {
template <class T>
struct PropertyKindOf;
template <>
struct PropertyKindOf<bool> {
  static constexpr PropertyType value = PropertyType::Bool;
};
template <>
struct PropertyKindOf<int32_t> {
  static constexpr PropertyType value = PropertyType::Long;
};
template <>
struct PropertyKindOf<uint32_t> {
  static constexpr PropertyType value = PropertyType::ULong;
};
template <>
struct PropertyKindOf<double> {
  static constexpr PropertyType value = PropertyType::Double;
};
template <>
struct PropertyKindOf<_GUID> {
  static constexpr PropertyType value = PropertyType::Guid;
};
template <>
struct PropertyKindOf<CqmBStr> {
  static constexpr PropertyType value = PropertyType::String;
};
template <>
struct PropertyKindOf<vzSysAttrTimestampUTC> {
  static constexpr PropertyType value = PropertyType::Timestamp;
};
}  // namespace qm::com::detail

// One instance per kind: bool, int32_t (Long), uint32_t (ULong), double, _GUID, CqmBStr
// (String; may hold null) and vzSysAttrTimestampUTC.
template <class T>
class CvzTemplatePropertyValue final : public CvzPropertyValue {
 public:
  static constexpr PropertyType kKind = qm::com::detail::PropertyKindOf<T>::value;
  CvzTemplatePropertyValue() noexcept : CvzPropertyValue(kKind) {}

  T value{};
};

// Calendar fields of a timestamp in the local time zone, rounded to the nearest second (an
// exact half to the even second). All six fields are -1 for the all-zero timestamp and when
// no calendar time exists for it. Never throws.
PropertyDateTime TimestampToDateTime(const vzSysAttrTimestampUTC& t) noexcept;
