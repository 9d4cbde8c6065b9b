/*
 * Decodes UTF-8 byte ranges into wide characters one sequence at a time. leadForm maps a lead byte
 * to its continuation count, the value bits it contributes and the smallest value its length may
 * carry; Utf8DecodeChar uses these to build and validate one character. The range functions loop
 * over Utf8DecodeChar, and the WideString overload sizes its output from the byte count before
 * decoding into it.
 */
#include "txl/Utf8ToWide.h"

#include <cstdint>
#include <cstring>
#include <functional>

#include "txl/Exception.h"

namespace qm::txl {

namespace {

struct LeadForm {
  int continuations;        // -1: not a lead byte
  std::uint32_t valueBits;  // mask for the value bits of the lead byte
  std::uint32_t minimum;    // smallest value the form may carry (smaller ones are overlong)
};

LeadForm leadForm(unsigned char lead) noexcept {
  if (lead < 0x80) {
    return {0, 0x7F, 0};
  }
  if (lead < 0xC2) {
    return {-1, 0, 0};  // continuation bytes, and 0xC0 / 0xC1 which could only be overlong
  }
  if (lead < 0xE0) {
    return {1, 0x1F, 0x80};
  }
  if (lead < 0xF0) {
    return {2, 0x0F, 0x800};
  }
  if (lead < 0xF8) {
    return {3, 0x07, 0x10000};
  }
  if (lead < 0xFC) {
    return {4, 0x03, 0x200000};
  }
  if (lead < 0xFE) {
    return {5, 0x01, 0x4000000};
  }
  return {-1, 0, 0};
}

void checkRange(const void* begin, const void* end) {
  // A null start with a null end is an empty range and passes.
  if ((begin == nullptr && end != nullptr) || std::less<const void*>()(end, begin)) {
    QM_TXL_THROW(InvalidArgument);
  }
}

}  // namespace

wchar_t Utf8DecodeChar(const char*& in, const char* end) {
  const char* pos = in;
  if (pos == end) {
    QM_TXL_THROW(InvalidSequence);
  }
  const auto lead = static_cast<unsigned char>(*pos++);
  const LeadForm form = leadForm(lead);
  if (form.continuations < 0) {
    QM_TXL_THROW(InvalidSequence);
  }
  // Example: 0xC3 0xA9 gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9, which passes the 0x80
  // minimum.
  std::uint32_t value = lead & form.valueBits;
  for (int i = 0; i < form.continuations; ++i) {
    if (pos == end) {
      QM_TXL_THROW(InvalidSequence);
    }
    const auto next = static_cast<unsigned char>(*pos++);
    if ((next & 0xC0) != 0x80) {
      QM_TXL_THROW(InvalidSequence);
    }
    value = (value << 6) | (next & 0x3F);
  }
  // in is written only after this check, so on any throw it still points at the start of the bad
  // sequence.
  if (value < form.minimum) {
    QM_TXL_THROW(InvalidSequence);
  }
  in = pos;
  return static_cast<wchar_t>(value);  // at most 0x7FFFFFFF
}

std::size_t Utf8ToWideSize(const char* in, const char* inEnd) {
  checkRange(in, inEnd);
  std::size_t count = 0;
  while (in != inEnd) {
    Utf8DecodeChar(in, inEnd);
    ++count;
  }
  return count;
}

std::size_t Utf8ToWide(const char* in, const char* inEnd, wchar_t* out, wchar_t* outEnd) {
  checkRange(in, inEnd);
  if (out == nullptr) {
    QM_TXL_THROW(InvalidArgument);
  }
  checkRange(out, outEnd);
  wchar_t* pos = out;
  while (in != inEnd) {
    if (pos == outEnd) {
      QM_TXL_THROW(BufferOverflow);
    }
    *pos++ = Utf8DecodeChar(in, inEnd);
  }
  return static_cast<std::size_t>(pos - out);
}

WideString Utf8ToWide(const char* text) {
  return Utf8ToWide(text, text != nullptr ? std::strlen(text) : 0);
}

WideString Utf8ToWide(const char* text, std::size_t bytes) {
  WideString result;
  if (bytes != 0) {
    result.reserve(bytes);  // never fewer bytes than characters
    const std::size_t count =
        Utf8ToWide(text, text + bytes, result.data(), result.data() + result.capacity());
    result.setLength(count);
    // Shrinks to fit: 9 bytes holding three 3-byte characters leave capacity 9, and reserve(3)
    // reallocates to 4 characters because 9 > 2 * 3.
    result.reserve(count);
  }
  return result;
}

}  // namespace qm::txl
