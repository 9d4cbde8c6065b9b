// Typed property values and the store that keeps one bag's values in place.
//
// A value is one of seven kinds; its kind is fixed when its tag is first written and never
// converts into another kind. Values are 32-bit at the boundary on every target.
//
// CvzPropertyValues holds every value of one bag in one array sorted by tag, each value beside
// its tag, its kind and its changed flag (CvzPropertyValue); texts live in one character arena
// owned by the store, in the same heap block as the array. So the values of a bag of any size
// take one heap block, a write allocates only when the array or the arena is full, and the
// host, which always receives its own copy of a text, never sees the arena.
//
// The store has no lock: its bag guards it. Every change either completes or, when memory runs
// out (std::bad_alloc), leaves the store exactly as it was; nothing else is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "com/guid.h"
#include "com/interfaces.h"
#include "com/result.h"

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

// Where a String value's characters lie in its store's arena (no terminator is kept there).
struct CvzTextSpan {
  static constexpr uint32_t kNull = 0xFFFFFFFFu;  // offset of a null text
  uint32_t offset;
  uint32_t length;
};

// One stored value, in place in its store's array.
struct CvzPropertyValue {
  uint32_t tag;
  uint8_t kindCode;  // a PropertyType
  bool changed;      // written since the last ClearChangedTags
  union {
    bool boolean;
    int32_t signedValue;
    uint32_t unsignedValue;
    double real;
    _GUID guid;
    vzSysAttrTimestampUTC timestamp;
    CvzTextSpan text;
  } value;

  PropertyType kind() const noexcept { return static_cast<PropertyType>(kindCode); }
};
static_assert(std::is_trivially_copyable_v<CvzPropertyValue>, "values are moved as bytes");

// How a value of type T sits in a CvzPropertyValue: bool, int32_t (Long), uint32_t (ULong),
// double, _GUID and vzSysAttrTimestampUTC. Strings go through CvzPropertyValues::writeText.
template <class T>
struct CvzTemplatePropertyValue {
  static constexpr PropertyType kKind = std::is_same_v<T, bool>       ? PropertyType::Bool
                                        : std::is_same_v<T, int32_t>  ? PropertyType::Long
                                        : std::is_same_v<T, uint32_t> ? PropertyType::ULong
                                        : std::is_same_v<T, double>   ? PropertyType::Double
                                        : std::is_same_v<T, _GUID>    ? PropertyType::Guid
                                                                      : PropertyType::Timestamp;
  static_assert(kKind != PropertyType::Timestamp || std::is_same_v<T, vzSysAttrTimestampUTC>,
                "not a plain value kind");

  static T& in(CvzPropertyValue& v) noexcept { return field(v); }
  static const T& in(const CvzPropertyValue& v) noexcept { return field(v); }

 private:
  template <class V>
  static auto& field(V& v) noexcept {
    if constexpr (kKind == PropertyType::Bool) {
      return v.value.boolean;
    } else if constexpr (kKind == PropertyType::Long) {
      return v.value.signedValue;
    } else if constexpr (kKind == PropertyType::ULong) {
      return v.value.unsignedValue;
    } else if constexpr (kKind == PropertyType::Double) {
      return v.value.real;
    } else if constexpr (kKind == PropertyType::Guid) {
      return v.value.guid;
    } else {
      return v.value.timestamp;
    }
  }
};

class CvzPropertyValues {
 public:
  // Longest text a value may hold: the longest a counted wide buffer can hand back.
  static constexpr std::size_t kMaxTextLength = 0x3FFFFFFE;

  CvzPropertyValues() noexcept = default;
  CvzPropertyValues(const CvzPropertyValues&) = delete;
  CvzPropertyValues& operator=(const CvzPropertyValues&) = delete;

  std::size_t size() const noexcept { return count_; }
  // The values in ascending tag order. Pointers stay valid until the next change.
  const CvzPropertyValue* begin() const noexcept { return values_; }
  const CvzPropertyValue* end() const noexcept { return values_ + count_; }
  // The value stored under tag; null when there is none.
  const CvzPropertyValue* find(uint32_t tag) const noexcept;
  // The characters of a String value (text.length of them, no terminator); null for a null
  // text. Valid until the next change.
  const wchar_t* textOf(const CvzPropertyValue& v) const noexcept {
    return v.value.text.offset == CvzTextSpan::kNull ? nullptr : arena_ + v.value.text.offset;
  }

  // Room for `values` more values and `textChars` more characters of text, so that that much
  // is stored without allocating.
  void reserve(std::size_t values, std::size_t textChars);
  // Bytes of room for that many values and characters (see useRoom); std::bad_alloc when no
  // block could be that large.
  static std::size_t roomBytes(std::size_t values, std::size_t textChars);
  // Takes room the owner made (roomBytes(values, textChars) bytes, aligned for a value, living
  // as long as the store) as the first place for values and texts, so that filling them takes
  // no heap block. Only on an empty store that has no room yet.
  void useRoom(void* room, std::size_t values, std::size_t textChars) noexcept;

  // Typed write of a plain kind: a new tag is inserted in order, a tag of the same kind is
  // overwritten; either way it is marked changed and the result is S_OK. A tag of another
  // kind gives E_PROPERTY_TYPE_MISMATCH and changes nothing.
  template <class T>
  HRESULT write(uint32_t tag, const T& value);
  // Typed write of kind String, with the same rules. A null text (null true) is stored as
  // null; otherwise copy(room) is called once (not at all for an empty text) to write exactly
  // `length` characters into the room it is given, which never overlaps a text of this store.
  // Longer than kMaxTextLength: std::bad_alloc, as for a copy that cannot be made.
  template <class Copy>
  HRESULT writeText(uint32_t tag, std::size_t length, bool null, Copy&& copy);

