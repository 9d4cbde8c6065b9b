// Timestamp to calendar fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "com/property_value.h"

namespace {

// Adding a Unix time to this constant gives the seconds field: k1970 alone converts to 1970-01-01
// 00:00:00.
constexpr int64_t k1970 = 2082844800;  // seconds from 1904-01-01 to 1970-01-01
// The fraction field counts 2^64ths of a second, so this value is half a second, and kHalf plus
// kHalf >> 1 is three quarters.
constexpr uint64_t kHalf = uint64_t{1} << 63;

// Pins TZ to UTC for each test and restores the previous value, or its absence, in TearDown; tzset
// makes each change take effect.
class TimestampInUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz != nullptr;
    if (saved_) {
      old_ = tz;
    }
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool saved_ = false;
  std::string old_;
};

struct CalendarCase {
  const char* name;
  vzSysAttrTimestampUTC t;
  PropertyDateTime expected;
};

TEST_F(TimestampInUtc, ConvertsToCalendarFields) {
  const PropertyDateTime none{-1, -1, -1, -1, -1, -1};
  // Rounding is half to even: half a second after an even second stays, but after an odd second it
  // rounds up. So k1970 + 1 with kHalf gives second 2.
  const CalendarCase cases[] = {
      {"all zero means no time", {0, 0}, none},
      {"1970 epoch", {0, k1970}, {1970, 1, 1, 0, 0, 0}},
      {"half on even second stays", {kHalf, k1970}, {1970, 1, 1, 0, 0, 0}},
      {"half on odd second rounds up", {kHalf, k1970 + 1}, {1970, 1, 1, 0, 0, 2}},
      {"three quarters rounds up", {kHalf + (kHalf >> 1), k1970}, {1970, 1, 1, 0, 0, 1}},
      {"just under half stays", {kHalf - 1, k1970 + 1}, {1970, 1, 1, 0, 0, 1}},
      {"fraction only, 1904", {1, 0}, {1904, 1, 1, 0, 0, 0}},
      {"a day in 2026", {0, k1970 + 1781049600 + 3600 * 13 + 60 * 5 + 9}, {2026, 6, 10, 13, 5, 9}},
      {"far outside the calendar range", {0, INT64_MAX}, none},
      {"far before it", {0, INT64_MIN}, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PropertyDateTime got = TimestampToDateTime(c.t);
    EXPECT_EQ(got.year, c.expected.year);
    EXPECT_EQ(got.month, c.expected.month);
    EXPECT_EQ(got.day, c.expected.day);
    EXPECT_EQ(got.hour, c.expected.hour);
    EXPECT_EQ(got.minute, c.expected.minute);
    EXPECT_EQ(got.second, c.expected.second);
  }
}

}  // namespace
