/*
 * Turns an AbsoluteTime into POSIX seconds and then into broken-down calendar time. toPosixTime
 * moves the 1904-based seconds to the 1970 epoch, asks roundingStep whether the fraction lifts
 * them one second, and checks each step for overflow. toLocalTime and toUtcTime both go through
 * toBrokenDown, which runs that conversion first and then localtime_r or gmtime_r.
 */
#include "txl/osdep/AbsTimeToString.h"

#include <utility>

#include "txl/Exception.h"

namespace qm::txl {

static_assert(sizeof(std::time_t) == 8, "time stamps after 2038 need a 64-bit time_t");

namespace {

// Half of the 2^64 fraction units in a second; at seconds 3 with fraction exactly this, kToNearest
// steps to the even second 4.
constexpr std::uint64_t kHalfSecond = std::uint64_t{1} << 63;

// 1 when the fraction moves the seconds one up under the mode, 0 when it does not, -1 for an
// unknown mode.
int roundingStep(std::int64_t seconds, std::uint64_t fraction, RoundingMode mode) noexcept {
  switch (mode) {
    case RoundingMode::kToNearest:
      if (fraction != kHalfSecond) {
        return fraction > kHalfSecond ? 1 : 0;
      }
      return (seconds & 1) != 0 ? 1 : 0;  // exact half: to the even second
    case RoundingMode::kTowardZero:
      // Here -0.25 s is seconds -1 with fraction 0.75, so the step of 1 gives 0; non-negative
      // seconds keep their value.
      return seconds < 0 && fraction != 0 ? 1 : 0;
    case RoundingMode::kUp:
      return fraction != 0 ? 1 : 0;
    case RoundingMode::kDown:
      return 0;
  }
  return -1;
}

void toBrokenDown(const AbsoluteTime& time, struct tm& out, bool roundToNearest, bool local) {
  std::time_t seconds = 0;
  if (toPosixTime(time, roundToNearest ? RoundingMode::kToNearest : RoundingMode::kTowardZero,
                  seconds) != kTimeOk) {
    QM_TXL_THROW(OutOfRange);
  }
  // Filled in a local so that out stays unchanged when either call throws.
  struct tm result = {};
  if ((local ? localtime_r(&seconds, &result) : gmtime_r(&seconds, &result)) == nullptr) {
    QM_TXL_THROW(OutOfRange);
  }
  out = result;
}

}  // namespace

std::int32_t toPosixTime(const AbsoluteTime& time, RoundingMode mode, std::time_t& out) noexcept {
  std::int64_t seconds = 0;
  if (__builtin_sub_overflow(time.seconds(), kSecondsFrom1904To1970, &seconds)) {
    return kTimeOutOfRange;
  }
  const int step = roundingStep(seconds, time.fraction(), mode);
  if (step < 0) {
    return kTimeBadRoundingMode;
  }
  if (__builtin_add_overflow(seconds, step, &seconds)) {
    return kTimeOutOfRange;
  }
  if (!std::in_range<std::time_t>(seconds)) {
    return kTimeOutOfRange;
  }
  out = static_cast<std::time_t>(seconds);
  return kTimeOk;
}

void toLocalTime(const AbsoluteTime& time, struct tm& out, bool roundToNearest) {
  toBrokenDown(time, out, roundToNearest, true);
}

void toUtcTime(const AbsoluteTime& time, struct tm& out, bool roundToNearest) {
  toBrokenDown(time, out, roundToNearest, false);
}

}  // namespace qm::txl
