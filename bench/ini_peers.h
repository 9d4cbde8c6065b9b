// The INI workloads and one adapter per library, shared by the timing benchmark (ini_bench.cpp)
// and the heap and instruction counts (ini_measure.cpp). The peers (SimpleIni, iniparser,
// inih) are compiled in when bench/run-ini-bench.sh has installed them; the product never
// depends on them.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ini/ini.h"

#ifdef ZUL_HAVE_SIMPLEINI
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#endif
#ifdef ZUL_HAVE_INIPARSER
#include <iniparser/iniparser.h>
#endif
#ifdef ZUL_HAVE_INIH
#include <ini.h>
#endif

namespace inibench {

struct Workload {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> keys;  // every (section, key) to read
  std::vector<std::string> joinedKeys;                    // "section:key", for iniparser
  std::string path;  // the text as a file, for iniparser, which reads only files
};

// `sections` sections of `keys` keys each, named like real configuration items.
inline void grid(Workload& w, int sections, int keys) {
  for (int s = 0; s < sections; ++s) {
    std::string section = "Section" + std::to_string(s);
    w.text += "[" + section + "]\n";
    for (int k = 0; k < keys; ++k) {
      std::string key = "Key" + std::to_string(k);
      w.text += key + " = value " + std::to_string(s * keys + k) + "\n";
      w.keys.emplace_back(section, key);
    }
  }
}

// 395 lines (313 keys, 9.4 KB) shaped like the device configuration file: a global section, then
// one section per device type with comments, blank lines, numbers, Booleans and quoted text.
inline void deviceConfiguration(Workload& w) {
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
}

constexpr int kWorkloads = 4;

// Built once; the files go to a private directory that is removed at exit.
class Workloads {
 public:
  Workloads() {
    const char* base = getenv("TMPDIR");
    dir_ = std::string(base && *base ? base : "/tmp") + "/ini_bench.XXXXXX";
    if (!mkdtemp(dir_.data()))
      abort();
    const char* names[kWorkloads] = {"device config (395 lines)", "100 x 50 (5,100 lines)",
                                     "1,000 x 100 (101,000 lines)", "1 x 20,000"};
    for (int i = 0; i < kWorkloads; ++i)
      all_[i].name = names[i];
    deviceConfiguration(all_[0]);
    grid(all_[1], 100, 50);
    grid(all_[2], 1000, 100);
    grid(all_[3], 1, 20000);
    for (int i = 0; i < kWorkloads; ++i) {
      Workload& w = all_[i];
      for (const auto& [s, k] : w.keys)
        w.joinedKeys.push_back(s + ":" + k);
      w.path = dir_ + "/w" + std::to_string(i) + ".ini";
      FILE* f = fopen(w.path.c_str(), "wb");
      if (!f || fwrite(w.text.data(), 1, w.text.size(), f) != w.text.size())
        abort();
      fclose(f);
    }
  }
  ~Workloads() {
    for (const auto& w : all_)
      unlink(w.path.c_str());
    rmdir(dir_.c_str());
  }
  const Workload& operator[](int i) const { return all_[i]; }

 private:
  std::string dir_;
  Workload all_[kWorkloads];
};

inline const Workload& workload(int which) {
  static const Workloads all;
  return all[which];
}

// ---- zulini: loads from memory through a stream ----
// The stream's buffer is the caller's (setvbuf), so that the heap figures count the document
// alone, as SimpleIni's count its copy of the text.

struct Zulini {
  static constexpr const char* kName = "zulini";
  IniDocument* doc = iniCreate(0);
  char streamBuffer[BUFSIZ];
  ~Zulini() { iniDestroy(doc); }
  bool load(const Workload& w) {
    FILE* f = fmemopen(const_cast<char*>(w.text.data()), w.text.size(), "rb");
    setvbuf(f, streamBuffer, _IOFBF, sizeof streamBuffer);
    const int r = iniLoadStream(doc, f);
    fclose(f);
    return r == 0;
  }
  const char* read(const Workload& w, size_t i) {
    const char* value = nullptr;
    iniGetString(doc, w.keys[i].first.c_str(), w.keys[i].second.c_str(), &value);
    return value;
  }
};

#ifdef ZUL_HAVE_SIMPLEINI
// Case-blind, single keys: the defaults of our documents. LoadData from the same memory.
struct SimpleIni {
  static constexpr const char* kName = "SimpleIni";
  CSimpleIniA ini;
  bool load(const Workload& w) { return ini.LoadData(w.text.data(), w.text.size()) >= 0; }
  const char* read(const Workload& w, size_t i) {
    return ini.GetValue(w.keys[i].first.c_str(), w.keys[i].second.c_str(), nullptr);
  }
};
#endif

#ifdef ZUL_HAVE_INIPARSER
// Reads only files: loads the workload's file (in the page cache after the first run).
struct IniParser {
  static constexpr const char* kName = "iniparser";
  dictionary* dict = nullptr;
  ~IniParser() {
    if (dict)
      iniparser_freedict(dict);
  }
  bool load(const Workload& w) {
    dict = iniparser_load(w.path.c_str());
    return dict != nullptr;
  }
  const char* read(const Workload& w, size_t i) {
    return iniparser_getstring(dict, w.joinedKeys[i].c_str(), nullptr);
  }
};
#endif

#ifdef ZUL_HAVE_INIH
// A streaming parser: hands each key to a callback and keeps nothing. Its "load" is the parse
// alone, with a callback that does nothing, from the same memory.
struct Inih {
  static constexpr const char* kName = "inih";
  static int ignore(void*, const char*, const char*, const char*) { return 1; }
  bool load(const Workload& w) { return ini_parse_string(w.text.c_str(), ignore, nullptr) == 0; }
};
#endif

}  // namespace inibench
