/*
 * Helpers for the simulator tests. The fixture clears ZULCAN_SIM_BUS and resets the simulator
 * before and after each test. poll lists devices through the two listing calls, and device and
 * names build on its result. logLines and diagnostics share one two-pass reader that asks each
 * entry's length with a null buffer before copying it. TempDir and the file functions serve tests
 * that read bus files.
 */
#include "canbus/tests/test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zulcan::sim::test {

// Clears the variable on the way in and on the way out, so a value one test sets does not carry
// into the next.
void SimulatorTest::SetUp() {
  unsetenv("ZULCAN_SIM_BUS");
  zulcanSimReset();
}

void SimulatorTest::TearDown() {
  unsetenv("ZULCAN_SIM_BUS");
  zulcanSimReset();
}

// The count sizes the buffer and is passed as capacity. A negative count gives an empty buffer. A
// result outside 0..n, such as an injected 5 when n is 2, also yields an empty list rather than
// unread records.
std::vector<Descriptor> poll() {
  int n = CANDeviceInterface1::getNumberOfDevices();
  EXPECT_GE(n, 0);
  std::vector<Descriptor> records(static_cast<std::size_t>(n > 0 ? n : 0));
  int count = CANDeviceInterface1::getListOfDevices(records.data(), n);
  EXPECT_GE(count, 0);
  records.resize(static_cast<std::size_t>(count >= 0 && count <= n ? count : 0));
  return records;
}

Descriptor device(const std::string& name) {
  for (const Descriptor& d : poll()) {
    if (name == d.name) {
      return d;
    }
  }
  ADD_FAILURE() << "no device named " << name;
  return Descriptor{};
}

// strnlen bounds the read, so a name without a terminator cannot run past its field.
std::vector<std::string> names(const std::vector<Descriptor>& records) {
  std::vector<std::string> out;
  for (const Descriptor& d : records) {
    out.emplace_back(d.name, strnlen(d.name, sizeof(d.name)));
  }
  return out;
}

uint32_t deviceId(const Descriptor& d) {
  return d.idWord & CANDeviceInterface1::kDeviceIdMask;
}

namespace {

// One byte more than the reported length leaves room for the zero, which resize then drops. A
// negative length leaves a 1-byte buffer and an empty string.
std::vector<std::string> collect(int count, int (*entry)(int, char*, int)) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    int n = entry(i, nullptr, 0);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
    entry(i, s.data(), static_cast<int>(s.size()));
    s.resize(s.size() - 1);
    out.push_back(s);
  }
  return out;
}

}  // namespace

std::vector<std::string> logLines() {
  return collect(zulcanSimLogCount(), zulcanSimLogEntry);
}

std::vector<std::string> diagnostics() {
  return collect(zulcanSimDiagnosticCount(), zulcanSimDiagnostic);
}

bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zulcan-sim-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the made path.
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace zulcan::sim::test
