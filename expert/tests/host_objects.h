// Host-side objects the tests hand to the expert: a firmware image and an item collector.
// Both live on the test's stack; their reference counts only show what the expert did.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "com/counted_string.h"
#include "com/interfaces.h"

namespace experttest {

// An image of 16 bytes that counts its references.
class TestImage final : public FirmwareImage {
 public:
  HRESULT QueryInterface(const _GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  HRESULT GetSize(uint32_t* size) override {
    *size = sizeof bytes;
    return S_OK;
  }
  HRESULT GetData(const uint8_t** data) override {
    *data = bytes;
    return S_OK;
  }
  std::atomic<uint32_t> refs{1};
  uint8_t bytes[16] = {1, 2, 3};
};

// Counts the bags it is handed and keeps none. With recordNames it also notes each bag's item
// name; from call number failAt (1-based) on it answers `failure`.
class TestCollector final : public ItemPropertyCollector {
 public:
  TestCollector() = default;
  TestCollector(int failAt, HRESULT failure) : failAt_(failAt), failure_(failure) {}
  HRESULT QueryInterface(const _GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT HostReservedA() override { return E_NOTIMPL; }
  HRESULT HostReservedB() override { return E_NOTIMPL; }
  HRESULT CollectItem(IvzSysPropertyBag* bag) override {
    ++calls;
    if (recordNames) {
      wchar_t* name = nullptr;
      bag->GetPropertyString(0x0101D000, &name);
      std::string text;
      for (const wchar_t* c = name; c != nullptr && *c != 0; ++c) {
        text += static_cast<char>(*c);
      }
      FreeString(name);
      seen.push_back(text);
    }
    return failAt_ != 0 && calls >= failAt_ ? failure_ : S_OK;
  }
  bool recordNames = false;
  int calls = 0;
  std::vector<std::string> seen;

 private:
  int failAt_ = 0;
  HRESULT failure_ = S_OK;
};

}  // namespace experttest
