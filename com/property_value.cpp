#include "com/property_value.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "com/object.h"
#include "txl/osdep/AbsTimeToString.h"

namespace {

// The most characters an arena may hold: every offset fits 32 bits and stays below kNull.
constexpr std::size_t kMaxArena = CvzTextSpan::kNull - 1;
// An arena that has to grow is never made smaller than this, so that a bag written one short
// text at a time does not move on every write.
constexpr std::size_t kMinArena = 64;

}  // namespace

std::size_t CvzPropertyValues::roomBytes(std::size_t values, std::size_t chars) {
  constexpr std::size_t kMax = static_cast<std::size_t>(-1);
  if (chars > kMaxArena || values > kMax / sizeof(CvzPropertyValue) ||
      chars > (kMax - values * sizeof(CvzPropertyValue)) / sizeof(wchar_t)) {
    throw std::bad_alloc();
  }
  static_assert(sizeof(CvzPropertyValue) % alignof(wchar_t) == 0, "the arena follows aligned");
  return values * sizeof(CvzPropertyValue) + chars * sizeof(wchar_t);
}

namespace {

// Copies the values and packs their live texts into arena; returns the characters used.
std::size_t copyPacked(const CvzPropertyValue* from, std::size_t count, const wchar_t* fromArena,
                       CvzPropertyValue* to, wchar_t* arena) noexcept {
  if (count != 0) {
    std::memcpy(to, from, count * sizeof(CvzPropertyValue));
  }
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    CvzTextSpan& span = to[i].value.text;
    if (to[i].kind() != PropertyType::String || span.offset == CvzTextSpan::kNull) {
      continue;
    }
    if (span.length != 0) {
      std::memcpy(arena + used, fromArena + span.offset, span.length * sizeof(wchar_t));
    }
    span.offset = static_cast<uint32_t>(used);
    used += span.length;
  }
  return used;
}

}  // namespace

void CvzPropertyValues::reserve(std::size_t values, std::size_t textChars) {
  if (values > valueCapacity_ - count_ || textChars > arenaCapacity_ - arenaUsed_) {
    const std::size_t live = liveTextLength();
    if (values > kMaxArena || textChars > kMaxArena - live) {
      throw std::bad_alloc();
    }
    rebuild(std::max(valueCapacity_, count_ + values), live + textChars);
  }
}

std::size_t CvzPropertyValues::liveTextLength() const noexcept {
  std::size_t live = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const CvzPropertyValue& v = values_[i];
    if (v.kind() == PropertyType::String && v.value.text.offset != CvzTextSpan::kNull) {
      live += v.value.text.length;
    }
  }
  return live;
}

void CvzPropertyValues::makeTextRoom(std::size_t n) {
  if (arenaCapacity_ - arenaUsed_ >= n) {
    return;
  }
  // Twice what is needed now: moving stays rare however the texts are rewritten, and an arena
  // never keeps more than about twice its live texts.
  const std::size_t needed = liveTextLength() + n;
  if (needed > kMaxArena) {
    throw std::bad_alloc();
  }
  rebuild(valueCapacity_, std::min(kMaxArena, std::max(kMinArena, 2 * needed)));
}

void CvzPropertyValues::useRoom(void* room, std::size_t values, std::size_t textChars) noexcept {
  values_ = static_cast<CvzPropertyValue*>(room);
  valueCapacity_ = values;
  arena_ = reinterpret_cast<wchar_t*>(values_ + values);
  arenaCapacity_ = textChars;
}

void CvzPropertyValues::rebuild(std::size_t valueCapacity, std::size_t textCapacity) {
  const std::size_t bytes = roomBytes(valueCapacity, textCapacity);
  std::unique_ptr<void, Release> block(bytes != 0 ? ::operator new(bytes) : nullptr);
  // Nothing fails from here on.
  auto* values = static_cast<CvzPropertyValue*>(block.get());
  auto* arena = reinterpret_cast<wchar_t*>(values + valueCapacity);
  arenaUsed_ = copyPacked(values_, count_, arena_, values, arena);
  block_ = std::move(block);
  values_ = values;
  valueCapacity_ = valueCapacity;
  arena_ = arena;
  arenaCapacity_ = textCapacity;
}

bool CvzPropertyValues::remove(uint32_t tag) noexcept {
  const std::size_t at = lowerBound(tag);
  if (at == count_ || values_[at].tag != tag) {
    return false;
  }
  // The text's room is taken back at the next move.
  std::memmove(values_ + at, values_ + at + 1, (count_ - at - 1) * sizeof(CvzPropertyValue));
  --count_;
  return true;
}

void CvzPropertyValues::clear() noexcept {
  block_.reset();
  values_ = nullptr;
  count_ = 0;
  valueCapacity_ = 0;
  arena_ = nullptr;
  arenaUsed_ = 0;
  arenaCapacity_ = 0;
}

bool CvzPropertyValues::clearChanged() noexcept {
  bool any = false;
  for (std::size_t i = 0; i < count_; ++i) {
    any = any || values_[i].changed;
    values_[i].changed = false;
  }
  return any;
}

void CvzPropertyValues::copyUnchanged(const CvzPropertyValues& other) {
  reserve(other.count_, other.liveTextLength());
  // Nothing fails from here on.
  arenaUsed_ = copyPacked(other.values_, other.count_, other.arena_, values_, arena_);
  count_ = other.count_;
  clearChanged();
}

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
