// NumericCast<To>(value): converts between integer types, throwing exception::OutOfRange when
// the value does not fit the target type (instead of truncating it).
#pragma once

#include <concepts>
#include <utility>

#include "txl/Exception.h"

namespace qm::txl {

template <std::integral To, std::integral From>
constexpr To NumericCast(From value) {
  if (!std::in_range<To>(value)) {
    QM_TXL_THROW(OutOfRange);
  }
  return static_cast<To>(value);
}

}  // namespace qm::txl
