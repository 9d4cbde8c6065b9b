// Internal: the one place where the object model takes raw heap blocks (the counted wide
// buffers must come from malloc, because the host frees them with free).
//
// Tests install a gate to make chosen allocations fail, so every error path can be driven;
// in the product no gate is installed and the check is one relaxed atomic load. The symbols
// are hidden like everything else in the library and are not part of any public header.
#pragma once

#include <cstddef>

namespace qm::com::detail {

// Answers true to refuse the allocation being made.
using AllocationGate = bool (*)() noexcept;

void setAllocationGate(AllocationGate gate) noexcept;

// malloc, or null when a test gate refuses.
void* allocateBlock(std::size_t bytes) noexcept;

}  // namespace qm::com::detail
