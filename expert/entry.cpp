/*
 * Keeps the configuration path that every new expert loads behind one mutex, and builds the expert
 * for the host: created, given one reference, then started, in that order.
 */
#include "expert/entry.h"

#include <mutex>
#include <string>

#include "expert/SystemApiExpert.h"

#ifndef ZUL_CONFIGURATION_PATH
// The build may define ZUL_CONFIGURATION_PATH itself; this default is used only when it does not.
#define ZUL_CONFIGURATION_PATH "/usr/local/zul/share/can_devices.ini"
#endif

namespace zulcan {

namespace {
std::mutex pathLock;
std::string& chosenPath() {
  static std::string path = ZUL_CONFIGURATION_PATH;
  return path;
}
}  // namespace

void setConfigurationPath(const char* path) {
  std::lock_guard<std::mutex> hold(pathLock);
  // A null path puts the built-in default back.
  chosenPath() = path != nullptr ? path : ZUL_CONFIGURATION_PATH;
}

std::string configurationPath() {
  std::lock_guard<std::mutex> hold(pathLock);
  // Returns a copy, so the caller's string stays valid after the lock is released.
  return chosenPath();
}

}  // namespace zulcan

extern "C" int32_t createSysApiExpert(IvzSysExpert2** expert) {
  if (expert == nullptr) {
    return E_POINTER;
  }
  *expert = nullptr;
  CQMComObject<zulcan::SystemApiExpert>* object = nullptr;
  const HRESULT created = CQMComObject<zulcan::SystemApiExpert>::CreateInstance(&object);
  if (FAILED(created)) {
    // Any creation failure is reported to the host as E_OUTOFMEMORY, whatever code CreateInstance
    // gave.
    return E_OUTOFMEMORY;
  }
  // This AddRef is the reference the host receives through expert.
  object->AddRef();
  // The refresh thread starts only now that the object is completely built.
  object->startRefresh();
  *expert = object;
  return S_OK;
}
