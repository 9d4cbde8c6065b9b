// Enumerators handed to the host: tag lists (IvzSysEnumPropertyTag) and item-name lists
// (IvzSysEnumStringList), all over one generic implementation on a standard container.
//
//  - IQMEnumOnSTLImpl supplies Next, Skip, Reset and Clone over a container and a position.
//  - CQMComEnumOnSTL adds the object root and the one-row interface map; clones are
//    CQMComObject<CQMComEnumOnSTL<...>>.
//  - CvzSysEnumPropertyTagsSTL<Coll> (vector or set of tags) and CvzSysEnumItemNamesSTL<Coll>
//    (list of wide strings, or a CvzNameTable) are the list kinds; each is also the copy
//    policy of its enumerator. Create() builds one over a fresh container and hands it out with one
//    reference.
//
// Ownership: the container is shared (std::shared_ptr) by an enumerator and all its clones,
// so a clone stays valid after its source is released; nobody modifies it after creation, so
// an enumerator shows a snapshot. An optional owner object is kept alive with one reference.
//
// Threads: enumerators have no lock; use one enumerator from one thread at a time. A source
// and its clones may be used on different threads (they only read the shared container).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "com/counted_string.h"
#include "com/interfaces.h"
#include "com/object.h"
#include "txl/StringBase.h"

template <class Itf, const _GUID* piid, class T, class Copy, class Coll, class ThreadModel>
class CQMComEnumOnSTL;

template <class Itf, const _GUID* piid, class T, class Copy, class Coll>
class IQMEnumOnSTLImpl : public Itf {
 public:
  // Hands out up to `count` elements into `array`. S_OK when all were handed out, S_FALSE
  // when fewer. E_POINTER for a null array or a null `fetched` with count other than 1
  // (nothing moves). E_FAIL without a container. E_OUTOFMEMORY when an element cannot be
  // copied: nothing is left to the caller and the position is where it was before the call.
  // Every slot the call can fill (the first min(count, elements left)) is emptied before the
  // first copy, so whatever the outcome none of them still holds the caller's old value;
  // slots beyond the elements left are not written.
  HRESULT Next(uint32_t count, T* array, uint32_t* fetched) override {
    if (array == nullptr || (fetched == nullptr && count != 1)) {
      return E_POINTER;
    }
    if (!m_container) {
      return E_FAIL;
    }
    const auto start = m_position;
    auto slot = start;
    for (uint32_t i = 0; i < count && slot != m_container->end(); ++i, ++slot) {
      array[i] = T{};
    }
    uint32_t n = 0;
    HRESULT hr = S_OK;
    while (n < count && m_position != m_container->end()) {
      hr = Copy::copy(&array[n], &*m_position);
      if (FAILED(hr)) {
        break;
      }
      ++m_position;
      ++n;
    }
    if (FAILED(hr)) {
      for (uint32_t i = 0; i < n; ++i) {
        Copy::destroy(&array[i]);
      }
      m_position = start;
      n = 0;
    }
    if (fetched != nullptr) {
      *fetched = n;
    }
    if (FAILED(hr)) {
      return hr;
    }
    return n < count ? S_FALSE : S_OK;
  }

  // S_OK when the position moved by `count`, S_FALSE when the end came first.
  HRESULT Skip(uint32_t count) override {
    if (!m_container) {
      return E_FAIL;
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (m_position == m_container->end()) {
        return S_FALSE;
      }
      ++m_position;
    }
    return S_OK;
  }

  HRESULT Reset() override {
    if (!m_container) {
      return E_FAIL;
    }
    m_position = m_container->begin();
    return S_OK;
  }

  // A new enumerator on the same container at the same position; both move independently.
  HRESULT Clone(Itf** out) override;

  // Starts on `container` (shared with clones) at its beginning; `owner`, when not null, is
  // kept alive with one reference. Called once, before the enumerator is handed out.
  void Init(IUnknown* owner, std::shared_ptr<const Coll> container) noexcept {
    if (owner != nullptr) {
      owner->AddRef();
    }
    m_owner = owner;
    m_container = std::move(container);
    m_position = m_container ? m_container->begin() : typename Coll::const_iterator{};
  }

