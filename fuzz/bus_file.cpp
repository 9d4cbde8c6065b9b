// The simulator's bus-file reader on arbitrary text: every problem is reported and skipped,
// and whatever is read stays within the bus's own limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "canbus/bus_file.h"
#include "ini/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zulcan::sim::Diagnostics diagnostics;
  zulcan::sim::BusState bus;
  IniDocument* keep = nullptr;
  const int r = zulcan::sim::readBusText(text, "bus text", diagnostics, &bus, &keep);
  if (r < 0 && !bus.devices.empty())
    abort();
  for (const auto& d : bus.devices) {
    if (d.name.size() > zulcan::sim::kMaxNameBytes)
      abort();
  }
  iniDestroy(keep);
  return 0;
}
