// INI libraries side by side on the same workloads (bench/ini_peers.h): load alone, load plus
// reading every key, and one read of an existing key. Each iteration creates its document, so
// construction and destruction count as part of a load.
#include <benchmark/benchmark.h>

#include "bench/ini_peers.h"

namespace inibench {
namespace {

template <class Lib>
void BM_Load(benchmark::State& state) {
  const Workload& w = workload(static_cast<int>(state.range(0)));
  state.SetLabel(w.name);
  for (auto _ : state) {
    Lib lib;
    if (!lib.load(w))
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(&lib);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.text.size()));
}

template <class Lib>
void BM_LoadAndReadAll(benchmark::State& state) {
  const Workload& w = workload(static_cast<int>(state.range(0)));
  state.SetLabel(w.name);
  for (auto _ : state) {
    Lib lib;
    if (!lib.load(w))
      state.SkipWithError("load failed");
    size_t found = 0;
    for (size_t i = 0; i < w.keys.size(); ++i) {
      const char* value = lib.read(w, i);
      found += value != nullptr;
      benchmark::DoNotOptimize(value);
    }
    if (found != w.keys.size())
      state.SkipWithError("a key was not found");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.text.size()));
}

// One read per iteration, going round every key of the loaded document.
template <class Lib>
void BM_Read(benchmark::State& state) {
  const Workload& w = workload(static_cast<int>(state.range(0)));
  state.SetLabel(w.name);
  Lib lib;
  if (!lib.load(w))
    state.SkipWithError("load failed");
  size_t i = 0;
  for (auto _ : state) {
    const char* value = lib.read(w, i);
    if (!value)
      state.SkipWithError("a key was not found");
    benchmark::DoNotOptimize(value);
    if (++i == w.keys.size())
      i = 0;
  }
}

#define ZUL_INI_BENCH_DOCUMENT(Lib)                                                               \
  BENCHMARK_TEMPLATE(BM_Load, Lib)->DenseRange(0, kWorkloads - 1)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_TEMPLATE(BM_LoadAndReadAll, Lib)                                                      \
      ->DenseRange(0, kWorkloads - 1)                                                             \
      ->Unit(benchmark::kMicrosecond);                                                            \
  BENCHMARK_TEMPLATE(BM_Read, Lib)->DenseRange(0, kWorkloads - 1)

ZUL_INI_BENCH_DOCUMENT(Zulini);
#ifdef ZUL_HAVE_SIMPLEINI
ZUL_INI_BENCH_DOCUMENT(SimpleIni);
#endif
#ifdef ZUL_HAVE_INIPARSER
ZUL_INI_BENCH_DOCUMENT(IniParser);
#endif
#ifdef ZUL_HAVE_INIH
BENCHMARK_TEMPLATE(BM_Load, Inih)->DenseRange(0, kWorkloads - 1)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace inibench

BENCHMARK_MAIN();
