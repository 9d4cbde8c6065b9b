/*
 * Hands out malloc blocks, unless a gate installed by setAllocationGate answers true, in which
 * case the allocation yields null.
 */
#include <atomic>
#include <cstdlib>

#include "com/detail/allocation_gate.h"

namespace qm::com::detail {
namespace {
std::atomic<AllocationGate> gGate{nullptr};
}  // namespace

void setAllocationGate(AllocationGate gate) noexcept {
  gGate.store(gate);
}

void* allocateBlock(std::size_t bytes) noexcept {
  // A relaxed load is enough here, since only the function pointer itself is read.
  const AllocationGate gate = gGate.load(std::memory_order_relaxed);
  if (gate != nullptr && gate()) {
    return nullptr;
  }
  return std::malloc(bytes);
}

}  // namespace qm::com::detail
