/*
 * Encodes wide characters as UTF-8 using up to six bytes per value, and writes '?' for values from
 * 0x80000000 up, which includes negative wchar_t values once they are cast to uint32_t.
 * encodedSize gives the length of each character; WideToUtf8Size sums these lengths with overflow
 * checks, and WideToUtf8Partial writes whole characters until the output runs out. The throwing
 * and NarrowBuffer forms build on those two, and the NarrowBuffer form sizes its buffer exactly
 * before encoding.
 */
#include "txl/WideToUtf8.h"

#include <cstdint>
#include <functional>

#include "txl/Exception.h"
#include "txl/SafeInteger.h"

namespace qm::txl {

namespace {

constexpr std::uint32_t kFirstUnencodable = 0x80000000u;

std::size_t encodedSize(std::uint32_t value) noexcept {
  if (value < 0x80) {
    return 1;
  }
  if (value < 0x800) {
    return 2;
  }
  if (value < 0x10000) {
    return 3;
  }
  if (value < 0x200000) {
    return 4;
  }
  if (value < 0x4000000) {
    return 5;
  }
  if (value < kFirstUnencodable) {
    return 6;
  }
  return 1;  // written as '?'
}

void checkRange(const void* begin, const void* end) {
  if ((begin == nullptr && end != nullptr) || std::less<const void*>()(end, begin)) {
    QM_TXL_THROW(InvalidArgument);
  }
}

}  // namespace

std::size_t WideToUtf8Size(const wchar_t* in, const wchar_t* inEnd) {
  checkRange(in, inEnd);
  SafeInteger<std::size_t> total = 0;
  for (; in != inEnd; ++in) {
    total = total + encodedSize(static_cast<std::uint32_t>(*in));
  }
  return total.value();
}

bool WideToUtf8Partial(const wchar_t*& in, const wchar_t* inEnd, char*& out, char* outEnd) {
  checkRange(in, inEnd);
  if (out == nullptr) {
    QM_TXL_THROW(InvalidArgument);
  }
  checkRange(out, outEnd);
  for (; in != inEnd; ++in) {
    std::uint32_t value = static_cast<std::uint32_t>(*in);
    const std::size_t size = encodedSize(value);
    if (static_cast<std::size_t>(outEnd - out) < size) {
      // Stops before the character that does not fit, with in and out already past everything
      // written, so a caller can continue once it has more room.
      return false;
    }
    if (value >= kFirstUnencodable) {
      *out++ = '?';
      continue;
    }
    if (size == 1) {
      *out++ = static_cast<char>(value);
      continue;
    }
    // Lead byte: size high bits set, then a 0, then the top value bits.
    const auto leadMarker = static_cast<std::uint32_t>(0xFF00u >> size) & 0xFFu;
    // Example: 0xE9 has size 2, so the marker is (0xFF00 >> 2) & 0xFF = 0xC0; the loop writes 0x80
    // | 0x29 = 0xA9 and leaves 3 in value, so the lead byte is 0xC3.
    for (std::size_t i = size - 1; i > 0; --i) {
      out[i] = static_cast<char>(0x80u | (value & 0x3Fu));
      value >>= 6;
    }
    out[0] = static_cast<char>(leadMarker | value);
    out += size;
  }
  return true;
}

std::size_t WideToUtf8(const wchar_t* in, const wchar_t* inEnd, char* out, char* outEnd) {
  char* pos = out;
  if (!WideToUtf8Partial(in, inEnd, pos, outEnd)) {
    QM_TXL_THROW(BufferOverflow);
  }
  return static_cast<std::size_t>(pos - out);
}

NarrowBuffer WideToUtf8(const WideString& text) {
  const wchar_t* begin = text.c_str();
  const wchar_t* end = begin + text.length();
  NarrowBuffer result(WideToUtf8Size(begin, end));
  result.setLength(WideToUtf8(begin, end, result.data(), result.data() + result.capacity()));
  return result;
}

}  // namespace qm::txl
