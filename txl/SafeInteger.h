// SafeInteger<T>: an integer whose arithmetic throws exception::OutOfRange instead of
// wrapping. Used for character and byte counts before they become allocation sizes, so that a
// size computation can never silently come out small.
#pragma once

#include <concepts>

#include "txl/Exception.h"

namespace qm::txl {

template <std::integral T>
class SafeInteger {
 public:
  constexpr SafeInteger(T value) noexcept : value_(value) {}  // NOLINT: implicit on purpose
  constexpr T value() const noexcept { return value_; }

  SafeInteger operator+(SafeInteger other) const {
    T result;
    if (__builtin_add_overflow(value_, other.value_, &result)) {
      QM_TXL_THROW(OutOfRange);
    }
    return result;
  }
  SafeInteger operator-(SafeInteger other) const {
    T result;
    if (__builtin_sub_overflow(value_, other.value_, &result)) {
      QM_TXL_THROW(OutOfRange);
    }
    return result;
  }
  SafeInteger operator*(SafeInteger other) const {
    T result;
    if (__builtin_mul_overflow(value_, other.value_, &result)) {
      QM_TXL_THROW(OutOfRange);
    }
    return result;
  }

 private:
  T value_;
};

}  // namespace qm::txl