 protected:
  IQMEnumOnSTLImpl() = default;
  ~IQMEnumOnSTLImpl() {
    // The container goes first (if this was its last user), then the owner.
    m_container.reset();
    if (m_owner != nullptr) {
      m_owner->Release();
    }
  }

  IUnknown* m_owner = nullptr;
  std::shared_ptr<const Coll> m_container;
  typename Coll::const_iterator m_position{};
};

template <class Itf, const _GUID* piid, class T, class Copy, class Coll, class ThreadModel>
class CQMComEnumOnSTL : public IQMEnumOnSTLImpl<Itf, piid, T, Copy, Coll>,
                        public CQMComObjectRootEx<ThreadModel> {
 public:
  static const QMComIntMapEntry* _GetEntries() {
    static constexpr QMComIntMapEntry kMap[] = {QMComEntry<CQMComEnumOnSTL, Itf>(piid),
                                                QMComMapEnd()};
    return kMap;
  }
};

template <class Itf, const _GUID* piid, class T, class Copy, class Coll>
HRESULT IQMEnumOnSTLImpl<Itf, piid, T, Copy, Coll>::Clone(Itf** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  using CloneObject =
      CQMComObject<CQMComEnumOnSTL<Itf, piid, T, Copy, Coll, CQMComMultiThreadModelNoCS>>;
  CloneObject* clone = nullptr;
  const HRESULT created = CloneObject::CreateInstance(&clone);
  if (FAILED(created)) {
    return created;
  }
  clone->Init(m_owner, m_container);
  clone->m_position = m_position;
  const HRESULT hr = clone->QueryInterface(piid, reinterpret_cast<void**>(out));
  if (FAILED(hr)) {
    delete clone;
  }
  return hr;
}

// Tag enumerator over a vector (builder's order) or a set (ascending) of 32-bit tags.
template <class Coll>
class CvzSysEnumPropertyTagsSTL
    : public CQMComEnumOnSTL<IvzSysEnumPropertyTag, &IID_IvzSysEnumPropertyTag, uint32_t,
                             CvzSysEnumPropertyTagsSTL<Coll>, Coll, CQMComMultiThreadModelNoCS> {
 public:
  static_assert(sizeof(typename Coll::value_type) == 4, "tags are 32-bit");

  static const QMComIntMapEntry* _GetEntries() {
    static constexpr QMComIntMapEntry kMap[] = {
        QMComEntry<CvzSysEnumPropertyTagsSTL, IvzSysEnumPropertyTag>(&IID_IvzSysEnumPropertyTag),
        QMComMapEnd()};
    return kMap;
  }

  // Copy policy.
  static HRESULT copy(uint32_t* dest, const typename Coll::value_type* src) noexcept {
    *dest = static_cast<uint32_t>(*src);
    return S_OK;
  }
  static void destroy(uint32_t*) noexcept {}

  // Hands out a new enumerator that owns a copy of (or takes over) `tags`, positioned at the
  // first tag, with one reference: S_OK. E_POINTER for a null out; E_OUTOFMEMORY with null
  // in *out and nothing leaked.
  template <class C>
  static HRESULT Create(C&& tags, IvzSysEnumPropertyTag** out) noexcept {
    if (out == nullptr) {
      return E_POINTER;
    }
    *out = nullptr;
    return GuardedCall([&] {
      auto container = std::make_shared<const Coll>(std::forward<C>(tags));
      auto* object = CQMComObject<CvzSysEnumPropertyTagsSTL>::CreateAndAddRef();
      object->Init(nullptr, std::move(container));
      *out = object;
      return S_OK;
    });
  }
};

