#include "com/tests/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "com/detail/allocation_gate.h"

namespace comtest {
namespace {

std::atomic<bool> gArmed{false};
std::atomic<int> gCountdown{0};
std::atomic<bool> gTriggered{false};
std::atomic<int64_t> gLive{0};

bool refuseThisOne() noexcept {
  if (!gArmed.load()) {
    return false;
  }
  if (gCountdown.fetch_sub(1) == 0) {
    gArmed.store(false);
    gTriggered.store(true);
    return true;
  }
  return false;
}

void* allocate(std::size_t size) noexcept {
  if (refuseThisOne()) {
    return nullptr;
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) {
    gLive.fetch_add(1);
  }
  return p;
}

void release(void* p) noexcept {
  if (p != nullptr) {
    gLive.fetch_sub(1);
    std::free(p);
  }
}

}  // namespace

FailAllocation::FailAllocation(int n) {
  qm::com::detail::setAllocationGate(&refuseThisOne);
  gTriggered.store(false);
  gCountdown.store(n);
  gArmed.store(true);
}

FailAllocation::~FailAllocation() {
  gArmed.store(false);
}

bool FailAllocation::triggered() const {
  return gTriggered.load();
}

int64_t liveObjectAllocations() {
  return gLive.load();
}

}  // namespace comtest

void* operator new(std::size_t size) {
  void* p = comtest::allocate(size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
void* operator new[](std::size_t size) {
  void* p = comtest::allocate(size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return comtest::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return comtest::allocate(size);
}
void operator delete(void* p) noexcept {
  comtest::release(p);
}
void operator delete[](void* p) noexcept {
  comtest::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  comtest::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  comtest::release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  comtest::release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  comtest::release(p);
}
