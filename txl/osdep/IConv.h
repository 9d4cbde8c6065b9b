// Text conversion through iconv between wide text (wchar_t) and narrow text in a named
// encoding or in the calling thread's locale encoding.
//
// Every conversion opens its own converter and closes it before returning; nothing is shared,
// so conversions may run on any number of threads at once. The encoding "" is the encoding of
// the locale in force on the calling thread (uselocale, else the process locale), read when
// the converter opens.
//
// Bad input never fails a conversion: each narrow byte the encoding rejects (also a sequence cut
// short by the end of the text) becomes one L'?', and each wide character the target encoding
// lacks becomes one '?'. Output room grows as needed, so stateful encodings and their closing
// shift sequence are never cut off.
//
// Errors: exception::InvalidLocale when no converter exists for the encoding, std::bad_alloc,
// exception::OutOfRange for texts longer than WideString::kMaxLength.
#pragma once

#include <iconv.h>

#include <cstddef>

#include "txl/StringBase.h"

namespace qm::txl::osdep {

// Owns one iconv converter.
class IConv {
 public:
  enum class Result {
    kDone,        // all input consumed
    kBadInput,    // stopped at input it cannot convert (or an incomplete sequence at the end)
    kOutputFull,  // stopped for lack of output room
  };

  // Throws exception::InvalidLocale when iconv_open fails.
  IConv(const char* toCode, const char* fromCode);
  ~IConv();
  IConv(const IConv&) = delete;
  IConv& operator=(const IConv&) = delete;

  // Converts as much as possible, advancing the positions and decreasing the counts.
  Result convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) noexcept;
  // Writes the sequence returning the output to its initial shift state.
  Result finish(char*& out, std::size_t& outLeft) noexcept;

 private:
  iconv_t cd_;
};

// Converts bytes narrow bytes in the calling thread's locale encoding into out.
void narrowToWide(const char* text, std::size_t bytes, WideString& out);

// Converts count wide characters into encoding ("" for the calling thread's locale encoding,
// "US-ASCII", ...). An empty text gives an empty buffer without opening a converter.
NarrowBuffer wideToNarrow(const wchar_t* text, std::size_t count, const char* encoding);

}  // namespace qm::txl::osdep
