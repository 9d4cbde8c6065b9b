// Load plus read-all of INI files of several shapes, with SimpleIni side by side when it is
// installed (bench/run-ini-bench.sh installs it). Both load from memory and read every key by
// section and key name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ini/ini.h"

#ifdef ZUL_HAVE_SIMPLEINI
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#endif

namespace {

struct Workload {
  std::string text;
  std::vector<std::pair<std::string, std::string>> keys;  // every (section, key) to read
};

// `sections` sections of `keys` keys each, named like real configuration items.
Workload grid(int sections, int keys) {
  Workload w;
  for (int s = 0; s < sections; ++s) {
    std::string section = "Section" + std::to_string(s);
    w.text += "[" + section + "]\n";
    for (int k = 0; k < keys; ++k) {
      std::string key = "Key" + std::to_string(k);
      w.text += key + " = value " + std::to_string(s * keys + k) + "\n";
      w.keys.emplace_back(section, key);
    }
  }
  return w;
}

// About 300 lines shaped like the device configuration file: a global section, then one
// section per device type with comments, blank lines, numbers, Booleans and quoted text.
Workload deviceConfiguration() {
  Workload w;
  w.text = "; Device types known on the CAN bus\n\n[Global]\nSecondsBetweenUpdates = 10\n\n";
  w.keys.emplace_back("Global", "SecondsBetweenUpdates");
  const char* fields[][2] = {
      {"Vendor", "\"Example Devices Ltd.\""},
      {"CanRename", "True"},
      {"CanSelfTest", "True"},
      {"CanUpdateFirmware", "False"},
      {"FirmwarePattern", "\"fw_*.bin\""},
      {"MinDeviceId", "1"},
      {"MaxDeviceId", "127"},
      {"BroadcastIdAssignment", "True"},
      {"LedSupported", "True"},
      {"UpdateTimeoutSeconds", "120"},
      {"Description", "\"Input/output module with eight channels\""},
      {"HardwareRevision", "3"},
  };
  for (int t = 0; w.text.size() < 9000 && t < 40; ++t) {
    std::string section = "DeviceType" + std::to_string(100 + t);
    w.text += "; settings of device type " + std::to_string(100 + t) + "\n";
    w.text += "[" + section + "]\n";
    for (auto& f : fields) {
      w.text += std::string(f[0]) + " = " + f[1] + "\n";
      w.keys.emplace_back(section, f[0]);
    }
    w.text += "\n";
  }
  return w;
}

const Workload& workload(int which) {
  static const Workload all[] = {deviceConfiguration(), grid(100, 50), grid(1000, 100),
                                 grid(1, 20000)};
  return all[which];
}

const char* const kNames[] = {"device config (~300 lines)", "100 x 50 (5,000 lines)",
                              "1,000 x 100 (100,000 lines)", "1 x 20,000"};

void BM_zulini(benchmark::State& state) {
  const Workload& w = workload(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    IniDocument* doc = iniCreate(0);
    FILE* f = fmemopen(const_cast<char*>(w.text.data()), w.text.size(), "rb");
    if (iniLoadStream(doc, f) != 0)
      state.SkipWithError("load failed");
    fclose(f);
    size_t found = 0;
    for (const auto& [section, key] : w.keys) {
      const char* value = nullptr;
      found += iniGetString(doc, section.c_str(), key.c_str(), &value) == 1;
      benchmark::DoNotOptimize(value);
    }
    if (found != w.keys.size())
      state.SkipWithError("a key was not found");
    iniDestroy(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.text.size()));
}
BENCHMARK(BM_zulini)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

#ifdef ZUL_HAVE_SIMPLEINI
void BM_SimpleIni(benchmark::State& state) {
  const Workload& w = workload(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    CSimpleIniA ini;
    if (ini.LoadData(w.text.data(), w.text.size()) < 0)
      state.SkipWithError("load failed");
    size_t found = 0;
    for (const auto& [section, key] : w.keys) {
      const char* value = ini.GetValue(section.c_str(), key.c_str(), nullptr);
      found += value != nullptr;
      benchmark::DoNotOptimize(value);
    }
    if (found != w.keys.size())
      state.SkipWithError("a key was not found");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.text.size()));
}
BENCHMARK(BM_SimpleIni)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
