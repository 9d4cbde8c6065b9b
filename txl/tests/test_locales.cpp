/*
 * Opens locale objects for the conversion tests. Most names go straight to newlocale. "latin1" is
 * instead loaded into the process locale with LOCPATH pointed at the build tree, then copied, and
 * the previous locale and LOCPATH are restored afterwards.
 */
#include "txl/tests/test_locales.h"

#include <clocale>
#include <cstdlib>

namespace qm::txl::test {

namespace {

// When had is false the variable is removed, so no empty LOCPATH is left behind.
void restoreLocpath(bool had, const std::string& value) {
  if (had) {
    setenv("LOCPATH", value.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
}

}  // namespace

locale_t openLocale(const std::string& name) {
  if (name != "latin1") {
    return newlocale(LC_ALL_MASK, name.c_str(), nullptr);
  }
  // Loaded through setlocale and copied with duplocale: newlocale leaks its copy of LOCPATH.
  const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
  const char* locpath = std::getenv("LOCPATH");
  const bool hadLocpath = locpath != nullptr;
  const std::string savedLocpath = hadLocpath ? locpath : "";
  setenv("LOCPATH", TXL_TEST_LOCPATH, 1);
  locale_t loc = nullptr;
  if (std::setlocale(LC_ALL, "en_US.ISO-8859-1") != nullptr) {
    // duplocale copies the now-global Latin-1 locale, so the copy survives when the old locale is
    // restored.
    loc = duplocale(LC_GLOBAL_LOCALE);
    restoreLocpath(hadLocpath, savedLocpath);
    std::setlocale(LC_ALL, savedLocale.c_str());
  } else {
    restoreLocpath(hadLocpath, savedLocpath);
  }
  return loc;
}

}  // namespace qm::txl::test
