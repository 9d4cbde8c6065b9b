// Runs each operation that has an instruction budget once, warm, for callgrind to count
// (scripts/budgets.sh starts it under valgrind and compares the counts with the budgets).
//
// Counting is switched on only inside zulbudget_measured() on this thread, and off again
// inside the CAN library's two polling calls (the script's --toggle-collect options); each
// measurement is one callgrind dump named after the operation. Outside callgrind the client
// requests do nothing and the driver just runs.
//
// The bus has 64 devices with every text set, of one type whose section sets every key, so
// each device bag carries the most properties an item can have. Everything is counted on this
// one thread: once the registry knows every device the refresh thread is stopped and the
// refresh pass runs here, exactly as the thread runs it. (Collection switches for the whole
// process, so counting on two threads at once would mix their instructions.)
#include <valgrind/callgrind.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/bench_bus.h"
#include "expert/SystemApiExpert.h"

namespace {

constexpr int kDevices = 64;

}  // namespace

// The one function whose inside is counted on the driver's thread. Never inlined, and the
// call is not its last instruction, so a tail call cannot leave it early.
extern "C" __attribute__((noinline)) void zulbudget_measured(void (*operation)(void*),
                                                             void* context) {
  operation(context);
  asm volatile("" ::: "memory");
}

namespace {

template <class F>
void measure(const char* name, F&& body) {
  CALLGRIND_ZERO_STATS;
  using Body = std::remove_reference_t<F>;
  zulbudget_measured([](void* c) { (*static_cast<Body*>(c))(); }, &body);
  CALLGRIND_DUMP_STATS_AT(name);
}

void check(HRESULT hr, const char* what) {
  if (hr != S_OK) {
    std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
    std::exit(1);
  }
}

int run() {
  zulbench::BusExpert bus(kDevices);
  IvzSysExpert2* expert = bus.expert();
  check(expert->Shutdown(), "Shutdown");

  // A full pass over the known devices, without the CAN library's calls.
  auto* core = static_cast<zulcan::SystemApiExpert*>(expert);
  std::vector<CANDeviceInterface1::DeviceDescriptor> room;
  if (!core->runOnePass(room)) {  // warm: every path of the pass has run once
    std::fprintf(stderr, "the refresh pass was dropped\n");
    return 1;
  }
  measure("refresh-pass-64", [&] { core->runOnePass(room); });

  const std::wstring last = zulbench::wideDeviceName(kDevices);
  IvzSysPropertyBag* bag = nullptr;
  // Warm-up: first calls bind symbols and open this thread's converters.
  check(expert->GetItemProperties(last.c_str(), &bag), "GetItemProperties");
  bag->Release();
  check(expert->GetItemProperties(L"can0", &bag), "GetItemProperties(can0)");
  bag->Release();

  measure("get-item-properties-device",
          [&] { check(expert->GetItemProperties(last.c_str(), &bag), "GetItemProperties"); });
  // A copy of the device bag (27 values), warm like the rest.
  IvzSysPropertyBag* copy = nullptr;
  check(bag->CloneBag(&copy), "CloneBag");
  copy->Release();
  measure("clone-device-bag", [&] { check(bag->CloneBag(&copy), "CloneBag"); });
  copy->Release();
  measure("release-device-bag", [&] { bag->Release(); });
  measure("get-item-properties-can0",
          [&] { check(expert->GetItemProperties(L"can0", &bag), "GetItemProperties(can0)"); });
  bag->Release();

  // The collector keeps every bag, as a host gathering the items does, so the walk is
  // compared with GetItemProperties alone: in both, the bags outlive the call.
  experttest::TestCollector collector;
  collector.keepBags(kDevices + 1);
  check(expert->EnumerateItemProperties(&collector), "EnumerateItemProperties");
  collector.releaseAll();
  measure("enumerate-item-properties-65",
          [&] { check(expert->EnumerateItemProperties(&collector), "EnumerateItemProperties"); });
  const std::size_t kept = collector.releaseAll();
  if (kept != kDevices + 1) {
    std::fprintf(stderr, "collector kept %zu bags\n", kept);
    return 1;
  }

  IvzSysEnumStringList* names = nullptr;
  check(expert->EnumItemNames(&names), "EnumItemNames");
  names->Release();
  measure("enum-item-names-65", [&] { check(expert->EnumItemNames(&names), "EnumItemNames"); });
  names->Release();
  return 0;
}

}  // namespace

int main() {
  // Hosts run in a UTF-8 locale; fall back to "C" where the machine has none.
  const char* locale = std::setlocale(LC_ALL, "C.UTF-8");
  std::printf("locale: %s\n", locale != nullptr ? locale : std::setlocale(LC_ALL, "C"));
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "budget driver: %s\n", e.what());
    return 1;
  }
}
