// Internal stand-ins for the platform and string layers, used until those layers are merged.
// Each name below maps one-to-one onto the layer's own type or routine; switching over means
// changing this header and pending_layers.cpp only.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "com/interfaces.h"

namespace qm::com::detail {

// Recursive critical section with Lock(timeout)/Unlock(): the bag's lock.
class CriticalSection {
 public:
  CriticalSection() noexcept;
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  bool Lock(int timeout) noexcept;
  void Unlock() noexcept;

 private:
  pthread_mutex_t mutex_;
  pthread_t owner_{};
  int32_t depth_ = 0;
};

// The process-wide reference-count lock (a leaf lock).
void lockReferenceCounts() noexcept;
void unlockReferenceCounts() noexcept;

// The system's wide string.
using WideString = std::wstring;
inline const wchar_t* textOf(const WideString& s) noexcept { return s.c_str(); }
inline uint32_t lengthOf(const WideString& s) noexcept { return static_cast<uint32_t>(s.size()); }
// Narrow text in the process locale's encoding to wide; throws on failure.
WideString wideFromNarrow(const char* text);

// Timestamp to local broken-down time, rounding to the nearest second (an exact half to the
// even second). Throws when there is no such calendar time.
void toLocalCalendar(const vzSysAttrTimestampUTC& t, std::tm& out);

}  // namespace qm::com::detail
