#include "host/install_layout.h"

#include <unistd.h>

#include <cstdlib>

namespace zulcan::host {

namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with symbolic links and ".." resolved where it exists; unchanged otherwise, so that
// the caller can still say which file is missing.
std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return path;
  }
  std::string result = real;
  std::free(real);
  return result;
}

}  // namespace

std::string defaultLibraryPath(const char* argv0) {
  std::string program;
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    program.assign(buffer, static_cast<std::size_t>(n));
  } else {
    program = argv0;
  }
  // The install's library directory relative to its program directory (multiarch or not).
  return resolved(directoryOf(program) + "/" ZUL_BINDIR_TO_LIBDIR "/libzulcansae.so.1");
}

std::string configurationPathFor(const std::string& libraryPath) {
  const std::string share = resolved(directoryOf(resolved(libraryPath)) + "/" ZUL_LIBDIR_TO_SHARE);
  return share + "/can_devices.ini";
}

}  // namespace zulcan::host
