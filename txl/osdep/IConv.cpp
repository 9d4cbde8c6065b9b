#include "txl/osdep/IConv.h"

#include <langinfo.h>

#include <cerrno>
#include <cstring>

#include "txl/Exception.h"
#include "txl/SafeInteger.h"

namespace qm::txl::osdep {

namespace {

// iconv's name for the platform's wchar_t encoding.
constexpr const char* kWideEncoding = "WCHAR_T";

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);  // what iconv_open returns on failure

// The converters one thread keeps, most recently used first. iconv_open("", ...) resolves ""
// to the codeset of the thread's locale at that moment, so a converter opened for "" is kept
// under that codeset's name and is found again only while the locale has the same codeset.
//
// The table is trivially destructible, so it stays usable for the whole life of the thread,
// also while other thread-local or static objects are destroyed; a separate object closes the
// converters when the thread ends, after which conversions open converters of their own.
constexpr std::size_t kKeyBytes = 40;  // encoding names are short; longer ones are not kept

struct KeptConverter {
  char to[kKeyBytes];
  char from[kKeyBytes];
  iconv_t cd;
};

struct ThreadConverters {
  KeptConverter kept[kCachedConverters];
  std::size_t count;
  bool closed;  // the thread is ending
};

thread_local ThreadConverters threadConverters;  // zero-initialised: empty

struct CloseAtThreadEnd {
  bool armed = false;
  ~CloseAtThreadEnd() {
    ThreadConverters& t = threadConverters;
    for (std::size_t i = 0; i < t.count; ++i) {
      iconv_close(t.kept[i].cd);
    }
    t.count = 0;
    t.closed = true;
  }
};

thread_local CloseAtThreadEnd closeAtThreadEnd;

bool keyFits(const char* name) noexcept {
  return std::strlen(name) < kKeyBytes;
}

// Moves entry i to the front, keeping the order of the others.
void moveToFront(ThreadConverters& t, std::size_t i) noexcept {
  const KeptConverter chosen = t.kept[i];
  for (; i > 0; --i) {
    t.kept[i] = t.kept[i - 1];
  }
  t.kept[0] = chosen;
}

// The thread's kept converter for the pair, reset to its initial state; opened and kept on
// first use. Null when the pair cannot be kept (the caller opens its own); kNoConverter when
// iconv_open fails.
iconv_t keptConverter(const char* toCode, const char* fromCode) noexcept {
  ThreadConverters& t = threadConverters;
  const char* codeset = localeEncoding();
  const char* toKey = *toCode != 0 ? toCode : codeset;
  const char* fromKey = *fromCode != 0 ? fromCode : codeset;
  if (t.closed || !keyFits(toKey) || !keyFits(fromKey)) {
    return nullptr;
  }
  for (std::size_t i = 0; i < t.count; ++i) {
    if (std::strcmp(t.kept[i].to, toKey) == 0 && std::strcmp(t.kept[i].from, fromKey) == 0) {
      moveToFront(t, i);
      iconv(t.kept[0].cd, nullptr, nullptr, nullptr, nullptr);
      return t.kept[0].cd;
    }
  }
  const iconv_t cd = iconv_open(toCode, fromCode);
  if (cd == kNoConverter) {
    return cd;
  }
  closeAtThreadEnd.armed = true;  // first use on this thread registers the closing
  if (t.count == kCachedConverters) {
    iconv_close(t.kept[t.count - 1].cd);  // the least recently used goes
  } else {
    ++t.count;
  }
  KeptConverter& slot = t.kept[t.count - 1];
  std::strcpy(slot.to, toKey);
  std::strcpy(slot.from, fromKey);
  slot.cd = cd;
  moveToFront(t, t.count - 1);
  return cd;
}

IConv::Result toResult(std::size_t rc) noexcept {
  if (rc != static_cast<std::size_t>(-1)) {
    return IConv::Result::kDone;
  }
  return errno == E2BIG ? IConv::Result::kOutputFull : IConv::Result::kBadInput;
}

bool isAscii(const char* text, std::size_t bytes) noexcept {
  unsigned char any = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    any |= static_cast<unsigned char>(text[i]);
  }
  return any < 0x80;
}

}  // namespace

const char* localeEncoding() noexcept {
  return nl_langinfo(CODESET);  // of the thread's locale (uselocale), else the process locale
}

// Locale encodings in which every byte below 0x80 stands for itself: never part of a longer
// sequence, never a shift, always the ASCII character of that value. For these, a text made of
// such bytes alone converts to exactly its own values, and the narrow-to-wide conversion of
// names, device texts and configuration values needs no converter at all. Kept to encodings
// known to qualify (ISO 8859 keeps ASCII in its lower half by definition); others, such as
// ISO-2022 or VISCII, go through iconv.
bool keepsAscii(const char* codeset) noexcept {
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
         std::strncmp(codeset, "ISO-8859-", 9) == 0;
}

IConv::IConv(const char* toCode, const char* fromCode) : cd_(iconv_open(toCode, fromCode)) {
  if (cd_ == kNoConverter) {
    QM_TXL_THROW(InvalidLocale);
  }
}

IConv IConv::threadCached(const char* toCode, const char* fromCode) {
  const iconv_t cd = keptConverter(toCode, fromCode);
  if (cd == nullptr) {
    return IConv(toCode, fromCode);  // not kept: one of its own
  }
  if (cd == kNoConverter) {
    QM_TXL_THROW(InvalidLocale);
  }
  return IConv(cd, false);
}

