/*
 * Overloads new and new[] with a tStatus argument: when the status is already fatal they allocate
 * nothing, otherwise they use the nothrow global allocators and record statusOutOfMemory on
 * failure instead of throwing. The matching deletes are the ones the language calls if a
 * constructor throws after such an allocation.
 */
#include <new>

#include "hobl/quarks/memory.h"

namespace {
constexpr char kHoblSourceFile[] = "hobl/protons/cppNewDelete/memoryAllocation.cpp";
}  // namespace

using nDAZIRIRIZ_1_0::nQMHOBL000::statusOutOfMemory;
using nDAZIRIRIZ_1_0::nQMHOBL000::tStatus;

void* operator new(std::size_t size, tStatus& status) noexcept {
  if (status.isFatal()) {
    return nullptr;
  }
  void* memory = ::operator new(size, std::nothrow);
  // Because these operators are noexcept, a null result makes the new-expression skip the
  // constructor and yield null, so callers check the pointer or the status.
  if (memory == nullptr) {
    HOBL_SET_CODE(status, statusOutOfMemory);
  }
  return memory;
}

void* operator new[](std::size_t size, tStatus& status) noexcept {
  if (status.isFatal()) {
    return nullptr;
  }
  void* memory = ::operator new[](size, std::nothrow);
  if (memory == nullptr) {
    HOBL_SET_CODE(status, statusOutOfMemory);
  }
  return memory;
}

void operator delete(void* memory, tStatus& /*status*/) noexcept {
  ::operator delete(memory, std::nothrow);
}

void operator delete[](void* memory, tStatus& /*status*/) noexcept {
  ::operator delete[](memory, std::nothrow);
}
