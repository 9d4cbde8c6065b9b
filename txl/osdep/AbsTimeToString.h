// Conversion of absolute times to broken-down calendar time.
//
// An AbsoluteTime is one signed 128-bit count of 2^-64 s since 1904-01-01 00:00:00 UTC, held as
// four 32-bit words, least significant first: the unsigned 64-bit fraction of a second, then the
// signed 64-bit whole seconds. A negative time has negative seconds and a fraction counting
// upwards from them (-0.25 s is seconds -1, fraction 0.75).
//
// The conversions work on the full 64-bit seconds: time_t is 64-bit on every target, the 32-bit
// ones included (the build sets _TIME_BITS=64), so dates after 2038-01-19 convert everywhere.
// Only what even that cannot hold is refused (exception::OutOfRange). Thread-safe: localtime_r /
// gmtime_r only; the time zone is whatever the C library last loaded (tzset).
#pragma once

#include <cstdint>
#include <ctime>

namespace qm::txl {

struct AbsoluteTime {
  std::uint32_t fractionLow;
  std::uint32_t fractionHigh;
  std::uint32_t secondsLow;
  std::uint32_t secondsHigh;

  static constexpr AbsoluteTime fromParts(std::int64_t seconds, std::uint64_t fraction) noexcept {
    const auto s = static_cast<std::uint64_t>(seconds);
    return {static_cast<std::uint32_t>(fraction), static_cast<std::uint32_t>(fraction >> 32),
            static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s >> 32)};
  }
  constexpr std::int64_t seconds() const noexcept {
    return static_cast<std::int64_t>((std::uint64_t{secondsHigh} << 32) | secondsLow);
  }
  constexpr std::uint64_t fraction() const noexcept {
    return (std::uint64_t{fractionHigh} << 32) | fractionLow;
  }
};
static_assert(sizeof(AbsoluteTime) == 16);

// Seconds from 1904-01-01 to 1970-01-01.
inline constexpr std::int64_t kSecondsFrom1904To1970 = 2082844800;

enum class RoundingMode : std::int32_t {
  kToNearest = 0,   // fraction above one half up, below down, exactly one half to the even second
  kTowardZero = 1,  // drop the fraction toward zero (of the time counted from 1970)
  kUp = 2,          // any fraction moves to the next second
  kDown = 3,        // the fraction is dropped
};

// Result codes of toPosixTime.
inline constexpr std::int32_t kTimeOk = 0;
inline constexpr std::int32_t kTimeBadRoundingMode = -50003;
inline constexpr std::int32_t kTimeOutOfRange = -50175;  // does not fit the platform's time_t

// Whole seconds since 1970-01-01 00:00:00 UTC after rounding; out is written only on success.
// Returns kTimeOk, kTimeBadRoundingMode or kTimeOutOfRange. Never throws.
std::int32_t toPosixTime(const AbsoluteTime& time, RoundingMode mode, std::time_t& out) noexcept;

// Broken-down time in the local time zone (localtime_r) or in UTC (gmtime_r), rounding to the
// nearest second or dropping the fraction toward zero. Throws exception::OutOfRange when the
// time does not fit time_t or the C library cannot break it down (year beyond int); out is
// then unchanged.
void toLocalTime(const AbsoluteTime& time, struct tm& out, bool roundToNearest);
void toUtcTime(const AbsoluteTime& time, struct tm& out, bool roundToNearest);

}  // namespace qm::txl
