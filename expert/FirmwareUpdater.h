// FirmwareUpdater: runs one firmware update at a time on a worker thread of its own and keeps
// the state the host polls.
//
// States (reported to the host as they are): kUpdateIdle 2, kUpdateTargetChosen -1,
// kUpdateRunning -2, kUpdateFailed 5.
//
// Locks, in the one order used everywhere: the start lock (serialises whole start procedures,
// the join of the previous worker included), then the expert's registryMutex, then the
// updater mutex. The updater mutex guards target, failure text, state and the worker's copy of
// the target; the worker takes it only to record its end, so no start may hold it across the
// join. lastProgress is shared by every updater of the process and atomic.
//
// The worker and the status poll hand the library a private copy of the target descriptor,
// taken when the update starts: neither a poll merge nor a later prepare can change it while
// the library reads it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "com/interfaces.h"
#include "expert/CANDeviceInterface1.h"
#include "hobl/quarks/status.h"
#include "hobl/quarks/synchronization.h"
#include "hobl/quarks/thread.h"
#include "txl/StringBase.h"

namespace zulcan {

namespace hobl = nDAZIRIRIZ_1_0::nQMHOBL000;

class FirmwareUpdater : public hobl::iThread {
 public:
  static constexpr int32_t kUpdateIdle = 2;
  static constexpr int32_t kUpdateTargetChosen = -1;
  static constexpr int32_t kUpdateRunning = -2;
  static constexpr int32_t kUpdateFailed = 5;
  static constexpr int kTextSize = 256;

  // registryMutex is the expert's; the updater mutex is created with constructionStatus.
  FirmwareUpdater(hobl::tRecursiveMutex& registryMutex, hobl::tStatus& constructionStatus);
  // Waits for a running update, then releases an image still held.
  ~FirmwareUpdater() override;
  FirmwareUpdater(const FirmwareUpdater&) = delete;
  FirmwareUpdater& operator=(const FirmwareUpdater&) = delete;

  // Chooses target (a registry entry's descriptor; caller holds registryMutex). S_OK from
  // idle or failed; E_UPDATE_BUSY while a target is chosen or an update runs.
  HRESULT prepare(const CANDeviceInterface1::DeviceDescriptor* target);
  // The start procedure: waits for a previous update, holds image (may be null) and starts
  // the worker. E_TARGET_NOT_FOUND when no target was ever chosen; the thread layer's negative
  // status code when the worker cannot start (image released, state idle).
  HRESULT start(FirmwareImage* image);
  // State back to idle; a running worker is not stopped.
  void reset();
  // State, progress (asking the library while an update runs) and, in the failed state, a
  // copy of the failure text (null otherwise, and when the copy cannot be made).
  HRESULT status(int32_t* state, int32_t* progress, wchar_t** text);
  // Waits for the worker (no wait when none runs).
  void join();

  void run() override;

  // Progress last read from the library, by any updater of the process.
  static int32_t lastProgress() noexcept { return lastProgress_.load(); }

 private:
  // Serialises start procedures; first in the lock order.
  std::mutex startLock_;
  hobl::tRecursiveMutex& registryMutex_;
  const CANDeviceInterface1::DeviceDescriptor* target_ = nullptr;
  CANDeviceInterface1::DeviceDescriptor workTarget_{};
  qm::txl::WideString failureText_;
  int32_t state_ = kUpdateIdle;
  hobl::tRecursiveMutex mutex_;
  hobl::tThreadController worker_;
  FirmwareImage* image_ = nullptr;

  static std::atomic<int32_t> lastProgress_;
};

}  // namespace zulcan
