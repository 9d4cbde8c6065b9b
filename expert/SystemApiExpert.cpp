// Identity, construction, shutdown and the refresh loop of the expert.
#include "expert/SystemApiExpert.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "expert/HandOut.h"
#include "expert/entry.h"
#include "hobl/quarks/trace.h"

namespace zulcan {

namespace {

// Most descriptors one poll makes room for (472 bytes each). A larger count is a glitch of the
// library, not a bus: that pass is dropped.
constexpr std::size_t kMaxPollRoom = 65536;
// A room grown past this many descriptors is given back once a poll needs no more than this.
constexpr std::size_t kKeptPollRoom = 256;

// Why the configuration could not be loaded, from iniLoadFile's result and errno.
std::string loadFailureText(int code, int error) {
  switch (code) {
    case -22:
      return error != 0 ? std::strerror(error) : "file not found";
    case -3:
      return "UTF-16 or UTF-32 text";
    case -12:
      return "out of memory";
    case -5001:
    case -5002:
      return error != 0 ? std::strerror(error) : "read error";
    default:
      return "error " + std::to_string(code);
  }
}

// One line on the trace's console destination: without its configuration the expert lists
// only the interface item, and the host would otherwise see an empty bus with every call
// succeeding.
void reportUnloadedConfiguration(const std::string& path, int code, int error) {
  try {
    const std::string line = "zulcan: device configuration \"" + path + "\" not loaded (" +
                             loadFailureText(code, error) + ", code " + std::to_string(code) +
                             "); only \"can0\" is listed\n";
    hobl::getConsoleTraceDestination().write(line.c_str());
  } catch (...) {
    // No memory for the text: the expert goes on without the line.
  }
}

}  // namespace

const QMComIntMapEntry* SystemApiExpert::_GetEntries() {
  static constexpr QMComIntMapEntry kMap[] = {
      QMComEntry<SystemApiExpert, IvzSysExpertInfo>(&IID_IvzSysExpertInfo),
      QMComEntry<SystemApiExpert, IvzSysExpert>(&IID_IvzSysExpert),
      QMComEntry<SystemApiExpert, IvzSysExpert2>(&IID_IvzSysExpert2),
      QMComEntry<SystemApiExpert, IvzSysExpertFirmware>(&IID_IvzSysExpertFirmware),
      QMComEntry<SystemApiExpert, IvzSysExpertDiagnostic>(&IID_IvzSysExpertDiagnostic),
      QMComMapEnd()};
  return kMap;
}

SystemApiExpert::SystemApiExpert() : updater_(registryMutex_, constructionStatus_) {
  registryMutex_.create(constructionStatus_);
}

void SystemApiExpert::startRefresh() {
  refreshController_.start(*this, constructionStatus_);
}

void SystemApiExpert::FinalRelease() {
  stopRefresh();
  updater_.join();
}

SystemApiExpert::~SystemApiExpert() {
  stopRefresh();    // nothing left to do after FinalRelease; kept for any other way of ending
  updater_.join();  // an update still running ends before the registry it points into
  if (config_ != nullptr) {
    iniDestroy(config_);
    config_ = nullptr;
  }
  // Members go in reverse order: registryMutex, the registry, the updater, the controller.
}

void SystemApiExpert::stopRefresh() {
  std::lock_guard<std::mutex> once(stopLock_);
  running_.store(false);
  stopSignal_.raise();  // a wait between polls ends now, not after the interval
  refreshController_.join();
}

// ---- IvzSysExpertInfo ----

HRESULT SystemApiExpert::GetExpertId(_GUID* id) {
  if (id == nullptr) {
    return E_POINTER;
  }
  *id = kExpertId;
  return S_OK;
}

HRESULT SystemApiExpert::GetExpertDisplayName(wchar_t** name) {
  return handOut(kExpertDisplayName, name);
}

HRESULT SystemApiExpert::GetExpertVersion(wchar_t** version) {
  return handOut(kExpertVersion, version);
}

HRESULT SystemApiExpert::GetExpertName(wchar_t** name) {
  return handOut(kExpertName, name);
}

// ---- IvzSysExpert ----

HRESULT SystemApiExpert::GetInitStatus(void*) {
  return constructionStatus_.getCode();
}

HRESULT SystemApiExpert::Shutdown() {
  stopRefresh();
  return S_OK;
}

HRESULT SystemApiExpert::ReservedExpertA(void*) {
  return E_NOTIMPL;
}
HRESULT SystemApiExpert::ReservedExpertB(void*) {
  return E_NOTIMPL;
}
HRESULT SystemApiExpert::ReservedDiagnosticA(void*) {
  return E_NOTIMPL;
}
HRESULT SystemApiExpert::ReservedDiagnosticB(void*) {
  return E_NOTIMPL;
}

// ---- refresh loop ----

void SystemApiExpert::run() {
  IniDocument* document = iniCreate(0);
  if (document == nullptr) {
    return;
  }
  const std::string path = configurationPath();
  errno = 0;
  const int loaded = iniLoadFile(document, path.c_str());
  if (loaded != 0) {
    const int error = errno;
    iniDestroy(document);
    reportUnloadedConfiguration(path, loaded, error);
    return;  // no configuration: no poll ever happens
  }
  int32_t interval = 0;
  {
    std::lock_guard<hobl::tRecursiveMutex> hold(registryMutex_);
    config_ = document;
    interval = getPollInterval(config_);
  }

  std::vector<DeviceDescriptor> room;  // scratch for one poll, reused
  while (running_.load()) {
    const uint32_t renamesBefore = renameCount_.load();
    bool merged = false;
    try {
      merged = refreshPass(room, renamesBefore);
    } catch (const std::bad_alloc&) {
      return;  // out of memory: the thread ends, the registry keeps what it had
    } catch (...) {
      // Anything else drops this pass; the loop goes on.
    }
    if (!merged && renameCount_.load() != renamesBefore) {
      continue;  // a rename overtook this poll: poll again at once
    }
    if (interval > 0 && running_.load()) {
      stopSignal_.waitFor(interval);
    }
  }
}

bool SystemApiExpert::refreshPass(std::vector<DeviceDescriptor>& room, uint32_t renamesBefore) {
  const int reported = CANDeviceInterface1::getNumberOfDevices();
  const std::size_t capacity = reported > 0 ? static_cast<std::size_t>(reported) : 0;
  // The room lives on the heap and is sized by the library's answer. A count that no bus can
  // carry drops this pass only: one bad answer must not end polling for the expert's life.
  static_assert(kMaxPollRoom <= std::numeric_limits<std::size_t>::max() / sizeof(DeviceDescriptor),
                "the largest room's byte size fits size_t");
  if (capacity > kMaxPollRoom) {
    return false;
  }
  if (room.size() > kKeptPollRoom && capacity <= kKeptPollRoom) {
    std::vector<DeviceDescriptor>().swap(room);  // counts are normal again: give the room back
  }
  if (room.size() < capacity) {
    room.resize(capacity);  // a real allocation failure throws and ends the thread
  }
  int count = CANDeviceInterface1::getListOfDevices(capacity > 0 ? room.data() : nullptr,
                                                    static_cast<int>(capacity));
  if (count > static_cast<int>(capacity)) {
    count = static_cast<int>(capacity);  // never more than the room holds
  }

  std::lock_guard<hobl::tRecursiveMutex> hold(registryMutex_);
  if (renameCount_.load() != renamesBefore) {
    return false;  // the poll may carry a name from before a rename
  }
  registry_.merge(room.data(), count);
  return true;
}

}  // namespace zulcan
