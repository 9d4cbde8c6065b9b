#include "expert/FirmwareUpdater.h"

#include <cstring>
#include <mutex>

#include "com/result.h"
#include "expert/HandOut.h"
#include "txl/osdep/IConv.h"

namespace zulcan {

std::atomic<int32_t> FirmwareUpdater::lastProgress_{0};

FirmwareUpdater::FirmwareUpdater(hobl::tRecursiveMutex& registryMutex,
                                 hobl::tStatus& constructionStatus)
    : registryMutex_(registryMutex) {
  mutex_.create(constructionStatus);
}

FirmwareUpdater::~FirmwareUpdater() {
  worker_.join();
  if (image_ != nullptr) {
    image_->Release();
    image_ = nullptr;
  }
}

HRESULT FirmwareUpdater::prepare(const CANDeviceInterface1::DeviceDescriptor* target) {
  std::lock_guard<hobl::tRecursiveMutex> hold(mutex_);
  if (state_ != kUpdateIdle && state_ != kUpdateFailed) {
    return E_UPDATE_BUSY;
  }
  target_ = target;
  state_ = kUpdateTargetChosen;
  return S_OK;
}

HRESULT FirmwareUpdater::start(FirmwareImage* image) {
  std::lock_guard<std::mutex> serialise(startLock_);
  worker_.join();  // a previous update ends first; the worker needs the updater mutex to end

  std::lock_guard<hobl::tRecursiveMutex> registry(registryMutex_);
  std::lock_guard<hobl::tRecursiveMutex> hold(mutex_);
  if (target_ == nullptr) {
    return E_TARGET_NOT_FOUND;
  }
  workTarget_ = *target_;  // the entry may change under later polls; the library reads a copy
  if (image != nullptr) {
    image->AddRef();
    image_ = image;
  }
  state_ = kUpdateRunning;
  hobl::tStatus started;
  worker_.start(*this, started);
  if (started.isFatal()) {
    if (image_ != nullptr) {
      image_->Release();
      image_ = nullptr;
    }
    state_ = kUpdateIdle;
    return started.getCode();
  }
  return S_OK;
}

void FirmwareUpdater::reset() {
  std::lock_guard<hobl::tRecursiveMutex> hold(mutex_);
  state_ = kUpdateIdle;
}

HRESULT FirmwareUpdater::status(int32_t* state, int32_t* progress, wchar_t** text) {
  if (state == nullptr || progress == nullptr || text == nullptr) {
    return E_POINTER;
  }
  std::lock_guard<hobl::tRecursiveMutex> hold(mutex_);
  *state = state_;
  *text = nullptr;
  *progress = lastProgress_.load();
  if (state_ == kUpdateFailed) {
    handOut(failureText_, text);
  } else if (state_ == kUpdateRunning) {
    int reported = *progress;
    CANDeviceInterface1::checkUpdateProgress(&workTarget_, &reported);
    lastProgress_.store(reported);
    *progress = reported;
  }
  return S_OK;
}

void FirmwareUpdater::join() {
  std::lock_guard<std::mutex> serialise(startLock_);
  worker_.join();
}

void FirmwareUpdater::run() {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if (image_ != nullptr) {
    image_->GetData(&bytes);
    image_->GetSize(&size);
  }
  char text[kTextSize] = {};
  const int result =
      CANDeviceInterface1::updateFirmware(&workTarget_, bytes, size, text, kTextSize);
  text[kTextSize - 1] = '\0';  // whatever the library left, the text ends inside the buffer
  if (image_ != nullptr) {
    FirmwareImage* held = image_;
    image_ = nullptr;
    held->Release();
  }

  qm::txl::WideString failure;
  if (result != 0) {
    try {
      qm::txl::osdep::narrowToWide(text, std::strlen(text), failure);
    } catch (...) {
      // No converter or no memory: the failure is still reported, without its text.
    }
  }
  std::lock_guard<hobl::tRecursiveMutex> hold(mutex_);
  if (result != 0) {
    failureText_.swap(failure);
  }
  // After a reset and a new prepare the state belongs to the next update: leave it alone.
  if (state_ == kUpdateRunning) {
    state_ = result == 0 ? kUpdateIdle : kUpdateFailed;
  }
}

}  // namespace zulcan
