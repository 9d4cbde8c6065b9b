/*
 * Builds, measures and frees counted wide buffers: each malloc block starts with a 32-bit count
 * followed by the characters and a zero, and callers hold the address just past the count.
 */
#include "com/counted_string.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "com/detail/allocation_gate.h"

namespace {
// The count sits in the word before the first character.
constexpr std::size_t kHeader = sizeof(uint32_t);
static_assert(sizeof(wchar_t) == kHeader, "the header is one character wide");
}  // namespace

wchar_t* AllocString(const wchar_t* text, uint32_t n) noexcept {
  // n + 1 must stay below 2^30: n = 0x3FFFFFFE passes, while 0x3FFFFFFF is refused.
  if (n == 0xFFFFFFFFu || ((uint64_t{n} + 1) >> 30) != 0) {
    return nullptr;
  }
  // Count word, n characters and the terminator: 4 * (n + 2) bytes.
  const std::size_t bytes = (std::size_t{n} + 2) * sizeof(wchar_t);
  auto* block = static_cast<unsigned char*>(qm::com::detail::allocateBlock(bytes));
  if (block == nullptr) {
    return nullptr;
  }
  // memcpy writes the header without needing an aligned uint32_t object there.
  std::memcpy(block, &n, kHeader);
  auto* chars = reinterpret_cast<wchar_t*>(block + kHeader);
  if (text != nullptr && n != 0) {
    std::memcpy(chars, text, std::size_t{n} * sizeof(wchar_t));
  }
  chars[n] = 0;
  return chars;
}

wchar_t* AllocString(const wchar_t* text) noexcept {
  if (text == nullptr) {
    return nullptr;
  }
  const std::size_t n = std::wcslen(text);
  // Refusing such lengths here keeps the cast below from wrapping.
  if (n >= 0xFFFFFFFFu) {
    return nullptr;
  }
  return AllocString(text, static_cast<uint32_t>(n));
}

uint32_t StringLength(const wchar_t* value) noexcept {
  if (value == nullptr) {
    return 0;
  }
  uint32_t n;
  std::memcpy(&n, reinterpret_cast<const unsigned char*>(value) - kHeader, kHeader);
  return n;
}

void FreeString(wchar_t* value) noexcept {
  if (value != nullptr) {
    // Stepping back over the count recovers the pointer that malloc returned.
    std::free(reinterpret_cast<unsigned char*>(value) - kHeader);
  }
}
