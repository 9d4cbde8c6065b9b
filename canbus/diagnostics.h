// Problem reports of the simulator: each distinct text goes to standard error once, however
// often the problem is met (a bad bus file is seen on every poll).
#pragma once

#include <set>
#include <string>
#include <vector>

namespace zulcan::sim {

class Diagnostics {
 public:
  // Writes "zulcanfirmwareupdate: <text>" to standard error unless the same text was
  // reported before. The caller serialises access.
  void report(const std::string& text);
  void clear();
  const std::vector<std::string>& reported() const { return order_; }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> order_;
};

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zulcan::sim
