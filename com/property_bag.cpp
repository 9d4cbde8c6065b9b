/*
 * Implements a property bag that keeps tagged, typed values in `values_`, guarded by a recursive
 * pthread mutex (`CvzBagLock`). Most operations hold that lock for their whole body. Those that
 * can allocate run through GuardedCall, so a throw becomes a result code. CreateWithRoom places
 * the object and its value storage in one allocation. BulkFill holds the lock across a series of
 * fills and throws on the first failure. LockBag and UnlockBag let a caller keep the mutex across
 * calls; the levels are counted in `lockDepth_`, which the destructor gives back.
 */
#include "com/property_bag.h"

#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "com/counted_string.h"
#include "com/enumerators.h"
#include "hobl/quarks/synchronization.h"

namespace {

using LockScope = std::lock_guard<CvzBagLock>;

// Copies exactly `length` characters and adds no terminator; the length is passed on to the value
// store separately.
void copyText(wchar_t* room, const wchar_t* text, std::size_t length) noexcept {
  std::memcpy(room, text, length * sizeof(wchar_t));
}

}  // namespace

namespace {

// The && chain stops at the first failing step. The attributes are destroyed on every path after a
// successful init. On false, `mutex` is left uninitialised.
bool makeRecursiveMutex(pthread_mutex_t* mutex, bool priorityInheritance) noexcept {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    return false;
  }
  const bool made = (!priorityInheritance ||
                     pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0) &&
                    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}

}  // namespace

// Priority inheritance is tried only on a real-time kernel; otherwise, or if that attempt fails, a
// plain recursive mutex is made. `valid_` is false only when both attempts fail.
CvzBagLock::CvzBagLock() noexcept {
  // A real-time kernel that refuses priority inheritance still gets a lock that guards.
  valid_ = (nDAZIRIRIZ_1_0::nQMHOBL000::isRealtimeKernel() && makeRecursiveMutex(&mutex_, true)) ||
           makeRecursiveMutex(&mutex_, false);
}

// The mutex is destroyed only when it was initialised.
CvzBagLock::~CvzBagLock() {
  if (valid_) {
    pthread_mutex_destroy(&mutex_);
  }
}

CvzDynamicPropertyBag::CvzDynamicPropertyBag() {
  // A bag without its lock would run every operation unguarded.
  if (!lock_.isValid()) {
    // CreateInstance's GuardedCall reports this throw as E_OUTOFMEMORY.
    throw std::bad_alloc();
  }
}

CvzDynamicPropertyBag::~CvzDynamicPropertyBag() {
  // A thread that still holds LockBag levels here is the one releasing the last reference
  // (anyone else holding them would be using a bag it holds no reference to): give those
  // levels back so the mutex is free when it is destroyed.
  lock_.lock();
  // The lock taken just above is one level more than `lockDepth_`. For example, with a depth of 2
  // the mutex is held three times: the loop gives back two levels and the final unlock gives back
  // the third.
  while (lockDepth_ > 0) {
    --lockDepth_;
    lock_.unlock();
  }
  values_.clear();
  lock_.unlock();
}

// ---- making and filling in one go ----

void* CvzDynamicPropertyBag::operator new(std::size_t size, Room room) {
  // Guards against `size + room.bytes` wrapping around, which would give a block too small for the
  // object.
  if (room.bytes > static_cast<std::size_t>(-1) - size) {
    throw std::bad_alloc();
  }
  return ::operator new(size + room.bytes);
}

CQMComObject<CvzDynamicPropertyBag>* CvzDynamicPropertyBag::CreateWithRoom(std::size_t values,
                                                                           std::size_t textChars) {
  using Object = CQMComObject<CvzDynamicPropertyBag>;
  // The room starts at the first place behind the object where a value may lie.
  constexpr std::size_t kAlign = alignof(CvzPropertyValue);
  // Rounds the object size up to the value alignment. For example, a size of 100 with an alignment
  // of 8 gives an offset of 104.
  constexpr std::size_t kOffset = (sizeof(Object) + kAlign - 1) / kAlign * kAlign;
  static_assert(kAlign <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "operator new aligns the block");
  const std::size_t bytes = CvzPropertyValues::roomBytes(values, textChars);
  // Throws rather than let kOffset + bytes wrap.
  if (bytes > static_cast<std::size_t>(-1) - kOffset) {
    throw std::bad_alloc();
  }
  // The extra size is the padding up to kOffset plus the room; operator new adds sizeof(Object)
  // itself.
  Object* bag = new (Room{kOffset - sizeof(Object) + bytes}) Object();
  bag->values_.useRoom(reinterpret_cast<unsigned char*>(bag) + kOffset, values, textChars);
  // The bag comes back with count 1, and that reference is owned by the caller.
  bag->AddRef();
  return bag;
}

// Holds the bag lock from construction to destruction. If reserve throws, the destructor never
// runs, so the lock is released here before rethrowing.
CvzDynamicPropertyBag::BulkFill::BulkFill(CvzDynamicPropertyBag& bag, std::size_t values,
                                          std::size_t textChars)
    : bag_(bag), values_(bag.values_) {
  bag_.lock_.lock();
  try {
    values_.reserve(values, textChars);
  } catch (...) {
    bag_.lock_.unlock();
    throw;
  }
}

