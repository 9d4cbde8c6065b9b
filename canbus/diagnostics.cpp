/*
 * Keeps each distinct report text once, in the order first seen, and echoes it to standard error.
 * format builds those texts from printf-style arguments.
 */
#include "canbus/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace zulcan::sim {

void Diagnostics::report(const std::string& text) {
  if (!seen_.insert(text).second) {
    return;
  }
  order_.push_back(text);
  std::fprintf(stderr, "zulcanfirmwareupdate: %s\n", text.c_str());
}

void Diagnostics::clear() {
  seen_.clear();
  order_.clear();
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  // Measures first with a null buffer, then formats into a string one byte larger for the
  // terminator and trims it. The copied va_list is needed because the first pass consumes args. An
  // empty or failing format gives an empty string.
  int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace zulcan::sim
