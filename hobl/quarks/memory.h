// Status-aware allocation: new-expressions that report a failure in a tStatus instead of
// throwing. They return null at once when the status already holds an error, and record
// statusOutOfMemory when memory is short; a new-expression using them then yields null and
// constructs nothing, so callers test the status (or the pointer) afterwards:
//
//   tStatus status;
//   auto* tags = new (status) uint32_t[count];
//   if (status.isFatal()) { ... }
//   delete[] tags;
//
// Memory from these operators is released with the ordinary delete / delete[].
#pragma once

#include <cstddef>

#include "hobl/quarks/status.h"

void* operator new(std::size_t size, nDAZIRIRIZ_1_0::nQMHOBL000::tStatus& status) noexcept;
void* operator new[](std::size_t size, nDAZIRIRIZ_1_0::nQMHOBL000::tStatus& status) noexcept;
// Called only when a constructor of a new-expression using the operators above throws.
void operator delete(void* memory, nDAZIRIRIZ_1_0::nQMHOBL000::tStatus& status) noexcept;
void operator delete[](void* memory, nDAZIRIRIZ_1_0::nQMHOBL000::tStatus& status) noexcept;
