#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "hobl/quarks/synchronization.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {

std::atomic<iDebugMessageSink*> debugSink{nullptr};

// Created on first use and never destroyed, so printing stays possible during unload.
CQMMutex& debugMessageLock() {
  alignas(CQMMutex) static unsigned char storage[sizeof(CQMMutex)];
  static CQMMutex* const lock = new (storage) CQMMutex;
  return *lock;
}

}  // namespace

void setDebugMessageSink(iDebugMessageSink* sink) noexcept {
  debugSink.store(sink);
}

void clearDebugMessageSink() noexcept {
  debugSink.store(nullptr);
}

void debugMessage(const char* format, ...) noexcept {
  CQMMutex& lock = debugMessageLock();
  if (lock.IsLockedByCurrentThread()) {
    // The sink printed again: locking the non-recursive mutex would hang this thread forever.
    std::abort();
  }
  lock.Lock();
  char buffer[1024];
  buffer[0] = '\0';
  if (format != nullptr) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
  }
  if (iDebugMessageSink* sink = debugSink.load()) {
    sink->print(buffer);
  }
  lock.Unlock();
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
