#include "com/property_bag.h"

#include <new>
#include <utility>

#include "com/enumerators.h"

namespace {

using LockScope = Toolyard::CqmAutoLock;

// Copies a host text into a string value; a copy that cannot be made is a memory failure.
void assignText(CqmBStr& field, const wchar_t* text) {
  if (!field.CopyFrom(text)) {
    throw std::bad_alloc();
  }
}

}  // namespace

CvzDynamicPropertyBag::CvzDynamicPropertyBag() {
  // A bag without its lock would run every operation unguarded.
  if (!lock_.isValid()) {
    throw std::bad_alloc();
  }
}

CvzDynamicPropertyBag::~CvzDynamicPropertyBag() {
  // A thread that still holds LockBag levels here is the one releasing the last reference
  // (anyone else holding them would be using a bag it holds no reference to): give those
  // levels back so the mutex is free when it is destroyed.
  lock_.Lock(-1);
  while (lockDepth_ > 0) {
    --lockDepth_;
    lock_.Unlock();
  }
  values_.clear();
  changedTags_.clear();
  lock_.Unlock();
}

// Typed write. Everything that can fail (the new value object, its map node, a string copy,
// the changed-tag node) happens before anything already stored is touched, so a failure
// leaves the bag exactly as it was.
template <class T, class Assign>
HRESULT CvzDynamicPropertyBag::write(uint32_t tag, Assign&& assign) {
  return GuardedCall([&] {
    LockScope scope(lock_);
    const auto it = values_.find(tag);
    if (it == values_.end()) {
      auto value = std::make_unique<CvzTemplatePropertyValue<T>>();
      assign(value->value);
      const auto stored = values_.emplace(tag, std::move(value)).first;
      try {
        changedTags_.insert(tag);
      } catch (...) {
        values_.erase(stored);
        throw;
      }
      return S_OK;
    }
    if (it->second->kind() != CvzTemplatePropertyValue<T>::kKind) {
      return E_PROPERTY_TYPE_MISMATCH;
    }
    T fresh{};
    assign(fresh);
    changedTags_.insert(tag);
    static_cast<CvzTemplatePropertyValue<T>&>(*it->second).value = std::move(fresh);
    return S_OK;
  });
}

template <class T>
const CvzTemplatePropertyValue<T>* CvzDynamicPropertyBag::find(uint32_t tag, HRESULT& hr) const {
  const auto it = values_.find(tag);
  if (it == values_.end()) {
    hr = E_PROPERTY_NOT_FOUND;
    return nullptr;
  }
  if (it->second->kind() != CvzTemplatePropertyValue<T>::kKind) {
    hr = E_PROPERTY_TYPE_MISMATCH;
    return nullptr;
  }
  hr = S_OK;
  return static_cast<const CvzTemplatePropertyValue<T>*>(it->second.get());
}

HRESULT CvzDynamicPropertyBag::enumerate(const std::set<uint32_t>& tags,
                                         IvzSysEnumPropertyTag** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  LockScope scope(lock_);
  if (tags.empty()) {
    return S_FALSE;
  }
  // The enumerator gets its own copy of the set: later changes to the bag do not show in it.
  return CvzTagSetEnum::Create(tags, out);
}

HRESULT CvzDynamicPropertyBag::EnumPropertyTags(IvzSysEnumPropertyTag** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;  // the tag copy below can fail before enumerate() gets to it
  return GuardedCall([&] {
    LockScope scope(lock_);
    std::set<uint32_t> tags;
    for (const auto& [tag, value] : values_) {
      tags.insert(tags.end(), tag);
    }
    return enumerate(tags, out);
  });
}

HRESULT CvzDynamicPropertyBag::EnumChangedTags(IvzSysEnumPropertyTag** out) {
  return GuardedCall([&] { return enumerate(changedTags_, out); });
}

HRESULT CvzDynamicPropertyBag::HasProperty(uint32_t tag) {
  LockScope scope(lock_);
  return values_.count(tag) != 0 ? S_OK : S_FALSE;
}

HRESULT CvzDynamicPropertyBag::GetPropertyType(uint32_t tag, int32_t* type) {
  if (type == nullptr) {
    return E_POINTER;
  }
  LockScope scope(lock_);
  const auto it = values_.find(tag);
  if (it == values_.end()) {
    return E_PROPERTY_NOT_FOUND;
  }
  *type = static_cast<int32_t>(it->second->kind());
  return S_OK;
}

HRESULT CvzDynamicPropertyBag::RemoveProperty(uint32_t tag) {
  LockScope scope(lock_);
  const auto it = values_.find(tag);
  if (it == values_.end()) {
    return E_PROPERTY_NOT_FOUND;
  }
  values_.erase(it);
  changedTags_.erase(tag);
  return S_OK;
}

HRESULT CvzDynamicPropertyBag::RemoveAllProperties() {
  LockScope scope(lock_);
  values_.clear();
  changedTags_.clear();
  return S_OK;
}

HRESULT CvzDynamicPropertyBag::SetPropertyBool(uint32_t tag, int32_t value) {
  return write<bool>(tag, [&](bool& field) { field = value != 0; });
}

HRESULT CvzDynamicPropertyBag::SetPropertyLong(uint32_t tag, int32_t value) {
  return write<int32_t>(tag, [&](int32_t& field) { field = value; });
}

HRESULT CvzDynamicPropertyBag::SetPropertyULong(uint32_t tag, uint32_t value) {
  return write<uint32_t>(tag, [&](uint32_t& field) { field = value; });
}

HRESULT CvzDynamicPropertyBag::SetPropertyDouble(uint32_t tag, double value) {
  return write<double>(tag, [&](double& field) { field = value; });
}

