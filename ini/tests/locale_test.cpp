// Numbers in a file read and write the same under every locale. A host may run with a locale
// whose decimal separator is a comma; the file must still say 2.5, and 1.5 in it must still read.
#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ini/tests/test_util.h"

namespace initest {
namespace {

// The process runs under the German locale (generated into the build tree) for each test, as a
// host that called setlocale(LC_ALL, "") on a German controller would.
class IniGermanLocale : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = setlocale(LC_ALL, nullptr);
    const char* locpath = getenv("LOCPATH");
    const bool hadLocpath = locpath != nullptr;
    const std::string savedLocpath = hadLocpath ? locpath : "";
    setenv("LOCPATH", INI_TEST_LOCPATH, 1);
    const bool loaded = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (hadLocpath) {
      setenv("LOCPATH", savedLocpath.c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
    ASSERT_TRUE(loaded) << "the de_DE.UTF-8 locale is missing from " INI_TEST_LOCPATH
                           "; configuring the build generates it with localedef (needs the "
                           "locale sources, /usr/share/i18n)";
    char text[16];
    snprintf(text, sizeof text, "%.1f", 1.5);
    ASSERT_STREQ(text, "1,5") << "the locale does not use a decimal comma";
  }
  void TearDown() override { setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(IniGermanLocale, DoublesAreWrittenWithAPoint) {
  Doc d = makeDoc();
  ASSERT_EQ(iniSetDouble(d.get(), "S", "ratio", 2.5), 1);
  ASSERT_EQ(iniSetDouble(d.get(), "S", "tenth", 0.1), 1);
  EXPECT_EQ(writtenLines(d.get()), (std::vector<std::string>{"[S]", "ratio = 2.50000000000000e+00",
                                                             "tenth = 1.00000000000000e-01", ""}));
  double v = 0;
  ASSERT_EQ(iniGetDouble(d.get(), "S", "tenth", &v), 1);
  EXPECT_EQ(v, 0.1);
}

TEST_F(IniGermanLocale, DoublesAreReadWithAPoint) {
  struct Case {
    const char* text;
    int result;
    double value;
  } cases[] = {
      {"1.5", 1, 1.5},      {"-0.25e1", 1, -2.5}, {"3", 1, 3.0},
      {"1,5", -5023, 1.0},  // a comma is not part of a number; strtod stops in front of it
      {"Inf", 1, HUGE_VAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Doc d = loaded(std::string("[S]\nx=") + c.text + "\n");
    double v = 0;
    EXPECT_EQ(iniGetDouble(d.get(), "S", "x", &v), c.result);
    EXPECT_EQ(v, c.value);
  }
}

}  // namespace
}  // namespace initest
