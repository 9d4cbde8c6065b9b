/*
 * Tests the conversion of AbsoluteTime, signed seconds since 1904 plus a 64-bit binary fraction,
 * into struct tm and time_t. The toUtcTime table covers rounding to nearest with ties to even,
 * truncation, dates before 1904 and beyond the 32-bit time_t range, and inputs that must throw
 * without writing. The Rounding table covers toPosixTime's four modes, which report errors as
 * return codes. LocalTime sets TZ for each test and restores it in TearDown.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "txl/Exception.h"
#include "txl/osdep/AbsTimeToString.h"

namespace qm::txl {
namespace {

constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
constexpr std::uint64_t kQuarter = std::uint64_t{1} << 62;
constexpr std::uint64_t kThreeQuarters = kHalf + kQuarter;
// The Unix epoch as seconds since 1904, so k1970 + n means n seconds after 1970.
constexpr std::int64_t k1970 = kSecondsFrom1904To1970;
constexpr std::int64_t k2Pow31 = std::int64_t{1} << 31;

// tm_year counts from 1900 and tm_mon from 0, so both are shifted back to calendar values.
std::string format(const struct tm& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

struct UtcCase {
  const char* name;
  std::int64_t seconds;  // since 1904
  std::uint64_t fraction;
  bool roundToNearest;
  const char* expected;  // nullptr: OutOfRange
};

class UtcTime : public ::testing::TestWithParam<UtcCase> {};

TEST_P(UtcTime, Converts) {
  const UtcCase& c = GetParam();
  struct tm out = {};
  out.tm_year = -12345;  // must stay untouched on failure
  const AbsoluteTime t = AbsoluteTime::fromParts(c.seconds, c.fraction);
  if (c.expected == nullptr) {
    EXPECT_THROW(toUtcTime(t, out, c.roundToNearest), exception::OutOfRange);
    EXPECT_EQ(out.tm_year, -12345);
    return;
  }
  toUtcTime(t, out, c.roundToNearest);
  EXPECT_EQ(format(out), c.expected);
}

// Worked rows: HalfOnOddGoesUp turns 1.5 s into the even 2. NegativeRounded turns -2 + 0.25 =
// -1.75 into -2, giving 23:59:58, while truncation toward zero gives -1, giving 23:59:59.
// RoundedPast32Bit rounds 2^31 - 1 + 0.75 up to 2^31.
INSTANTIATE_TEST_SUITE_P(
    Table, UtcTime,
    ::testing::Values(
        UtcCase{"Epoch1970", k1970, 0, true, "1970-01-01 00:00:00"},
        UtcCase{"Epoch1904", 0, 0, true, "1904-01-01 00:00:00"},
        UtcCase{"HalfOnEvenStays", k1970, kHalf, true, "1970-01-01 00:00:00"},
        UtcCase{"HalfOnOddGoesUp", k1970 + 1, kHalf, true, "1970-01-01 00:00:02"},
        UtcCase{"JustAboveHalfGoesUp", k1970, kHalf + 1, true, "1970-01-01 00:00:01"},
        UtcCase{"JustBelowHalfStays", k1970 + 1, kHalf - 1, true, "1970-01-01 00:00:01"},
        UtcCase{"ThreeQuartersRounded", k1970, kThreeQuarters, true, "1970-01-01 00:00:01"},
        UtcCase{"ThreeQuartersTruncated", k1970, kThreeQuarters, false, "1970-01-01 00:00:00"},
        UtcCase{"QuarterRounded", k1970 + 59, kQuarter, true, "1970-01-01 00:00:59"},
        UtcCase{"NearestCrossesTheDay", k1970 + 86399, kThreeQuarters, true, "1970-01-02 00:00:00"},
        // Before 1970 the fraction is dropped toward zero, i.e. up to the later second.
        UtcCase{"NegativeTruncatedTowardZero", k1970 - 2, kQuarter, false, "1969-12-31 23:59:59"},
        UtcCase{"NegativeRounded", k1970 - 2, kQuarter, true, "1969-12-31 23:59:58"},
        UtcCase{"Before1904", -86400, 0, true, "1903-12-31 00:00:00"},
        // Times a 32-bit time_t cannot hold convert to their real dates on every target.
        UtcCase{"Last32Bit", k1970 + k2Pow31 - 1, 0, true, "2038-01-19 03:14:07"},
        UtcCase{"First32Bit", k1970 - k2Pow31, 0, true, "1901-12-13 20:45:52"},
        UtcCase{"Past32Bit", k1970 + k2Pow31, 0, true, "2038-01-19 03:14:08"},
        UtcCase{"RoundedPast32Bit", k1970 + k2Pow31 - 1, kThreeQuarters, true,
                "2038-01-19 03:14:08"},
        UtcCase{"Before32Bit", k1970 - k2Pow31 - 1, 0, true, "1901-12-13 20:45:51"},
        UtcCase{"Year2040", k1970 + 2208988800LL, 0, true, "2040-01-01 00:00:00"},
        UtcCase{"Year2040Rounded", k1970 + 2208988799LL, kThreeQuarters, true,
                "2040-01-01 00:00:00"},
        UtcCase{"Year2106", k1970 + 4294967296LL, 0, true, "2106-02-07 06:28:16"},
        UtcCase{"LowestSeconds", std::numeric_limits<std::int64_t>::min(), 0, true, nullptr},
        UtcCase{"HighestSeconds", std::numeric_limits<std::int64_t>::max(), 0, false, nullptr},
        UtcCase{"HighestSecondsRoundedUp", std::numeric_limits<std::int64_t>::max(), kThreeQuarters,
                true, nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// The exception records the source file and line where it was raised.
TEST(UtcTime, ExceptionNamesTheConversionModule) {
  struct tm out = {};
  try {
    toUtcTime(AbsoluteTime::fromParts(std::numeric_limits<std::int64_t>::min(), 0), out, true);
    FAIL() << "nothing thrown";
  } catch (const exception::OutOfRange& e) {
    EXPECT_NE(std::string(e.file()).find("AbsTimeToString"), std::string::npos);
    EXPECT_GT(e.line(), 0);
  }
}

TEST(AbsoluteTime, WordsAreLeastSignificantFirst) {
  // -2 in two's complement sets every bit of the high seconds word, and every bit but the lowest
  // of the low word.
  const AbsoluteTime t = AbsoluteTime::fromParts(-2, 0x0123456789ABCDEFull);
  // fractionLow holds the lower 32 bits and fractionHigh the upper 32 bits.
  EXPECT_EQ(t.fractionLow, 0x89ABCDEFu);
  EXPECT_EQ(t.fractionHigh, 0x01234567u);
  EXPECT_EQ(t.secondsLow, 0xFFFFFFFEu);
  EXPECT_EQ(t.secondsHigh, 0xFFFFFFFFu);
  EXPECT_EQ(t.seconds(), -2);
  EXPECT_EQ(t.fraction(), 0x0123456789ABCDEFull);
}

struct ModeCase {
  const char* name;
  std::int64_t seconds;  // since 1970
  std::uint64_t fraction;
  RoundingMode mode;
  std::int64_t expected;
};

class Rounding : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Rounding, AllModes) {
  const ModeCase& c = GetParam();
  std::time_t out = -7;
  // The row stops if a valid input reports an error, because out would then hold no result.
  ASSERT_EQ(toPosixTime(AbsoluteTime::fromParts(k1970 + c.seconds, c.fraction), c.mode, out),
            kTimeOk);
  EXPECT_EQ(static_cast<std::int64_t>(out), c.expected);
}

// Worked rows: -1 + 0.25 = -0.75 s goes down to -1 and toward zero to 0. For the nearest mode, -2
// + 0.5 = -1.5 and -3 + 0.5 = -2.5 both tie to the even -2.
INSTANTIATE_TEST_SUITE_P(
    Table, Rounding,
    ::testing::Values(ModeCase{"UpWithFraction", 10, 1, RoundingMode::kUp, 11},
                      ModeCase{"UpWithout", 10, 0, RoundingMode::kUp, 10},
                      ModeCase{"DownWithFraction", 10, kThreeQuarters, RoundingMode::kDown, 10},
                      ModeCase{"DownNegative", -1, kQuarter, RoundingMode::kDown, -1},
                      ModeCase{"TowardZeroPositive", 10, kThreeQuarters, RoundingMode::kTowardZero,
                               10},
                      ModeCase{"TowardZeroNegative", -1, kQuarter, RoundingMode::kTowardZero, 0},
                      ModeCase{"NearestHalfEvenNegative", -2, kHalf, RoundingMode::kToNearest, -2},
                      ModeCase{"NearestHalfOddNegative", -3, kHalf, RoundingMode::kToNearest, -2}),
    [](const auto& row) { return std::string(row.param.name); });

// Errors come back as return codes: 42 is not a RoundingMode, and the lowest seconds value cannot
// be represented. Neither call writes out.
TEST(Rounding, ReportsCodesWithoutThrowing) {
  std::time_t out = 5;
  EXPECT_EQ(toPosixTime(AbsoluteTime::fromParts(k1970, 0), static_cast<RoundingMode>(42), out),
            kTimeBadRoundingMode);
  // The code values are pinned here, so changing either constant fails this test.
  EXPECT_EQ(kTimeBadRoundingMode, -50003);
  EXPECT_EQ(toPosixTime(AbsoluteTime::fromParts(std::numeric_limits<std::int64_t>::min(), 0),
                        RoundingMode::kDown, out),
            kTimeOutOfRange);
  EXPECT_EQ(kTimeOutOfRange, -50175);
  EXPECT_EQ(out, 5) << "written although it failed";
  // Expects a time_t wider than 32 bits: 2^31 seconds after 1970 must succeed.
  ASSERT_EQ(toPosixTime(AbsoluteTime::fromParts(k1970 + k2Pow31, 0), RoundingMode::kDown, out),
            kTimeOk);
  EXPECT_EQ(static_cast<std::int64_t>(out), k2Pow31);
}

// Sets TZ for one test and restores it; single-threaded tests only (setenv).
class LocalTime : public ::testing::Test {
 protected:
  // Records whether TZ existed and what it held, so TearDown can restore either state.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    savedTz_ = hadTz_ ? tz : "";
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the C library reread the restored TZ instead of keeping the last zone used.
    tzset();
  }
  static void useZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string savedTz_;
};

TEST_F(LocalTime, UsesTheTimeZone) {
  struct tm out = {};
  useZone("UTC0");
  // In UTC, 0.5 s rounds to the even 0.
  toLocalTime(AbsoluteTime::fromParts(k1970, kHalf), out, true);
  EXPECT_EQ(format(out), "1970-01-01 00:00:00");
  useZone("ZZZ-3");  // three hours east of UTC, no daylight saving
  // With rounding, 1.5 s becomes 2 and the zone adds 3 hours. The next call truncates to 1
  // instead.
  toLocalTime(AbsoluteTime::fromParts(k1970 + 1, kHalf), out, true);
  EXPECT_EQ(format(out), "1970-01-01 03:00:02");
  toLocalTime(AbsoluteTime::fromParts(k1970 + 1, kHalf), out, false);
  EXPECT_EQ(format(out), "1970-01-01 03:00:01");
  // Central European rules: summer time on 2026-07-01.
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  toLocalTime(AbsoluteTime::fromParts(k1970 + 1782864000, 0), out, true);  // 2026-07-01 00:00 UTC
  EXPECT_EQ(format(out), "2026-07-01 02:00:00");
  // A positive tm_isdst confirms that the summer rule was applied.
  EXPECT_GT(out.tm_isdst, 0);
}

TEST_F(LocalTime, ConvertsPast2038AndRefusesWhatTimeTCannotHold) {
  useZone("UTC0");
  struct tm out = {};
  toLocalTime(AbsoluteTime::fromParts(k1970 + k2Pow31, 0), out, true);
  EXPECT_EQ(format(out), "2038-01-19 03:14:08");
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  toLocalTime(AbsoluteTime::fromParts(k1970 + 2224454400LL, 0), out, true);  // 2040-06-28 00:00 UTC
  EXPECT_EQ(format(out), "2040-06-28 02:00:00");
  EXPECT_GT(out.tm_isdst, 0);
  // The largest seconds value fits no time_t, so toLocalTime throws OutOfRange just as toUtcTime
  // does.
  EXPECT_THROW(
      toLocalTime(AbsoluteTime::fromParts(std::numeric_limits<std::int64_t>::max(), 0), out, false),
      exception::OutOfRange);
}

}  // namespace
}  // namespace qm::txl
