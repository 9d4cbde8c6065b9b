// Text conversion through iconv between wide text (wchar_t) and narrow text in a named
// encoding or in the calling thread's locale encoding.
//
// The encoding "" is the encoding of the locale in force on the calling thread (uselocale,
// else the process locale), read at every conversion, so a locale change between two calls
// always shows in the second.
//
// Opening an iconv converter costs far more than converting a name, so narrowToWide and
// wideToNarrow keep the converters they open, per thread (at most kCachedConverters of them;
// the least recently used is closed to make room), keyed by the two encodings with "" replaced
// by the locale's codeset name at the time of the call. A kept converter is reset to its
// initial shift state before each use. Nothing is shared between threads, so conversions may
// run on any number of threads at once. A thread's converters are closed when the thread ends
// (conversions later in its life, e.g. from other objects' thread-exit code, open their own).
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

// Converters one thread keeps open at most.
inline constexpr std::size_t kCachedConverters = 4;

// Owns one iconv converter, or borrows one the calling thread keeps (threadCached).
class IConv {
 public:
  enum class Result {
    kDone,        // all input consumed
    kBadInput,    // stopped at input it cannot convert (or an incomplete sequence at the end)
    kOutputFull,  // stopped for lack of output room
  };

  // Opens a converter of its own. Throws exception::InvalidLocale when iconv_open fails.
  IConv(const char* toCode, const char* fromCode);
  // The calling thread's kept converter for these encodings ("" as above), opened on first
  // use and reset to its initial state (or one of its own when it cannot be kept); it must
  // stay on this thread and must not outlive the next threadCached call of the thread.
  // Throws exception::InvalidLocale when iconv_open fails.
  static IConv threadCached(const char* toCode, const char* fromCode);
  ~IConv();
  IConv(const IConv&) = delete;
  IConv& operator=(const IConv&) = delete;

  // Converts as much as possible, advancing the positions and decreasing the counts.
  Result convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) noexcept;
  // Writes the sequence returning the output to its initial shift state.
  Result finish(char*& out, std::size_t& outLeft) noexcept;

 private:
  IConv(iconv_t cd, bool owned) noexcept : cd_(cd), owned_(owned) {}

  iconv_t cd_;
  bool owned_ = true;
};

// The codeset name of the calling thread's locale (what "" stands for above).
const char* localeEncoding() noexcept;

// Whether every byte below 0x80 stands for its own ASCII character in the codeset, so that text
// made of such bytes alone widens to exactly its own values (narrowToWide does so without
// iconv). True for the codesets known to qualify (UTF-8, ANSI_X3.4-1968, ISO-8859-*) only.
bool keepsAscii(const char* codeset) noexcept;

// Converts bytes narrow bytes in the calling thread's locale encoding into out (which keeps
// its old value when the conversion throws). Plain ASCII text in an encoding that keeps ASCII
// as it is (UTF-8, ANSI_X3.4-1968, ISO-8859-*) is widened directly, without iconv, into out's
// own block when the storage rule keeps it.
void narrowToWide(const char* text, std::size_t bytes, WideString& out);

// Converts count wide characters into encoding ("" for the calling thread's locale encoding,
// "US-ASCII", ...). An empty text gives an empty buffer without opening a converter.
NarrowBuffer wideToNarrow(const wchar_t* text, std::size_t count, const char* encoding);

}  // namespace qm::txl::osdep