// Item-name enumerator over a list of wide strings; every name handed out by Next is a new
// counted wide buffer owned by the caller (an empty name gives an empty buffer, not null).
template <class Coll>
class CvzSysEnumItemNamesSTL
    : public CQMComEnumOnSTL<IvzSysEnumStringList, &IID_IvzSysEnumStringList, wchar_t*,
                             CvzSysEnumItemNamesSTL<Coll>, Coll, CQMComMultiThreadModelNoCS> {
 public:
  static const QMComIntMapEntry* _GetEntries() {
    static constexpr QMComIntMapEntry kMap[] = {
        QMComEntry<CvzSysEnumItemNamesSTL, IvzSysEnumStringList>(&IID_IvzSysEnumStringList),
        QMComMapEnd()};
    return kMap;
  }

  // Copy policy.
  static HRESULT copy(wchar_t** dest, const typename Coll::value_type* src) noexcept {
    *dest = AllocString(src->c_str(), static_cast<uint32_t>(src->length()));
    return *dest == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  static void destroy(wchar_t** p) noexcept {
    FreeString(*p);
    *p = nullptr;
  }

  // As CvzSysEnumPropertyTagsSTL::Create, for names.
  template <class C>
  static HRESULT Create(C&& names, IvzSysEnumStringList** out) noexcept {
    if (out == nullptr) {
      return E_POINTER;
    }
    *out = nullptr;
    return GuardedCall([&] {
      auto container = std::make_shared<const Coll>(std::forward<C>(names));
      auto* object = CQMComObject<CvzSysEnumItemNamesSTL>::CreateAndAddRef();
      object->Init(nullptr, std::move(container));
      *out = object;
      return S_OK;
    });
  }
};

// Names in two heap blocks however many there are: one of characters (each name followed by
// its terminator) and one of views into it. Its elements answer c_str() and length() as the
// wide strings of a list do, so the item-name enumerator serves both. Movable, not copyable
// (the views point into the table's own characters).
class CvzNameTable {
 public:
  class Name {
   public:
    const wchar_t* c_str() const noexcept { return text_; }
    std::size_t length() const noexcept { return length_; }

   private:
    friend class CvzNameTable;
    const wchar_t* text_;
    std::size_t length_;
  };
  using value_type = Name;
  using const_iterator = const Name*;

  CvzNameTable() = default;
  CvzNameTable(CvzNameTable&& other) noexcept
      : chars_(std::move(other.chars_)),
        used_(std::exchange(other.used_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        names_(std::move(other.names_)) {}
  CvzNameTable& operator=(CvzNameTable&&) = delete;
  CvzNameTable(const CvzNameTable&) = delete;
  CvzNameTable& operator=(const CvzNameTable&) = delete;

  // Room for `names` more names of `chars` characters in all, so that appending them takes no
  // allocation. Throws std::bad_alloc.
  void reserve(std::size_t names, std::size_t chars) {
    names_.reserve(names_.size() + names);
    growChars(used_ + chars + names);
  }
  // Appends a copy of length characters of text. Throws std::bad_alloc (the table unchanged).
  void append(const wchar_t* text, std::size_t length) {
    if (names_.size() == names_.capacity()) {
      names_.reserve(names_.empty() ? 8 : 2 * names_.size());
    }
    if (capacity_ - used_ <= length) {
      growChars(std::max(used_ + length + 1, 2 * capacity_));
    }
    // Nothing fails from here on.
    Name name;
    name.text_ = chars_.get() + used_;
    name.length_ = length;
    std::copy_n(text, length, chars_.get() + used_);
    chars_[used_ + length] = L'\0';
    used_ += length + 1;
    names_.push_back(name);
  }

  const_iterator begin() const noexcept { return names_.data(); }
  const_iterator end() const noexcept { return names_.data() + names_.size(); }
  std::size_t size() const noexcept { return names_.size(); }
  bool empty() const noexcept { return names_.empty(); }

 private:
  // Moves the characters into a block of at least capacity characters, the views following.
  void growChars(std::size_t capacity) {
    if (capacity <= capacity_) {
      return;
    }
    std::unique_ptr<wchar_t[]> grown(new wchar_t[capacity]);
    std::copy_n(chars_.get(), used_, grown.get());
    for (Name& name : names_) {
      name.text_ = grown.get() + (name.text_ - chars_.get());
    }
    chars_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<wchar_t[]> chars_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::vector<Name> names_;
};

// The list kinds in use.
using CvzTagVectorEnum = CvzSysEnumPropertyTagsSTL<std::vector<uint32_t>>;
using CvzTagSetEnum = CvzSysEnumPropertyTagsSTL<std::set<uint32_t>>;
using CvzItemNameEnum = CvzSysEnumItemNamesSTL<std::list<qm::txl::WideString>>;
using CvzItemNameTableEnum = CvzSysEnumItemNamesSTL<CvzNameTable>;
