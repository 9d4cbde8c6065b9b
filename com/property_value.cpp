#include "com/property_value.h"

#include <ctime>

#include "com/object.h"
#include "txl/osdep/AbsTimeToString.h"

PropertyDateTime TimestampToDateTime(const vzSysAttrTimestampUTC& t) noexcept {
  PropertyDateTime out{-1, -1, -1, -1, -1, -1};
  if (t.fraction == 0 && t.seconds == 0) {
    return out;
  }
  std::tm tm{};
  const HRESULT hr = GuardedCall([&] {
    qm::txl::toLocalTime(qm::txl::AbsoluteTime::fromParts(t.seconds, t.fraction), tm, true);
    return S_OK;
  });
  if (hr != S_OK) {
    return out;
  }
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return out;
}