CvzDynamicPropertyBag::BulkFill::~BulkFill() {
  bag_.lock_.unlock();
}

// A null `text` is stored as a null string, not an empty one. The length comes from the caller,
// not from wcslen.
void CvzDynamicPropertyBag::BulkFill::setString(uint32_t tag, const wchar_t* text,
                                                std::size_t length) {
  check(values_.writeText(tag, length, text == nullptr,
                          [&](wchar_t* room) { copyText(room, text, length); }));
}

// Turns a failure code into a thrown HRESULT, so a bulk fill stops at its first failure.
void CvzDynamicPropertyBag::BulkFill::check(HRESULT hr) {
  if (FAILED(hr)) {
    ThrowResult(hr);
  }
}

// ---- enumerating ----

HRESULT CvzDynamicPropertyBag::enumerate(bool changedOnly, IvzSysEnumPropertyTag** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  // Growing the vector and creating the enumerator can both throw; GuardedCall turns those throws
  // into codes.
  return GuardedCall([&] {
    LockScope scope(lock_);
    // The enumerator gets its own copy of the tags (ascending, as the values are kept): later
    // changes to the bag do not show in it.
    std::vector<uint32_t> tags;
    for (const CvzPropertyValue& v : values_) {
      if (!changedOnly || v.changed) {
        // Reserves only once a tag qualifies, so a result with no tags allocates nothing.
        if (tags.empty()) {
          tags.reserve(values_.size());
        }
        tags.push_back(v.tag);
      }
    }
    // With no tags, the answer is S_FALSE, *out stays null and no enumerator is made.
    if (tags.empty()) {
      return S_FALSE;
    }
    return CvzTagVectorEnum::Create(std::move(tags), out);
  });
}

HRESULT CvzDynamicPropertyBag::EnumPropertyTags(IvzSysEnumPropertyTag** out) {
  return enumerate(false, out);
}

HRESULT CvzDynamicPropertyBag::EnumChangedTags(IvzSysEnumPropertyTag** out) {
  return enumerate(true, out);
}

// ---- presence and removal ----

HRESULT CvzDynamicPropertyBag::HasProperty(uint32_t tag) {
  LockScope scope(lock_);
  // An absent tag is not an error: it answers S_FALSE.
  return values_.find(tag) != nullptr ? S_OK : S_FALSE;
}

HRESULT CvzDynamicPropertyBag::GetPropertyType(uint32_t tag, int32_t* type) {
  if (type == nullptr) {
    return E_POINTER;
  }
  LockScope scope(lock_);
  const CvzPropertyValue* stored = values_.find(tag);
  if (stored == nullptr) {
    return E_PROPERTY_NOT_FOUND;
  }
  *type = static_cast<int32_t>(stored->kind());
  return S_OK;
}

HRESULT CvzDynamicPropertyBag::RemoveProperty(uint32_t tag) {
  LockScope scope(lock_);
  return values_.remove(tag) ? S_OK : E_PROPERTY_NOT_FOUND;
}

HRESULT CvzDynamicPropertyBag::RemoveAllProperties() {
  LockScope scope(lock_);
  values_.clear();
  return S_OK;
}

// ---- setters ----

template <class T>
HRESULT CvzDynamicPropertyBag::setPlain(uint32_t tag, const T& value) {
  // Writing may allocate, so the write runs under GuardedCall.
  return GuardedCall([&] {
    LockScope scope(lock_);
    return values_.write(tag, value);
  });
}

HRESULT CvzDynamicPropertyBag::SetPropertyBool(uint32_t tag, int32_t value) {
  // Any non-zero value is stored as true. For example, SetPropertyBool(tag, 7) followed by
  // GetPropertyBool reads back 1.
  return setPlain(tag, value != 0);
}

HRESULT CvzDynamicPropertyBag::SetPropertyLong(uint32_t tag, int32_t value) {
  return setPlain(tag, value);
}

HRESULT CvzDynamicPropertyBag::SetPropertyULong(uint32_t tag, uint32_t value) {
  return setPlain(tag, value);
}

HRESULT CvzDynamicPropertyBag::SetPropertyDouble(uint32_t tag, double value) {
  return setPlain(tag, value);
}

HRESULT CvzDynamicPropertyBag::SetPropertyGuid(uint32_t tag, _GUID value) {
  return setPlain(tag, value);
}

HRESULT CvzDynamicPropertyBag::SetPropertyTimestamp(uint32_t tag,
                                                    const vzSysAttrTimestampUTC* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  return setPlain(tag, *value);
}

HRESULT CvzDynamicPropertyBag::SetPropertyString(uint32_t tag, const wchar_t* value) {
  return GuardedCall([&] {
    // The length is taken before the lock is acquired. A null `value` gets length 0 plus the null
    // flag, which keeps it distinct from an empty text.
    const std::size_t length = value != nullptr ? std::wcslen(value) : 0;
    LockScope scope(lock_);
    return values_.writeText(tag, length, value == nullptr,
                             [&](wchar_t* room) { copyText(room, value, length); });
  });
}

