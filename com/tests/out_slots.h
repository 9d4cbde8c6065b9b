// Out-pointers for the allocation-failure sweeps.
//
// Host-facing operations set their out-pointers to null before any work, so no outcome of a
// call, an allocation failing half-way included, may leave the caller's old value there. Each
// slot starts out holding a sentinel that no operation could produce; check() then holds every
// slot to that rule, by the result of the call it was given to. Slots live in fixed arrays, so
// taking one allocates nothing inside the failure window. Whatever the slots hold at the end
// (interfaces, counted strings) is released by the destructor.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "com/counted_string.h"
#include "com/result.h"

namespace comtest {

// What a failed call may leave in an out-pointer besides null.
enum class OnFailure {
  kNull,              // nothing
  kNullOnOwnFailure,  // a passed-on device library result may come with its text; the
                      // operation's own failures (E_OUTOFMEMORY, E_FAIL) leave null
  kHandedOut,         // the operation hands out its text whatever the result
};

class OutSlots {
 public:
  OutSlots() = default;
  OutSlots(const OutSlots&) = delete;
  OutSlots& operator=(const OutSlots&) = delete;
  ~OutSlots() {
    for (std::size_t g = 0; g < groups_; ++g) {
      for (std::size_t i = 0; i < group_[g].count; ++i) {
        void* value = slots_[group_[g].first + i];
        if (value != nullptr && value != sentinel()) {
          group_[g].release(value);
        }
      }
    }
  }

  // `count` adjacent out-pointers of type T* (an interface, or wchar_t for counted strings)
  // for the next call, each holding the sentinel.
  template <class T>
  T** take(std::size_t count = 1, OnFailure rule = OnFailure::kNull) {
    if (groups_ == group_.size() || used_ + count > slots_.size()) {
      std::abort();  // a test asking for more slots than there are
    }
    group_[groups_++] = Group{used_, count, rule, &release<T>, false, S_OK};
    for (std::size_t i = 0; i < count; ++i) {
      slots_[used_ + i] = sentinel();
    }
    T** first = reinterpret_cast<T**>(&slots_[used_]);
    used_ += count;
    return first;
  }

  // The result of the call that the slots taken since the previous record() were given to.
  HRESULT record(HRESULT hr) {
    for (std::size_t g = 0; g < groups_; ++g) {
      if (!group_[g].recorded) {
        group_[g].recorded = true;
        group_[g].result = hr;
      }
    }
    return hr;
  }

  // Every slot against the rule; one failure per broken slot, naming the call (in order of
  // taking) and the slot.
  void check() const {
    for (std::size_t g = 0; g < groups_; ++g) {
      const Group& group = group_[g];
      EXPECT_TRUE(group.recorded) << "call " << g << ": its result was never recorded";
      const bool mustBeNull =
          FAILED(group.result) && (group.rule == OnFailure::kNull ||
                                   (group.rule == OnFailure::kNullOnOwnFailure &&
                                    (group.result == E_OUTOFMEMORY || group.result == E_FAIL)));
      for (std::size_t i = 0; i < group.count; ++i) {
        const void* value = slots_[group.first + i];
        EXPECT_NE(value, sentinel()) << "call " << g << ", slot " << i << ", result " << std::hex
                                     << group.result << ": the caller's old value is still there";
        if (mustBeNull && value != sentinel()) {
          EXPECT_EQ(value, nullptr) << "call " << g << ", slot " << i << ", result " << std::hex
                                    << group.result << ": a failed call handed something out";
        }
      }
    }
  }

 private:
  struct Group {
    std::size_t first;
    std::size_t count;
    OnFailure rule;
    void (*release)(void*);
    bool recorded;
    HRESULT result;
  };

  static void* sentinel() {
    static char mark;
    return &mark;
  }

  template <class T>
  static void release(void* value) {
    if constexpr (std::is_same_v<T, wchar_t>) {
      FreeString(static_cast<wchar_t*>(value));
    } else {
      static_cast<T*>(value)->Release();
    }
  }

  std::array<void*, 16> slots_{};
  std::array<Group, 8> group_{};
  std::size_t used_ = 0;
  std::size_t groups_ = 0;
};

}  // namespace comtest