  // Whether tag was there; it is gone, with its changed mark.
  bool remove(uint32_t tag) noexcept;
  // Removes every value and gives the memory back.
  void clear() noexcept;
  // Clears every changed mark; whether there was one.
  bool clearChanged() noexcept;
  // On an empty store: becomes a copy of other's values with no tag marked changed, the texts
  // packed (room for them is made first, when the store has too little).
  void copyUnchanged(const CvzPropertyValues& other);
  // Characters of all texts stored (what a copy needs).
  std::size_t liveTextLength() const noexcept;

 private:
  struct Release {
    void operator()(void* block) const noexcept { ::operator delete(block); }
  };

  // Position of the first value whose tag is not below tag; the end, without a search, when
  // tag is above every stored tag (a bag filled in tag order only appends).
  std::size_t lowerBound(uint32_t tag) const noexcept;
  // Makes the array able to take one more value.
  void growForOneMore();
  // Makes room for n more characters at the arena's end.
  void makeTextRoom(std::size_t n);
  // Moves everything into a new block with room for valueCapacity values and textCapacity
  // characters: the values as they are, the live texts packed in value order (which drops
  // the room of texts overwritten or removed since the last move).
  void rebuild(std::size_t valueCapacity, std::size_t textCapacity);
  // Stores a new value at position at; the array has room (growForOneMore).
  void insertAt(std::size_t at, const CvzPropertyValue& v) noexcept;

  // One place for everything: the value array, then the text arena. Either a heap block the
  // store owns (block_) or the owner's room.
  std::unique_ptr<void, Release> block_;
  CvzPropertyValue* values_ = nullptr;
  std::size_t count_ = 0;
  std::size_t valueCapacity_ = 0;
  wchar_t* arena_ = nullptr;
  std::size_t arenaUsed_ = 0;
  std::size_t arenaCapacity_ = 0;
};

inline std::size_t CvzPropertyValues::lowerBound(uint32_t tag) const noexcept {
  if (count_ == 0 || values_[count_ - 1].tag < tag) {
    return count_;
  }
  std::size_t low = 0;
  std::size_t high = count_;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (values_[mid].tag < tag) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

inline const CvzPropertyValue* CvzPropertyValues::find(uint32_t tag) const noexcept {
  const std::size_t at = lowerBound(tag);
  return at < count_ && values_[at].tag == tag ? &values_[at] : nullptr;
}

inline void CvzPropertyValues::growForOneMore() {
  if (count_ == valueCapacity_) {
    rebuild(count_ < 4 ? 8 : 2 * count_, arenaCapacity_);
  }
}

inline void CvzPropertyValues::insertAt(std::size_t at, const CvzPropertyValue& v) noexcept {
  if (at != count_) {
    std::memmove(values_ + at + 1, values_ + at, (count_ - at) * sizeof(CvzPropertyValue));
  }
  values_[at] = v;
  ++count_;
}

template <class T>
HRESULT CvzPropertyValues::write(uint32_t tag, const T& value) {
  using Kind = CvzTemplatePropertyValue<T>;
  const std::size_t at = lowerBound(tag);
  if (at < count_ && values_[at].tag == tag) {
    CvzPropertyValue& stored = values_[at];
    if (stored.kind() != Kind::kKind) {
      return E_PROPERTY_TYPE_MISMATCH;
    }
    Kind::in(stored) = value;
    stored.changed = true;
    return S_OK;
  }
  growForOneMore();
  CvzPropertyValue fresh{};
  fresh.tag = tag;
  fresh.kindCode = static_cast<uint8_t>(Kind::kKind);
  fresh.changed = true;
  Kind::in(fresh) = value;
  insertAt(at, fresh);
  return S_OK;
}

template <class Copy>
HRESULT CvzPropertyValues::writeText(uint32_t tag, std::size_t length, bool null, Copy&& copy) {
  if (!null && length > kMaxTextLength) {
    throw std::bad_alloc();
  }
  const std::size_t at = lowerBound(tag);
  const bool found = at < count_ && values_[at].tag == tag;
  if (found && values_[at].kind() != PropertyType::String) {
    return E_PROPERTY_TYPE_MISMATCH;
  }
  if (!found) {
    growForOneMore();
  }
  // Everything that can fail is behind us once the text has its room.
  CvzTextSpan span{CvzTextSpan::kNull, 0};
  if (!null) {
    const CvzTextSpan old = found ? values_[at].value.text : span;
    if (old.offset != CvzTextSpan::kNull && length <= old.length) {
      span.offset = old.offset;  // the new text fits where the old one was
    } else {
      makeTextRoom(length);
      span.offset = static_cast<uint32_t>(arenaUsed_);
      arenaUsed_ += length;
    }
    span.length = static_cast<uint32_t>(length);
    if (length != 0) {
      copy(arena_ + span.offset);
    }
  }
  if (found) {
    values_[at].value.text = span;
    values_[at].changed = true;
    return S_OK;
  }
  CvzPropertyValue fresh{};
  fresh.tag = tag;
  fresh.kindCode = static_cast<uint8_t>(PropertyType::String);
  fresh.changed = true;
  fresh.value.text = span;
  insertAt(at, fresh);
  return S_OK;
}

// Calendar fields of a timestamp in the local time zone, rounded to the nearest second (an
// exact half to the even second). All six fields are -1 for the all-zero timestamp and when
// no calendar time exists for it. Never throws.
PropertyDateTime TimestampToDateTime(const vzSysAttrTimestampUTC& t) noexcept;