HRESULT CvzDynamicPropertyBag::SetPropertyDateTime(uint32_t, const PropertyDateTime*) {
  return E_NOTIMPL;
}

// ---- getters ----

const CvzPropertyValue* CvzDynamicPropertyBag::find(uint32_t tag, PropertyType kind,
                                                    HRESULT& hr) const {
  // Sets `hr` on every path, so callers may return it unchanged.
  const CvzPropertyValue* stored = values_.find(tag);
  if (stored == nullptr) {
    hr = E_PROPERTY_NOT_FOUND;
    return nullptr;
  }
  if (stored->kind() != kind) {
    hr = E_PROPERTY_TYPE_MISMATCH;
    return nullptr;
  }
  hr = S_OK;
  return stored;
}

template <class T>
HRESULT CvzDynamicPropertyBag::getPlain(uint32_t tag, T* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  LockScope scope(lock_);
  HRESULT hr;
  // On a missing tag or a type mismatch, *value is left untouched and the code from find is
  // returned.
  if (const auto* stored = find(tag, CvzTemplatePropertyValue<T>::kKind, hr)) {
    *value = CvzTemplatePropertyValue<T>::in(*stored);
  }
  return hr;
}

HRESULT CvzDynamicPropertyBag::GetPropertyBool(uint32_t tag, int32_t* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  LockScope scope(lock_);
  HRESULT hr;
  const auto* stored = find(tag, PropertyType::Bool, hr);
  *value = stored != nullptr && stored->value.boolean ? 1 : 0;
  return hr;
}

HRESULT CvzDynamicPropertyBag::GetPropertyLong(uint32_t tag, int32_t* value) {
  return getPlain(tag, value);
}

HRESULT CvzDynamicPropertyBag::GetPropertyULong(uint32_t tag, uint32_t* value) {
  return getPlain(tag, value);
}

HRESULT CvzDynamicPropertyBag::GetPropertyDouble(uint32_t tag, double* value) {
  return getPlain(tag, value);
}

HRESULT CvzDynamicPropertyBag::GetPropertyGuid(uint32_t tag, _GUID* value) {
  return getPlain(tag, value);
}

HRESULT CvzDynamicPropertyBag::GetPropertyTimestamp(uint32_t tag, vzSysAttrTimestampUTC* value) {
  return getPlain(tag, value);
}

HRESULT CvzDynamicPropertyBag::GetPropertyString(uint32_t tag, wchar_t** value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  *value = nullptr;
  LockScope scope(lock_);
  HRESULT hr;
  const auto* stored = find(tag, PropertyType::String, hr);
  // A stored null string answers S_OK with *value null.
  if (stored == nullptr || stored->value.text.offset == CvzTextSpan::kNull) {
    return hr;
  }
  *value = AllocString(values_.textOf(*stored), stored->value.text.length);
  // The counted buffer belongs to the caller, who frees it with FreeString.
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CvzDynamicPropertyBag::GetPropertyDateTime(uint32_t tag, PropertyDateTime* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  *value = PropertyDateTime{-1, -1, -1, -1, -1, -1};
  LockScope scope(lock_);
  HRESULT hr;
  if (const auto* stored = find(tag, PropertyType::Timestamp, hr)) {
    *value = TimestampToDateTime(stored->value.timestamp);
  }
  return hr;
}

// ---- copying, the changed tags, locking ----

HRESULT CvzDynamicPropertyBag::CloneBag(IvzSysPropertyBag** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  return GuardedCall([&] {
    LockScope scope(lock_);
    // The copy is sized to this bag's value count and live text length. It carries count 1, owned
    // here until it is handed out or released.
    auto* copy = CreateWithRoom(values_.size(), values_.liveTextLength());
    // Nobody else knows the copy yet: it needs no lock of its own while it is filled. Its
    // texts are its own (a copy of each), and it starts with no tag marked changed.
    try {
      copy->values_.copyUnchanged(values_);
    } catch (...) {
      // Dropping the only reference destroys the half-filled copy.
      copy->Release();
      throw;
    }
    *out = copy;
    return S_OK;
  });
}

HRESULT CvzDynamicPropertyBag::ClearChangedTags() {
  LockScope scope(lock_);
  // Answers S_FALSE whenever clearChanged reports false.
  return values_.clearChanged() ? S_OK : S_FALSE;
}

HRESULT CvzDynamicPropertyBag::LockBag() {
  LockScope scope(lock_);
  // The scope's level is dropped when the function returns, so only the counted level stays held.
  // If lock() fails, the depth is unchanged and S_OK is still returned.
  if (lock_.lock()) {  // the level kept after returning
    ++lockDepth_;
  }
  return S_OK;
}

HRESULT CvzDynamicPropertyBag::UnlockBag() {
  LockScope scope(lock_);
  // Without a counted LockBag level, the answer is E_FAIL; the scope's own level is never given
  // away.
  if (lockDepth_ == 0) {
    return E_FAIL;
  }
  --lockDepth_;
  lock_.unlock();
  return S_OK;
}