HRESULT CvzDynamicPropertyBag::SetPropertyGuid(uint32_t tag, _GUID value) {
  return write<_GUID>(tag, [&](_GUID& field) { field = value; });
}

HRESULT CvzDynamicPropertyBag::SetPropertyString(uint32_t tag, const wchar_t* value) {
  return write<CqmBStr>(tag, [&](CqmBStr& field) { assignText(field, value); });
}

HRESULT CvzDynamicPropertyBag::SetPropertyDateTime(uint32_t, const PropertyDateTime*) {
  return E_NOTIMPL;
}

HRESULT CvzDynamicPropertyBag::SetPropertyTimestamp(uint32_t tag,
                                                    const vzSysAttrTimestampUTC* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  return write<vzSysAttrTimestampUTC>(tag, [&](vzSysAttrTimestampUTC& field) { field = *value; });
}

HRESULT CvzDynamicPropertyBag::GetPropertyBool(uint32_t tag, int32_t* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  LockScope scope(lock_);
  HRESULT hr;
  const auto* stored = find<bool>(tag, hr);
  *value = stored != nullptr && stored->value ? 1 : 0;
  return hr;
}

template <class T>
HRESULT CvzDynamicPropertyBag::getPlain(uint32_t tag, T* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  LockScope scope(lock_);
  HRESULT hr;
  if (const auto* stored = find<T>(tag, hr)) {
    *value = stored->value;
  }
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

HRESULT CvzDynamicPropertyBag::GetPropertyString(uint32_t tag, wchar_t** value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  *value = nullptr;
  LockScope scope(lock_);
  HRESULT hr;
  const auto* stored = find<CqmBStr>(tag, hr);
  if (stored == nullptr || stored->value.Get() == nullptr) {
    return hr;
  }
  CqmBStr copy(stored->value);
  if (copy.Get() == nullptr) {
    return E_OUTOFMEMORY;
  }
  *value = copy.Detach();
  return S_OK;
}

HRESULT CvzDynamicPropertyBag::GetPropertyDateTime(uint32_t tag, PropertyDateTime* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  *value = PropertyDateTime{-1, -1, -1, -1, -1, -1};
  LockScope scope(lock_);
  HRESULT hr;
  if (const auto* stored = find<vzSysAttrTimestampUTC>(tag, hr)) {
    *value = TimestampToDateTime(stored->value);
  }
  return hr;
}

HRESULT CvzDynamicPropertyBag::GetPropertyTimestamp(uint32_t tag, vzSysAttrTimestampUTC* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  LockScope scope(lock_);
  HRESULT hr;
  if (const auto* stored = find<vzSysAttrTimestampUTC>(tag, hr)) {
    *value = stored->value;
  }
  return hr;
}

// Writes every value into `target` through its typed setters, so strings are duplicated.
HRESULT CvzDynamicPropertyBag::copyInto(CvzDynamicPropertyBag& target) {
  for (const auto& [tag, value] : values_) {
    HRESULT hr;
    switch (value->kind()) {
      case PropertyType::Bool:
        hr = target.SetPropertyBool(
            tag, static_cast<const CvzTemplatePropertyValue<bool>&>(*value).value ? 1 : 0);
        break;
      case PropertyType::Long:
        hr = target.SetPropertyLong(
            tag, static_cast<const CvzTemplatePropertyValue<int32_t>&>(*value).value);
        break;
      case PropertyType::ULong:
        hr = target.SetPropertyULong(
            tag, static_cast<const CvzTemplatePropertyValue<uint32_t>&>(*value).value);
        break;
      case PropertyType::Double:
        hr = target.SetPropertyDouble(
            tag, static_cast<const CvzTemplatePropertyValue<double>&>(*value).value);
        break;
      case PropertyType::Guid:
        hr = target.SetPropertyGuid(
            tag, static_cast<const CvzTemplatePropertyValue<_GUID>&>(*value).value);
        break;
      case PropertyType::String:
        hr = target.SetPropertyString(
            tag, static_cast<const CvzTemplatePropertyValue<CqmBStr>&>(*value).value.Get());
        break;
      case PropertyType::Timestamp:
        hr = target.SetPropertyTimestamp(
            tag,
            &static_cast<const CvzTemplatePropertyValue<vzSysAttrTimestampUTC>&>(*value).value);
        break;
      default:
        hr = E_FAIL;
        break;
    }
    if (FAILED(hr)) {
      return hr;
    }
  }
  return S_OK;
}

HRESULT CvzDynamicPropertyBag::CloneBag(IvzSysPropertyBag** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  return GuardedCall([&] {
    LockScope scope(lock_);
    auto* copy = CQMComObject<CvzDynamicPropertyBag>::CreateAndAddRef();
    const HRESULT hr = copyInto(*copy);
    if (FAILED(hr)) {
      copy->Release();
      return hr;
    }
    copy->ClearChangedTags();
    *out = copy;
    return S_OK;
  });
}

HRESULT CvzDynamicPropertyBag::ClearChangedTags() {
  LockScope scope(lock_);
  if (changedTags_.empty()) {
    return S_FALSE;
  }
  changedTags_.clear();
  return S_OK;
}

HRESULT CvzDynamicPropertyBag::LockBag() {
  LockScope scope(lock_);
  if (lock_.Lock(-1)) {
    ++lockDepth_;
  }
  return S_OK;
}

HRESULT CvzDynamicPropertyBag::UnlockBag() {
  LockScope scope(lock_);
  if (lockDepth_ == 0) {
    return E_FAIL;
  }
  --lockDepth_;
  lock_.Unlock();
  return S_OK;
}
