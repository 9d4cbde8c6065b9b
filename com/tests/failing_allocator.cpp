#include "com/tests/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "com/detail/allocation_gate.h"

// With the linker option --wrap=malloc (and calloc, realloc), the executable's own calls of those
// functions come to the __wrap_ versions below and __real_ names the C library's; the INI tests
// link that way, because the INI library takes its memory from malloc. Elsewhere the __real_
// names stay unresolved (weak, null) and nothing calls the __wrap_ versions.
extern "C" {
void* __real_malloc(std::size_t) __attribute__((weak));
void* __real_calloc(std::size_t, std::size_t) __attribute__((weak));
void* __real_realloc(void*, std::size_t) __attribute__((weak));
}

namespace comtest {
namespace {

// Counted per thread: only the thread that armed a failure sees it, so the allocations of
// other threads (a refresh loop, a firmware worker) never shift which allocation fails.
thread_local bool tArmed = false;
thread_local int tCountdown = 0;
thread_local bool tTriggered = false;
thread_local int64_t tStringBlocks = 0;
std::atomic<int64_t> gLive{0};

// Also the object model's gate for counted-string blocks, installed for the whole run so that
// they are counted from the start.
bool refuseThisOne() noexcept {
  if (!tArmed) {
    return false;
  }
  if (tCountdown-- == 0) {
    tArmed = false;
    tTriggered = true;
    return true;
  }
  return false;
}

// malloc itself, not counted again when the executable's malloc calls are wrapped.
void* rawMalloc(std::size_t size) noexcept {
  return __real_malloc != nullptr ? __real_malloc(size) : std::malloc(size);
}

bool refuseStringBlock() noexcept {
  if (refuseThisOne()) {
    return true;
  }
  ++tStringBlocks;
  return false;
}

[[maybe_unused]] const bool gGateInstalled = [] {
  qm::com::detail::setAllocationGate(&refuseStringBlock);
  return true;
}();

void* allocate(std::size_t size) noexcept {
  if (refuseThisOne()) {
    return nullptr;
  }
  void* p = rawMalloc(size == 0 ? 1 : size);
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
  qm::com::detail::setAllocationGate(&refuseStringBlock);
  tTriggered = false;
  tCountdown = n;
  tArmed = true;
}

FailAllocation::~FailAllocation() {
  tArmed = false;
}

bool FailAllocation::triggered() const {
  return tTriggered;
}

int64_t liveObjectAllocations() {
  return gLive.load();
}

int64_t stringBlocksMade() {
  return tStringBlocks;
}

}  // namespace comtest

extern "C" {
void* __wrap_malloc(std::size_t size) {
  return comtest::refuseThisOne() ? nullptr : __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
  return comtest::refuseThisOne() ? nullptr : __real_calloc(count, size);
}
void* __wrap_realloc(void* p, std::size_t size) {
  return comtest::refuseThisOne() ? nullptr : __real_realloc(p, size);
}
}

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