IConv::~IConv() {
  if (owned_) {
    iconv_close(cd_);
  }
}

IConv::Result IConv::convert(const char*& in, std::size_t& inLeft, char*& out,
                             std::size_t& outLeft) noexcept {
  // iconv's input parameter is not const-qualified but never writes through it.
  char* input = const_cast<char*>(in);
  const Result result = toResult(iconv(cd_, &input, &inLeft, &out, &outLeft));
  in = input;
  return result;
}

IConv::Result IConv::finish(char*& out, std::size_t& outLeft) noexcept {
  return toResult(iconv(cd_, nullptr, nullptr, &out, &outLeft));
}

void narrowToWide(const char* text, std::size_t bytes, WideString& out) {
  if (bytes > WideString::kMaxLength) {
    QM_TXL_THROW(OutOfRange);
  }
  if (bytes != 0 && isAscii(text, bytes) && keepsAscii(localeEncoding())) {
    // What iconv would give, without the converter, in out's own block: kept when the storage
    // rule keeps it, grown in place when out is shorter (callers converting many texts into one
    // string seldom allocate). A failed allocation leaves out unchanged either way.
    if (out.length() <= bytes) {
      out.reserve(bytes);
    } else if (out.capacity() > 2 * bytes) {
      WideString fresh;
      fresh.reserve(bytes);
      out.swap(fresh);
    }
    wchar_t* to = out.data();
    for (std::size_t i = 0; i < bytes; ++i) {
      to[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    }
    out.setLength(bytes);
    return;
  }
  WideString result;
  if (bytes != 0) {
    IConv converter = IConv::threadCached(kWideEncoding, "");
    // Every character takes at least one byte, so this is enough unless the encoding is exotic;
    // the loop grows the block if it is not.
    result.reserve(bytes);
    std::size_t produced = 0;
    const char* in = text;
    std::size_t inLeft = bytes;
    for (;;) {
      const bool finishing = inLeft == 0;
      auto* outStart = reinterpret_cast<char*>(result.data() + produced);
      char* outPos = outStart;
      std::size_t outLeft = (result.capacity() - produced) * sizeof(wchar_t);
      const IConv::Result step = finishing ? converter.finish(outPos, outLeft)
                                           : converter.convert(in, inLeft, outPos, outLeft);
      produced += static_cast<std::size_t>(outPos - outStart) / sizeof(wchar_t);
      if (step == IConv::Result::kDone || (finishing && step == IConv::Result::kBadInput)) {
        if (finishing) {
          break;
        }
        continue;
      }
      if (step == IConv::Result::kBadInput && produced < result.capacity()) {
        result.data()[produced++] = L'?';
        ++in;
        --inLeft;
        continue;
      }
      // Out of room (for output or for the '?'): grow and go on.
      result.setLength(produced);
      result.reserve((SafeInteger<std::size_t>(result.capacity()) + inLeft + 4).value());
    }
    result.setLength(produced);
    result.reserve(produced);  // gives memory back when much input was multibyte
  }
  out.swap(result);
}

NarrowBuffer wideToNarrow(const wchar_t* text, std::size_t count, const char* encoding) {
  if (count == 0) {
    return NarrowBuffer();
  }
  if (count > WideString::kMaxLength) {
    QM_TXL_THROW(OutOfRange);
  }
  IConv converter = IConv::threadCached(encoding, kWideEncoding);
  NarrowBuffer result((SafeInteger<std::size_t>(count) * 4).value());
  std::size_t produced = 0;
  const char* in = reinterpret_cast<const char*>(text);
  std::size_t inLeft = count * sizeof(wchar_t);
  for (;;) {
    const bool finishing = inLeft == 0;
    char* outStart = result.data() + produced;
    char* outPos = outStart;
    std::size_t outLeft = result.capacity() - produced;
    IConv::Result step = finishing ? converter.finish(outPos, outLeft)
                                   : converter.convert(in, inLeft, outPos, outLeft);
    if (finishing && step == IConv::Result::kBadInput) {
      step = IConv::Result::kDone;  // nothing left to substitute for
    }
    if (step == IConv::Result::kBadInput) {
      // Substitute through the converter, so a stateful encoding gets its shift right; fall
      // back to the plain byte if the encoding has no '?' either.
      static constexpr wchar_t kQuestionMark[] = L"?";
      const char* mark = reinterpret_cast<const char*>(kQuestionMark);
      std::size_t markLeft = sizeof(wchar_t);
      const IConv::Result markStep = converter.convert(mark, markLeft, outPos, outLeft);
      if (markStep == IConv::Result::kBadInput && outLeft != 0) {
        *outPos++ = '?';
        --outLeft;
        step = IConv::Result::kDone;
      } else {
        step = markStep;
      }
      if (step == IConv::Result::kDone) {
        in += sizeof(wchar_t);
        inLeft -= sizeof(wchar_t);
      }
    }
    produced += static_cast<std::size_t>(outPos - outStart);
    if (step == IConv::Result::kDone) {
      if (finishing) {
        break;
      }
      continue;
    }
    // Out of room: grow by at least what is left at 4 bytes a character, plus shift room.
    result.setLength(produced);
    result.reallocate((SafeInteger<std::size_t>(result.capacity()) + inLeft + 16).value());
  }
  result.setLength(produced);
  return result;
}

}  // namespace qm::txl::osdep
