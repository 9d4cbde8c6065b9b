// A property bag driven by a byte-coded sequence of operations, checked against a plain model:
// a map from tag to (kind, value) and the set of tags written since the last clear. Writes go
// through the setters or, in runs, through the one-go filling the expert uses (BulkFill), and
// the bag is now and then replaced by a copy of itself made with room (CreateWithRoom): both
// must keep matching the same model.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "com/counted_string.h"
#include "com/property_bag.h"
#include "com/tests/bag_helpers.h"

namespace {

using comtest::Ref;

struct Value {
  int32_t kind = 0;  // PropertyType
  uint64_t bits = 0;
  uint64_t more = 0;  // timestamps: the seconds; GUIDs: their last eight bytes
  std::wstring text;
  bool nullText = false;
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
    case 5: {
      _GUID g{};
      check(bag->GetPropertyGuid(tag, &g) == S_OK);
      uint64_t first = 0;
      uint64_t last = 0;
      std::memcpy(&first, &g, 8);
      std::memcpy(&last, reinterpret_cast<const char*>(&g) + 8, 8);
      check(first == v.bits && last == v.more);
      break;
    }
    case 6: {
      wchar_t* s = reinterpret_cast<wchar_t*>(8);
      check(bag->GetPropertyString(tag, &s) == S_OK);
      if (v.nullText) {
        check(s == nullptr);
      } else {
        check(s != nullptr && StringLength(s) == v.text.size() && v.text == s);
      }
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

std::wstring textFrom(Reader& in) {
  std::wstring text;
  for (int n = in.byte() & 15; n > 0; --n)
    text += static_cast<wchar_t>((in.u32() & 0x7FFFFFFF) | 1);
  return text;
}

CvzDynamicPropertyBag& objectOf(IvzSysPropertyBag3* bag) {
  return *static_cast<CQMComObject<CvzDynamicPropertyBag>*>(bag);
}

// Up to eight writes through one BulkFill, after room for some values and characters; the first
// mismatch ends the run, as it ends the expert's filling, and leaves what came before.
void fillRun(Reader& in, IvzSysPropertyBag3* bag, Model& m) {
  const std::size_t values = in.byte() & 15;
  const std::size_t chars = in.byte();
  const int writes = in.byte() & 7;
  bool mismatched = false;
  const HRESULT hr = GuardedCall([&] {
    CvzDynamicPropertyBag::BulkFill fill(objectOf(bag), values, chars);
    for (int i = 0; i < writes; ++i) {
      const uint8_t op = in.byte();
      const uint32_t tag = (op & 0x80) ? in.u32() : in.byte() & 7;
      const auto it = m.values.find(tag);
      const int32_t kind = (op & 3) == 0 ? 1 : (op & 3) == 1 ? 2 : (op & 3) == 2 ? 3 : 6;
      mismatched = it != m.values.end() && it->second.kind != kind;
      Value v;
      v.kind = kind;
      switch (kind) {
        case 1:
          v.bits = in.byte() & 1;
          fill.setBool(tag, v.bits != 0);
          break;
        case 2:
          v.bits = in.u32();
          fill.setLong(tag, static_cast<int32_t>(v.bits));
          break;
        case 3:
          v.bits = in.u32();
          fill.setULong(tag, static_cast<uint32_t>(v.bits));
          break;
        default:
          v.nullText = (op & 4) != 0;
          if (!v.nullText) {
            v.text = textFrom(in);
          }
          fill.setString(tag, v.nullText ? nullptr : v.text.c_str(), v.text.size());
          break;
      }
      check(!mismatched);  // a mismatch must have thrown
      m.values[tag] = v;
      m.changed.insert(tag);
    }
    return S_OK;
  });
  check(hr == (mismatched ? E_PROPERTY_TYPE_MISMATCH : S_OK));
}

HRESULT setOther(IvzSysPropertyBag3* bag, uint32_t tag, const Value& v) {
  if (v.kind == 4) {
    double d = 0;
    std::memcpy(&d, &v.bits, sizeof d);
    return bag->SetPropertyDouble(tag, d);
  }
  if (v.kind == 5) {
    _GUID g{};
    std::memcpy(&g, &v.bits, 8);
    std::memcpy(reinterpret_cast<char*>(&g) + 8, &v.more, 8);
    return bag->SetPropertyGuid(tag, g);
  }
  const vzSysAttrTimestampUTC t{v.bits, static_cast<int64_t>(v.more)};
  return bag->SetPropertyTimestamp(tag, &t);
}

// A bag made with room (none, too little or plenty) and filled in one go with the model's values
// in tag order: it reads exactly as the bag it replaces, every tag marked changed.
Ref<IvzSysPropertyBag3> refilled(Reader& in, Model& m) {
  const std::size_t values = in.byte() & 31;
  const std::size_t chars = in.byte();
  Ref<IvzSysPropertyBag3> bag(CvzDynamicPropertyBag::CreateWithRoom(values, chars));
  CvzDynamicPropertyBag::BulkFill fill(objectOf(bag.get()), 0, 0);
  for (const auto& [tag, v] : m.values) {
    switch (v.kind) {
      case 1:
        fill.setBool(tag, v.bits != 0);
        break;
      case 2:
        fill.setLong(tag, static_cast<int32_t>(v.bits));
        break;
      case 3:
        fill.setULong(tag, static_cast<uint32_t>(v.bits));
        break;
      case 6:
        fill.setString(tag, v.nullText ? nullptr : v.text.c_str(), v.text.size());
        break;
      default:
        // The kinds the filling has no setter for go through the bag's own setters, which
        // take the lock the filling holds once more.
        check(setOther(bag.get(), tag, v) == S_OK);
        break;
    }
  }
  m.changed.clear();
  for (const auto& [tag, v] : m.values) {
    m.changed.insert(tag);
  }
  return bag;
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
        const std::wstring text = textFrom(in);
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
      case 14:
        switch (in.byte() & 3) {
          case 0: {
            Value v;
            v.kind = 5;
            v.bits = static_cast<uint64_t>(in.u32()) << 32 | in.u32();
            v.more = static_cast<uint64_t>(in.u32()) << 32 | in.u32();
            expectWrite(m, tag, 5, setOther(bag.get(), tag, v), [&](Value& w) { w = v; });
            break;
          }
          case 1:
            expectWrite(m, tag, 6, bag->SetPropertyString(tag, nullptr),
                        [&](Value& v) { v.nullText = true; });
            break;
          case 2:
            fillRun(in, bag.get(), m);
            break;
          default:
            bag = refilled(in, m);
            break;
        }
        break;
      default:
        checkAll(bag.get(), m);
        break;
    }
  }
  checkAll(bag.get(), m);
  return 0;
}
