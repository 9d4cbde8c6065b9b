// The UTF-8 codec and the locale conversions on arbitrary bytes.
//  - Decoding either succeeds or throws InvalidSequence; never reads past the end.
//  - A decoded text encodes back to exactly the input bytes (decode(encode(x)) == x).
//  - Any wide text (the input taken as 4-byte values) survives encode then decode, as long as
//    its values are below 0x80000000 (larger ones are written as '?').
//  - Narrow text through the thread's locale (UTF-8 and, when ZUL_FUZZ_LOCPATH names a directory
//    holding en_US.ISO-8859-1, Latin-1) never fails except for lack of memory; Latin-1 text
//    converts back to the same bytes.
#include <locale.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "txl/Exception.h"
#include "txl/StringBase.h"
#include "txl/Utf8ToWide.h"
#include "txl/WideToUtf8.h"

using qm::txl::WideString;

namespace {

locale_t gUtf8 = nullptr;
locale_t gLatin1 = nullptr;

void checkUtf8(const char* in, size_t size) {
  WideString wide;
  try {
    wide = qm::txl::Utf8ToWide(in, size);
  } catch (const qm::txl::exception::InvalidSequence&) {
    return;
  }
  if (qm::txl::Utf8ToWideSize(in, in + size) != wide.length())
    abort();
  auto back = qm::txl::WideToUtf8(wide);
  if (back.length() != size || std::memcmp(back.c_str(), in, size) != 0)
    abort();
}

void checkWide(const uint8_t* data, size_t size) {
  if (size < 4)
    return;
  std::vector<wchar_t> wide(size / 4);
  std::memcpy(wide.data(), data, wide.size() * 4);
  for (auto& c : wide)
    c = static_cast<wchar_t>(static_cast<uint32_t>(c) & 0x7FFFFFFF);
  const wchar_t* begin = wide.data();
  const wchar_t* end = begin + wide.size();
  std::vector<char> bytes(qm::txl::WideToUtf8Size(begin, end) + 1);
  const size_t n = qm::txl::WideToUtf8(begin, end, bytes.data(), bytes.data() + bytes.size());
  std::vector<wchar_t> again(wide.size() + 1);
  const size_t m = qm::txl::Utf8ToWide(bytes.data(), bytes.data() + n, again.data(),
                                       again.data() + again.size());
  if (m != wide.size() || (m != 0 && std::memcmp(again.data(), wide.data(), m * 4) != 0))
    abort();
}

void checkLocale(locale_t locale, const char* text, bool exact) {
  if (locale == nullptr)
    return;
  uselocale(locale);
  WideString wide(text);
  auto narrow = wide.toNarrow();
  if (exact && std::strcmp(narrow.c_str(), text) != 0)
    abort();
  auto ascii = wide.toAscii();
  for (size_t i = 0; i < ascii.length(); ++i)
    if (static_cast<unsigned char>(ascii.c_str()[i]) > 0x7F)
      abort();
  uselocale(LC_GLOBAL_LOCALE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gUtf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
  // The Latin-1 locale need not be installed: scripts/fuzz.sh builds one and names its
  // directory. Loaded through setlocale and copied, with LOCPATH set only meanwhile.
  if (const char* dir = std::getenv("ZUL_FUZZ_LOCPATH")) {
    setenv("LOCPATH", dir, 1);
    if (setlocale(LC_ALL, "en_US.ISO-8859-1") != nullptr)
      gLatin1 = duplocale(LC_GLOBAL_LOCALE);
    unsetenv("LOCPATH");
    setlocale(LC_ALL, "C");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* in = reinterpret_cast<const char*>(data);
  checkUtf8(in, size);
  checkWide(data, size);
  std::vector<char> text(in, in + size);
  text.push_back('\0');
  // Invalid UTF-8 becomes '?', so only valid input converts back unchanged.
  checkLocale(gUtf8, text.data(), false);
  checkLocale(gLatin1, text.data(), true);
  return 0;
}
