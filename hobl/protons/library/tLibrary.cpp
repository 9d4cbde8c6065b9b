/*
 * Wraps dlopen, dlsym and dlclose for one shared library, sharing the handle and the loaded flag
 * across its methods. Each method does nothing once the given status is fatal, and failures set
 * statusInvalidParameter on it rather than returning an error. load must succeed before getSymbol
 * finds anything, and unload closes the library.
 */
#include <dlfcn.h>

#include "hobl/quarks/library.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {
constexpr char kHoblSourceFile[] = "hobl/protons/library/tLibrary.cpp";
}  // namespace

void tLibrary::load(const char* path, tStatus& status) noexcept {
  if (status.isFatal()) {
    return;
  }
  // RTLD_NOW resolves every symbol here, so missing dependencies fail the load rather than a later
  // call; RTLD_GLOBAL lets libraries loaded afterwards use these symbols.
  handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    HOBL_SET_CODE(status, statusInvalidParameter);
  }
  loaded = !status.isFatal();
}

void* tLibrary::getSymbol(const char* name, tStatus& status) noexcept {
  if (status.isFatal()) {
    return nullptr;
  }
  // A null handle would make dlsym search the whole process instead of this library.
  if (loaded && handle != nullptr && name != nullptr) {
    if (void* address = dlsym(handle, name)) {
      return address;
    }
  }
  HOBL_SET_CODE(status, statusInvalidParameter);
  return nullptr;
}

void tLibrary::unload(tStatus& status) noexcept {
  if (status.isFatal() || !loaded) {
    return;
  }
  if (handle == nullptr || dlclose(handle) != 0) {
    HOBL_SET_CODE(status, statusInvalidParameter);
  }
  // The handle is dropped even when dlclose fails; loaded then stays true.
  handle = nullptr;
  if (!status.isFatal()) {
    loaded = false;
  }
}

void tLibrary::trace(tTrace& target) {
  target.printf("tLibrary (*0x%8p) ", static_cast<const void*>(this));
  target.printf("is %s.", loaded ? "loaded" : "not loaded");
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
