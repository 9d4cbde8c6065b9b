#include "txl/tests/test_locales.h"

#include <cstdlib>

namespace qm::txl::test {

locale_t openLocale(const std::string& name) {
  if (name != "latin1") {
    return newlocale(LC_ALL_MASK, name.c_str(), nullptr);
  }
  const char* previous = std::getenv("LOCPATH");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("LOCPATH", TXL_TEST_LOCPATH, 1);
  locale_t loc = newlocale(LC_ALL_MASK, "en_US.ISO-8859-1", nullptr);
  if (previous != nullptr) {
    setenv("LOCPATH", saved.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  return loc;
}

}  // namespace qm::txl::test
