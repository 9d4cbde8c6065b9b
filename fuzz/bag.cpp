// A property bag driven by a byte-coded sequence of operations, checked against a plain model:
// a map from tag to (kind, value) and the set of tags written since the last clear.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "com/counted_string.h"
#include "com/tests/bag_helpers.h"

namespace {

using comtest::Ref;

struct Value {
  int32_t kind = 0;  // PropertyType
  uint64_t bits = 0;
  uint64_t more = 0;  // timestamps: the seconds
  std::wstring text;
};

struct Model {
  std::map<uint32_t, Value> values;
  std::set<uint32_t> changed;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = v << 8 | byte();
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void check(bool ok) {
  if (!ok)
    abort();
}

std::set<uint32_t> tagsOf(IvzSysEnumPropertyTag* e) {
  auto list = comtest::drain(e);
  return std::set<uint32_t>(list.begin(), list.end());
}

template <class F>
void expectWrite(Model& m, uint32_t tag, int32_t kind, HRESULT hr, F store) {
  const auto it = m.values.find(tag);
  if (it != m.values.end() && it->second.kind != kind) {
    check(hr == E_PROPERTY_TYPE_MISMATCH);
    return;
  }
  check(hr == S_OK);
  Value v;
  v.kind = kind;
  store(v);
  m.values[tag] = v;
  m.changed.insert(tag);
}

// The stored value of `tag` read back through its own getter must equal the model's.
void checkValue(IvzSysPropertyBag2* bag, uint32_t tag, const Value& v) {
  int32_t type = 0;
  check(bag->GetPropertyType(tag, &type) == S_OK && type == v.kind);
  switch (v.kind) {
    case 1: {
      int32_t b = 7;
      check(bag->GetPropertyBool(tag, &b) == S_OK && static_cast<uint64_t>(b != 0) == v.bits);
      break;
    }
    case 2: {
      int32_t l = 0;
      check(bag->GetPropertyLong(tag, &l) == S_OK && static_cast<uint32_t>(l) == v.bits);
      break;
    }
    case 3: {
      uint32_t u = 0;
      check(bag->GetPropertyULong(tag, &u) == S_OK && u == v.bits);
      break;
    }
    case 4: {
      double d = 0;
      check(bag->GetPropertyDouble(tag, &d) == S_OK);
      uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      check(bits == v.bits);
      break;
    }
    case 6: {
      wchar_t* s = nullptr;
      check(bag->GetPropertyString(tag, &s) == S_OK && s != nullptr && v.text == s);
      FreeString(s);
      break;
    }
    case 7: {
      vzSysAttrTimestampUTC t{};
      check(bag->GetPropertyTimestamp(tag, &t) == S_OK);
      check(t.fraction == v.bits && static_cast<uint64_t>(t.seconds) == v.more);
      break;
    }
    default:
      break;
  }
}

void checkAll(IvzSysPropertyBag2* bag, const Model& m) {
  Ref<IvzSysEnumPropertyTag> all;
  const HRESULT hr = bag->EnumPropertyTags(all.out());
  check(hr == (m.values.empty() ? S_FALSE : S_OK));
  std::set<uint32_t> expected;
  for (const auto& [tag, v] : m.values) {
    expected.insert(tag);
    checkValue(bag, tag, v);
  }
  check(tagsOf(all.get()) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  auto bag = comtest::newBag();
  Model m;
  while (!in.empty()) {
    const uint8_t op = in.byte();
    // Few distinct tags, so operations meet each other's values.
    const uint32_t tag = (op & 0x80) ? in.u32() : in.byte() & 7;
    switch (op & 0x0F) {
      case 0: {
        const int32_t b = in.byte() & 1;
        expectWrite(m, tag, 1, bag->SetPropertyBool(tag, b), [&](Value& v) { v.bits = b; });
        break;
      }
      case 1: {
        const uint32_t x = in.u32();
        expectWrite(m, tag, 2, bag->SetPropertyLong(tag, static_cast<int32_t>(x)),
                    [&](Value& v) { v.bits = x; });
        break;
      }
      case 2: {
        const uint32_t x = in.u32();
        expectWrite(m, tag, 3, bag->SetPropertyULong(tag, x), [&](Value& v) { v.bits = x; });
        break;
      }
      case 3: {
        const uint64_t bits = static_cast<uint64_t>(in.u32()) << 32 | in.u32();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        expectWrite(m, tag, 4, bag->SetPropertyDouble(tag, d), [&](Value& v) { v.bits = bits; });
        break;
      }
      case 4: {
        std::wstring text;
        for (int n = in.byte() & 15; n > 0; --n)
          text += static_cast<wchar_t>((in.u32() & 0x7FFFFFFF) | 1);
        expectWrite(m, tag, 6, bag->SetPropertyString(tag, text.c_str()),
                    [&](Value& v) { v.text = text; });
        break;
      }
      case 5: {
        vzSysAttrTimestampUTC t{};
        t.fraction = static_cast<uint64_t>(in.u32()) << 32 | in.u32();
        t.seconds = static_cast<int64_t>(static_cast<uint64_t>(in.u32()) << 32 | in.u32());
        expectWrite(m, tag, 7, bag->SetPropertyTimestamp(tag, &t), [&](Value& v) {
          v.bits = t.fraction;
          v.more = static_cast<uint64_t>(t.seconds);
        });
        break;
      }
      case 6: {
        const HRESULT hr = bag->RemoveProperty(tag);
        check(hr == (m.values.erase(tag) ? S_OK : E_PROPERTY_NOT_FOUND));
        m.changed.erase(tag);
        break;
      }
      case 7:
        check(bag->HasProperty(tag) == (m.values.count(tag) ? S_OK : S_FALSE));
        break;
      case 8: {
        const HRESULT hr = bag->ClearChangedTags();
        check(hr == (m.changed.empty() ? S_FALSE : S_OK));
        m.changed.clear();
        break;
      }
      case 9: {
        Ref<IvzSysEnumPropertyTag> e;
        const HRESULT hr = bag->EnumChangedTags(e.out());
        check(hr == (m.changed.empty() ? S_FALSE : S_OK));
        check(tagsOf(e.get()) == m.changed);
        break;
      }
      case 10: {
        check(bag->RemoveAllProperties() == S_OK);
        m.values.clear();
        m.changed.clear();
        break;
      }
      case 11: {
        // A clone holds the same values; changing it leaves the original alone.
        Ref<IvzSysPropertyBag> copy;
        check(bag->CloneBag(copy.out()) == S_OK && copy);
        Ref<IvzSysPropertyBag2> copy2;
        check(copy->QueryInterface(&IID_IvzSysPropertyBag2,
                                   reinterpret_cast<void**>(copy2.out())) == S_OK);
        checkAll(copy2.get(), m);
        copy->RemoveAllProperties();
        copy->SetPropertyLong(tag, 1);
        break;
      }
      case 12: {
        // Getters of another kind report the mismatch; absent tags report not-found.
        int32_t l = 0;
        const HRESULT hr = bag->GetPropertyLong(tag, &l);
        const auto it = m.values.find(tag);
        check(hr == (it == m.values.end()   ? E_PROPERTY_NOT_FOUND
                     : it->second.kind == 2 ? S_OK
                                            : E_PROPERTY_TYPE_MISMATCH));
        break;
      }
      case 13:
        check(bag->LockBag() == S_OK);
        check(bag->UnlockBag() == S_OK);
        break;
      default:
        checkAll(bag.get(), m);
        break;
    }
  }
  checkAll(bag.get(), m);
  return 0;
}
