// tLibrary: a handle on a dynamically loaded shared library (dlopen/dlsym/dlclose). Every
// operation follows the status convention; failures record statusInvalidParameter. The
// destructor does not close the library: call unload.
#pragma once

#include "hobl/quarks/status.h"
#include "hobl/quarks/trace.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {

class tLibrary : public iTraceable {
 public:
  tLibrary() noexcept = default;
  ~tLibrary() override = default;
  tLibrary(const tLibrary&) = delete;
  tLibrary& operator=(const tLibrary&) = delete;

  // dlopen(path, RTLD_NOW | RTLD_GLOBAL); loaded afterwards if the status holds no error.
  void load(const char* path, tStatus& status) noexcept;
  // The symbol's address, or null (recorded) when it is missing or nothing is loaded.
  void* getSymbol(const char* name, tStatus& status) noexcept;
  // dlclose when loaded; the handle is dropped in any case, loaded cleared only on success.
  void unload(tStatus& status) noexcept;
  bool isLoaded() const noexcept { return loaded; }

  // "tLibrary (*0x<address>) is loaded." / "... is not loaded." into the current trace line.
  void trace(tTrace& trace) override;

 private:
  bool loaded = false;
  void* handle = nullptr;
};

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
