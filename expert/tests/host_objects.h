// What the tests and the benchmarks play the host with: a firmware image, an item collector and
// a gate that holds the refresh thread between passes. No test framework in here, so the
// benchmarks and the budget driver use the same objects as the tests.
//
// The image and the collector live on the caller's stack; their reference counts only show
// what the expert did with them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "canbus/zulcan_sim_control.h"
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

// Counts the bags it is handed. With recordNames it also notes each bag's item name; after
// keepBags it holds one reference on each bag until releaseAll (as a host gathering the items
// does); from call number failAt (1-based) on it answers `failure`.
class TestCollector final : public ItemPropertyCollector {
 public:
  TestCollector() = default;
  TestCollector(int failAt, HRESULT failure) : failAt_(failAt), failure_(failure) {}
  ~TestCollector() { releaseAll(); }
  TestCollector(const TestCollector&) = delete;
  TestCollector& operator=(const TestCollector&) = delete;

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
    if (keep_) {
      bag->AddRef();
      kept_.push_back(bag);
    }
    return failAt_ != 0 && calls >= failAt_ ? failure_ : S_OK;
  }

  // From now on keeps every bag; room for `expected` of them is made now, so keeping them
  // costs no allocation while the expert is walking its items.
  void keepBags(std::size_t expected) {
    keep_ = true;
    kept_.reserve(expected);
  }

  // Releases the kept bags; returns how many there were.
  std::size_t releaseAll() {
    const std::size_t count = kept_.size();
    for (IvzSysPropertyBag* bag : kept_) {
      bag->Release();
    }
    kept_.clear();
    return count;
  }

  bool recordNames = false;
  int calls = 0;
  std::vector<std::string> seen;

 private:
  int failAt_ = 0;
  HRESULT failure_ = S_OK;
  bool keep_ = false;
  std::vector<IvzSysPropertyBag*> kept_;
};

// Holds the refresh thread at the start of a pass: on entry to getNumberOfDevices, with no
// registry lock held, so host operations never meet the loop while it is parked. Every wait
// gives up after timeoutMs and answers false; the caller decides whether that is a failure
// (tests assert, the benchmarks throw).
class RefreshGate {
 public:
  explicit RefreshGate(int timeoutMs) : timeoutMs_(timeoutMs) {}
  ~RefreshGate() { unpark(); }
  RefreshGate(const RefreshGate&) = delete;
  RefreshGate& operator=(const RefreshGate&) = delete;

  // Returns once the thread is held at the start of its next pass.
  [[nodiscard]] bool park() {
    if (!parked_) {
      zulcanSimCloseGate(kPoll, ZULCAN_SIM_GATE_ENTRY);
      parked_ = true;
    }
    return waitAt(ZULCAN_SIM_GATE_ENTRY);
  }

  void unpark() {
    if (parked_) {
      zulcanSimOpenGate(kPoll, ZULCAN_SIM_GATE_ENTRY);
      parked_ = false;
    }
  }

  // With the thread parked: lets it run exactly one pass and returns once it is held again at
  // the start of the following one. Opening and closing a gate are two calls, and the thread
  // may run any number of passes between them; so the pass is let through in two steps, with
  // the exit gate of the same call holding the thread while the entry gate closes again.
  [[nodiscard]] bool stepOnePass() {
    zulcanSimCloseGate(kPoll, ZULCAN_SIM_GATE_EXIT);
    zulcanSimOpenGate(kPoll, ZULCAN_SIM_GATE_ENTRY);
    const bool left = waitAt(ZULCAN_SIM_GATE_EXIT);
    zulcanSimCloseGate(kPoll, ZULCAN_SIM_GATE_ENTRY);
    zulcanSimOpenGate(kPoll, ZULCAN_SIM_GATE_EXIT);
    return left && waitAt(ZULCAN_SIM_GATE_ENTRY);
  }

 private:
  static constexpr char kPoll[] = "getNumberOfDevices";

  bool waitAt(int where) const { return zulcanSimWaitAtGate(kPoll, where, 1, timeoutMs_) == 1; }

  int timeoutMs_;
  bool parked_ = false;
};

}  // namespace experttest
