// The C control interface: argument checks, then the simulator. No exception leaves.
#include <new>
#include <optional>
#include <string>

#include "canbus/simulator.h"
#include "canbus/zulcan_sim_control.h"

namespace {

using zulcan::sim::Call;
using zulcan::sim::callFromName;
using zulcan::sim::Simulator;

// Uses the same exception barrier as the device functions: bad_alloc gives -12, and any other
// exception gives ZULCAN_SIM_E_IO.
template <class Body>
int guarded(Body body) noexcept {
  try {
    return body(Simulator::instance());
  } catch (const std::bad_alloc&) {
    return -12;
  } catch (...) {
    return ZULCAN_SIM_E_IO;
  }
}

// Checked here because setGate and waitAtGate use where directly as an index into a call's gates.
bool validGate(int where) {
  return where == ZULCAN_SIM_GATE_ENTRY || where == ZULCAN_SIM_GATE_EXIT;
}

}  // namespace

extern "C" {

int zulcanSimReset(void) {
  return guarded([](Simulator& s) { return s.reset(); });
}

int zulcanSimUseBuiltInBus(void) {
  return guarded([](Simulator& s) { return s.useBuiltInBus(); });
}

// A null text is refused; an empty string is accepted and gives an empty bus.
int zulcanSimLoadBusText(const char* iniText) {
  if (iniText == nullptr) {
    return ZULCAN_SIM_E_INVALID;
  }
  return guarded([&](Simulator& s) { return s.loadBusText(iniText); });
}

// A null or empty path is refused. A missing file is not an error at this point: the load reports
// it and the bus is empty.
int zulcanSimLoadBusFile(const char* path) {
  if (path == nullptr || *path == '\0') {
    return ZULCAN_SIM_E_INVALID;
  }
  return guarded([&](Simulator& s) { return s.loadBusFile(path); });
}

// The function name must equal one of the nine call names exactly, with case. A null deviceName
// makes the result apply to every device that has no injection of its own.
int zulcanSimInjectResult(const char* function, const char* deviceName, int result) {
  std::optional<Call> call = callFromName(function);
  if (!call) {
    return ZULCAN_SIM_E_INVALID;
  }
  return guarded([&](Simulator& s) {
    s.injectResult(*call, deviceName, result);
    return 0;
  });
}

// Void functions still go through guarded so no exception leaves; the returned 0 is dropped.
void zulcanSimClearInjections(void) {
  guarded([](Simulator& s) {
    s.clearInjections();
    return 0;
  });
}

// Queues a press by name. The next broadcast ID assignment that finds a present device of that
// name takes it. A name that matches no device stays queued until a reset.
int zulcanSimPressButton(const char* deviceName) {
  if (deviceName == nullptr) {
    return ZULCAN_SIM_E_INVALID;
  }
  return guarded([&](Simulator& s) {
    s.pressButton(deviceName);
    return 0;
  });
}

int zulcanSimLogCount(void) {
  return guarded([](Simulator& s) { return s.logCount(); });
}

// Returns the full length of the entry, which exceeds size - 1 when the copy was cut, or -1 for an
// index out of range.
int zulcanSimLogEntry(int index, char* buffer, int size) {
  return guarded([&](Simulator& s) { return s.logEntry(index, buffer, size); });
}

void zulcanSimClearLog(void) {
  guarded([](Simulator& s) {
    s.clearLog();
    return 0;
  });
}

// Switching logging off for a call kind keeps its calls counted.
int zulcanSimSetLogged(const char* function, int on) {
  std::optional<Call> call = callFromName(function);
  if (!call) {
    return ZULCAN_SIM_E_INVALID;
  }
  return guarded([&](Simulator& s) {
    s.setLogged(*call, on != 0);
    return 0;
  });
}

int zulcanSimCallCount(const char* function) {
  std::optional<Call> call = callFromName(function);
  if (!call) {
    return ZULCAN_SIM_E_INVALID;
  }
  return guarded([&](Simulator& s) { return s.callCount(*call); });
}

// Returns 1 once the count is reached and 0 after timeoutMs of real time; the manual clock has no
// effect on it.
int zulcanSimWaitForCalls(const char* function, int count, int timeoutMs) {
  std::optional<Call> call = callFromName(function);
  if (!call) {
    return ZULCAN_SIM_E_INVALID;
  }
  return guarded([&](Simulator& s) { return s.waitForCalls(*call, count, timeoutMs); });
}

int zulcanSimPollCount(void) {
  return guarded([](Simulator& s) { return s.pollCount(); });
}

// A poll is a finished getListOfDevices call that has passed its exit gate.
int zulcanSimWaitForPolls(int count, int timeoutMs) {
  return guarded([&](Simulator& s) { return s.waitForPolls(count, timeoutMs); });
}

// While closed, the gate holds every call of that function at its entry or exit until it opens
// again.
int zulcanSimCloseGate(const char* function, int where) {
  std::optional<Call> call = callFromName(function);
  if (!call || !validGate(where)) {
    return ZULCAN_SIM_E_INVALID;
  }
  return guarded([&](Simulator& s) {
    s.setGate(*call, where, true);
    return 0;
  });
}

int zulcanSimOpenGate(const char* function, int where) {
  std::optional<Call> call = callFromName(function);
  if (!call || !validGate(where)) {
    return ZULCAN_SIM_E_INVALID;
  }
  return guarded([&](Simulator& s) {
    s.setGate(*call, where, false);
    return 0;
  });
}

// Waits until count calls are held at the gate; returns 1 on success and 0 on timeout.
int zulcanSimWaitAtGate(const char* function, int where, int count, int timeoutMs) {
  std::optional<Call> call = callFromName(function);
  if (!call || !validGate(where)) {
    return ZULCAN_SIM_E_INVALID;
  }
  return guarded([&](Simulator& s) { return s.waitAtGate(*call, where, count, timeoutMs); });
}

// A negative value removes the override, and the bus's ButtonWaitMs applies again.
void zulcanSimSetButtonWaitMs(int ms) {
  guarded([&](Simulator& s) {
    s.setButtonWaitMs(ms);
    return 0;
  });
}

void zulcanSimSetFirmwareMs(int ms) {
  guarded([&](Simulator& s) {
    s.setFirmwareMs(ms);
    return 0;
  });
}

// With the manual clock, button waits and firmware updates end only when zulcanSimAdvanceClock
// moves time past their deadlines.
void zulcanSimUseManualClock(int on) {
  guarded([&](Simulator& s) {
    s.useManualClock(on != 0);
    return 0;
  });
}

// A negative ms counts as 0, so manual time never goes back.
void zulcanSimAdvanceClock(int ms) {
  guarded([&](Simulator& s) {
    s.advanceClock(ms);
    return 0;
  });
}

int zulcanSimDiagnosticCount(void) {
  return guarded([](Simulator& s) { return s.diagnosticCount(); });
}

// Same contract as zulcanSimLogEntry: the full text length, or -1 for an index out of range.
int zulcanSimDiagnostic(int index, char* buffer, int size) {
  return guarded([&](Simulator& s) { return s.diagnostic(index, buffer, size); });
}

}  // extern "C"
