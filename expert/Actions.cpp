// The firmware and diagnostic interfaces: choosing a firmware target, starting, polling and
// resetting the updater, and running a device's self test.
#include <cstring>

#include "expert/HandOut.h"
#include "expert/SystemApiExpert.h"
#include "txl/osdep/IConv.h"

namespace zulcan {

namespace {
constexpr wchar_t kPrepareText[] = L"FirmwareChange";
constexpr int kReportSize = 1024;
}  // namespace

HRESULT SystemApiExpert::PrepareFirmwareUpdate(const wchar_t* item, int32_t, int32_t,
                                               wchar_t** text) {
  handOut(kPrepareText, text);  // whatever the result
  if (item == nullptr) {
    return E_POINTER;
  }
  return GuardedCall([&] {
    return withEntry(item, E_TARGET_NOT_FOUND,
                     [&](RegistryEntry& entry) { return updater_.prepare(&entry.descriptor); });
  });
}

HRESULT SystemApiExpert::StartFirmwareUpdate(int32_t, int32_t, int32_t, int32_t,
                                             FirmwareImage* image) {
  return GuardedCall([&] { return updater_.start(image); });
}

HRESULT SystemApiExpert::StartFirmwareUpdateWithoutImage() {
  return GuardedCall([&] { return updater_.start(nullptr); });
}

HRESULT SystemApiExpert::ResetFirmwareUpdate() {
  updater_.reset();
  return E_NOTIMPL;
}

HRESULT SystemApiExpert::GetFirmwareUpdateStatus(int32_t, int32_t* state, int32_t* progress,
                                                 wchar_t** text) {
  return GuardedCall([&] { return updater_.status(state, progress, text); });
}

HRESULT SystemApiExpert::RunSelfTest(const wchar_t* item, int32_t, wchar_t** report) {
  if (report == nullptr) {
    return E_POINTER;
  }
  if (item == nullptr) {
    *report = nullptr;
    return E_POINTER;
  }
  // An unknown item leaves the report as the caller had it. Every other outcome writes it,
  // also a lookup that failed before the test could run (the lookup converts names and can
  // run out of memory).
  bool found = false;
  wchar_t* text = nullptr;
  const HRESULT hr = GuardedCall([&] {
    return withEntry(item, E_TARGET_NOT_FOUND, [&](RegistryEntry& entry) {
      found = true;
      return runSelfTest(entry, &text);
    });
  });
  if (found || hr != E_TARGET_NOT_FOUND) {
    *report = text;
  }
  return hr;
}

HRESULT SystemApiExpert::runSelfTest(RegistryEntry& entry, wchar_t** report) {
  char buffer[kReportSize] = {};
  const int result = CANDeviceInterface1::selfTest(&entry.descriptor, buffer, kReportSize);
  buffer[kReportSize - 1] = '\0';  // at most 1023 bytes, whatever the library left
  *report = nullptr;
  try {
    WideString text;
    qm::txl::osdep::narrowToWide(buffer, std::strlen(buffer), text);
    handOut(text, report);
  } catch (...) {
    // The report could not be made: null, and the test's result still goes to the host.
  }
  return static_cast<HRESULT>(result);
}

}  // namespace zulcan
