#include "txl/osdep/IConv.h"

#include <cerrno>

#include "txl/Exception.h"
#include "txl/SafeInteger.h"

namespace qm::txl::osdep {

namespace {

// iconv's name for the platform's wchar_t encoding.
constexpr const char* kWideEncoding = "WCHAR_T";

IConv::Result toResult(std::size_t rc) noexcept {
  if (rc != static_cast<std::size_t>(-1)) {
    return IConv::Result::kDone;
  }
  return errno == E2BIG ? IConv::Result::kOutputFull : IConv::Result::kBadInput;
}

}  // namespace

IConv::IConv(const char* toCode, const char* fromCode) : cd_(iconv_open(toCode, fromCode)) {
  if (cd_ == reinterpret_cast<iconv_t>(-1)) {
    QM_TXL_THROW(InvalidLocale);
  }
}

IConv::~IConv() {
  iconv_close(cd_);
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
  WideString result;
  if (bytes != 0) {
    if (bytes > WideString::kMaxLength) {
      QM_TXL_THROW(OutOfRange);
    }
    IConv converter(kWideEncoding, "");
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
  IConv converter(encoding, kWideEncoding);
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
