// Helpers shared by the bag and enumerator tests.
#pragma once

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "com/counted_string.h"
#include "com/enumerators.h"
#include "com/property_bag.h"

namespace comtest {

using BagObject = CQMComObject<CvzDynamicPropertyBag>;

// Releases the held interface at scope end.
template <class Itf>
class Ref {
 public:
  // Holds one reference to an interface. Moving it transfers that reference, and copying is
  // deleted so it can never be released twice.
  Ref() = default;
  explicit Ref(Itf* p) : p_(p) {}
  ~Ref() { reset(); }
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  void reset() {
    if (p_ != nullptr) {
      p_->Release();
      p_ = nullptr;
    }
  }
  // Releases whatever is held before exposing the slot, so a call that writes a new interface into
  // it cannot leak the old one.
  Itf** out() {
    reset();
    return &p_;
  }
  // Drops the pointer without Release, for when the reference has passed to another owner.
  void forget() { p_ = nullptr; }  // the reference went elsewhere
  Itf* get() const { return p_; }
  Itf* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  Itf* p_ = nullptr;
};

inline Ref<IvzSysPropertyBag3> newBag() {
  // The reference from CreateAndAddRef is adopted, not added to, so the bag dies when this Ref
  // does.
  return Ref<IvzSysPropertyBag3>(BagObject::CreateAndAddRef());
}

// Every tag an enumerator still yields, one Next(1) at a time.
inline std::vector<uint32_t> drain(IvzSysEnumPropertyTag* e) {
  std::vector<uint32_t> tags;
  uint32_t tag = 0;
  // Stops at the first result other than S_OK, which is how S_FALSE at the end ends the loop. A
  // null enumerator, which the bag returns for an empty set, gives an empty vector.
  while (e != nullptr && e->Next(1, &tag, nullptr) == S_OK) {
    tags.push_back(tag);
  }
  return tags;
}

inline std::vector<uint32_t> changedTags(IvzSysPropertyBag2* bag) {
  // The result is ignored. On S_FALSE or failure the slot stays null, and drain returns nothing.
  Ref<IvzSysEnumPropertyTag> e;
  bag->EnumChangedTags(e.out());
  return drain(e.get());
}

// The bag's whole content as text: one "tag:kind=value" per property, ascending.
inline std::string dump(IvzSysPropertyBag2* bag) {
  Ref<IvzSysEnumPropertyTag> e;
  bag->EnumPropertyTags(e.out());
  std::string text;
  char line[160];
  for (uint32_t tag : drain(e.get())) {
    int32_t kind = 0;
    bag->GetPropertyType(tag, &kind);
    // Tag in hex and kind in decimal, so "2:2=5;" reads as tag 2 of kind 2 holding 5.
    std::snprintf(line, sizeof line, "%x:%d=", tag, kind);
    text += line;
    switch (static_cast<PropertyType>(kind)) {
      case PropertyType::Bool:
      case PropertyType::Long: {
        int32_t v = 0;
        // Bool and Long share a case, and kind 1 picks the bool getter.
        kind == 1 ? bag->GetPropertyBool(tag, &v) : bag->GetPropertyLong(tag, &v);
        text += std::to_string(v);
        break;
      }
      case PropertyType::ULong: {
        uint32_t v = 0;
        bag->GetPropertyULong(tag, &v);
        text += std::to_string(v);
        break;
      }
      case PropertyType::Double: {
        double v = 0;
        bag->GetPropertyDouble(tag, &v);
        // Hex float notation prints every bit, so two dumps match only when the doubles are
        // identical.
        std::snprintf(line, sizeof line, "%a", v);
        text += line;
        break;
      }
      case PropertyType::Guid: {
        _GUID v{};
        bag->GetPropertyGuid(tag, &v);
        text += GuidDebugText(v);
        break;
      }
      case PropertyType::String: {
        wchar_t* v = nullptr;
        bag->GetPropertyString(tag, &v);
        if (v == nullptr) {
          text += "(null)";
        } else {
          // Each wide character is narrowed by a cast. Only its low byte goes into the text.
          for (const wchar_t* c = v; *c != 0; ++c) {
            text += static_cast<char>(*c);
          }
        }
        FreeString(v);
        break;
      }
      case PropertyType::Timestamp: {
        vzSysAttrTimestampUTC v{};
        bag->GetPropertyTimestamp(tag, &v);
        // Both halves in hex, fraction then seconds, as the struct orders them.
        std::snprintf(line, sizeof line, "%llx/%llx", static_cast<unsigned long long>(v.fraction),
                      static_cast<unsigned long long>(v.seconds));
        text += line;
        break;
      }
    }
    // A kind outside the listed cases still adds its "tag:kind=" prefix and this separator, with
    // no value.
    text += ";";
  }
  return text;
}

}  // namespace comtest
