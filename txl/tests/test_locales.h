// Locales for the conversion tests. Each is opened with newlocale and used on one thread with
// uselocale, so tests never touch the process locale unless they mean to.
#pragma once

#include <locale.h>

#include <string>

namespace qm::txl::test {

// A locale object for name, or (locale_t)0 when the machine cannot provide it.
// "latin1" names the ISO-8859-1 locale generated into the build tree.
// Call before starting threads: opening the Latin-1 locale briefly switches the process
// locale and LOCPATH.
locale_t openLocale(const std::string& name);

// Makes loc the calling thread's locale for the scope (and frees it afterwards).
class ScopedLocale {
 public:
  explicit ScopedLocale(locale_t loc) : loc_(loc), previous_(loc ? uselocale(loc) : nullptr) {}
  ~ScopedLocale() {
    if (loc_ != nullptr) {
      uselocale(previous_);
      freelocale(loc_);
    }
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  locale_t loc_;
  locale_t previous_;
};

}  // namespace qm::txl::test
