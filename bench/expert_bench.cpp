// Host operations of the expert, the refresh loop, the property bag and the text conversions.
//
// Host operations run against buses of 1, 16 and 64 simulated devices (bench/bench_bus.h: every
// text set, 27 properties per device bag) with the refresh thread parked outside the registry
// lock, so they never meet the loop. The refresh pass runs free (no sleep) and is timed from
// one finished poll to the next, the CAN library's calls included. The process runs in the
// C.UTF-8 locale, as a host would.
#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_bus.h"
#include "com/counted_string.h"
#include "com/property_bag.h"
#include "txl/StringBase.h"
#include "txl/Utf8ToWide.h"
#include "txl/WideToUtf8.h"

namespace {

using zulbench::BusExpert;

// ---- host operations ----

void GetItemPropertiesInterface(benchmark::State& state) {
  BusExpert bus(64);
  bus.park();
  for (auto _ : state) {
    IvzSysPropertyBag* bag = nullptr;
    benchmark::DoNotOptimize(bus.expert()->GetItemProperties(L"can0", &bag));
    bag->Release();
  }
}
BENCHMARK(GetItemPropertiesInterface);

// The last of 64 devices: the worst place for a lookup by name.
void GetItemPropertiesDevice(benchmark::State& state) {
  BusExpert bus(64);
  bus.park();
  const std::wstring name = zulbench::wideDeviceName(64);
  for (auto _ : state) {
    IvzSysPropertyBag* bag = nullptr;
    benchmark::DoNotOptimize(bus.expert()->GetItemProperties(name.c_str(), &bag));
    bag->Release();
  }
}
BENCHMARK(GetItemPropertiesDevice);

void EnumItemNames(benchmark::State& state) {
  BusExpert bus(static_cast<int>(state.range(0)));
  bus.park();
  for (auto _ : state) {
    IvzSysEnumStringList* names = nullptr;
    benchmark::DoNotOptimize(bus.expert()->EnumItemNames(&names));
    names->Release();
  }
}
BENCHMARK(EnumItemNames)->Arg(1)->Arg(16)->Arg(64);

void EnumerateItemProperties(benchmark::State& state) {
  BusExpert bus(static_cast<int>(state.range(0)));
  bus.park();
  experttest::TestCollector collector;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus.expert()->EnumerateItemProperties(&collector));
  }
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 1));
}
BENCHMARK(EnumerateItemProperties)->Arg(1)->Arg(16)->Arg(64);

// One pass of the free-running loop over 64 known devices, from one finished poll to the next.
void RefreshPass64(benchmark::State& state) {
  BusExpert bus(64);
  for (auto _ : state) {
    BusExpert::waitForPolls(zulcanSimPollCount() + 1);
  }
}
BENCHMARK(RefreshPass64)->UseRealTime();

// From the Shutdown call to its return, with the refresh thread waiting out the configured
// interval (seconds: the argument) after its first poll. The wait ends when Shutdown asks, not
// when the interval runs out.
void ShutdownLatency(benchmark::State& state) {
  for (auto _ : state) {
    BusExpert bus(1, static_cast<int>(state.range(0)));
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bus.expert()->Shutdown());
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
  }
}
BENCHMARK(ShutdownLatency)
    ->Arg(1)
    ->Arg(10)
    ->Arg(3600)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// ---- property bag ----

using BagObject = CQMComObject<CvzDynamicPropertyBag>;
constexpr wchar_t kText[] = L"Serial 40-118-0474";

// A bag shaped like a device bag: 27 values, 14 of them texts.
IvzSysPropertyBag3* deviceLikeBag() {
  IvzSysPropertyBag3* bag = BagObject::CreateAndAddRef();
  for (uint32_t i = 0; i < 27; ++i) {
    const uint32_t tag = 0x01001000 + i * 0x1000;
    if (i % 2 == 0) {
      bag->SetPropertyString(tag, kText);
    } else if (i % 3 == 0) {
      bag->SetPropertyBool(tag, 1);
    } else {
      bag->SetPropertyULong(tag, i);
    }
  }
  return bag;
}

void BagFillAndRelease(benchmark::State& state) {
  for (auto _ : state) {
    deviceLikeBag()->Release();
  }
}
BENCHMARK(BagFillAndRelease);

void BagSetLongExisting(benchmark::State& state) {
  IvzSysPropertyBag3* bag = deviceLikeBag();
  bag->SetPropertyLong(0x0FFFF000, 0);
  int32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bag->SetPropertyLong(0x0FFFF000, ++value));
  }
  bag->Release();
}
BENCHMARK(BagSetLongExisting);

void BagSetStringExisting(benchmark::State& state) {
  IvzSysPropertyBag3* bag = deviceLikeBag();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bag->SetPropertyString(0x01001000, kText));
  }
  bag->Release();
}
BENCHMARK(BagSetStringExisting);

void BagGetULong(benchmark::State& state) {
  IvzSysPropertyBag3* bag = deviceLikeBag();
  uint32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bag->GetPropertyULong(0x01002000, &value));
  }
  bag->Release();
}
BENCHMARK(BagGetULong);

void BagGetString(benchmark::State& state) {
  IvzSysPropertyBag3* bag = deviceLikeBag();
  for (auto _ : state) {
    wchar_t* text = nullptr;
    benchmark::DoNotOptimize(bag->GetPropertyString(0x01001000, &text));
    FreeString(text);
  }
  bag->Release();
}
BENCHMARK(BagGetString);

void CloneBag(benchmark::State& state) {
  IvzSysPropertyBag3* bag = deviceLikeBag();
  for (auto _ : state) {
    IvzSysPropertyBag* clone = nullptr;
    benchmark::DoNotOptimize(bag->CloneBag(&clone));
    clone->Release();
  }
  bag->Release();
}
BENCHMARK(CloneBag);

// ---- text conversions (C.UTF-8) ----

void NarrowToWideAscii(benchmark::State& state) {
  for (auto _ : state) {
    qm::txl::WideString wide("Conveyor Drive 64");
    benchmark::DoNotOptimize(wide.c_str());
  }
}
BENCHMARK(NarrowToWideAscii);

void NarrowToWideUtf8(benchmark::State& state) {
  for (auto _ : state) {
    qm::txl::WideString wide(
        "F\xC3\xB6rderband S\xC3\xBC"
        "d 64");
    benchmark::DoNotOptimize(wide.c_str());
  }
}
BENCHMARK(NarrowToWideUtf8);

void WideToNarrow(benchmark::State& state) {
  const qm::txl::WideString wide(L"F\u00F6rderband S\u00FCd 64");
  for (auto _ : state) {
    benchmark::DoNotOptimize(wide.toNarrow().c_str());
  }
}
BENCHMARK(WideToNarrow);

void WideToAscii(benchmark::State& state) {
  const qm::txl::WideString wide(L"F\u00F6rderband S\u00FCd 64");
  for (auto _ : state) {
    benchmark::DoNotOptimize(wide.toAscii().c_str());
  }
}
BENCHMARK(WideToAscii);

void Utf8RoundTrip(benchmark::State& state) {
  const qm::txl::WideString wide(L"F\u00F6rderband S\u00FCd 64");
  for (auto _ : state) {
    benchmark::DoNotOptimize(qm::txl::Utf8ToWide(qm::txl::WideToUtf8(wide).c_str()).c_str());
  }
}
BENCHMARK(Utf8RoundTrip);

}  // namespace

int main(int argc, char** argv) {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "C.UTF-8 is not available; running in the C locale\n");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
