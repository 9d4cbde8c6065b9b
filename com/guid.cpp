/*
 * Tests a GUID against the two accepted IUnknown forms by reading its 16 bytes as four
 * little-endian 32-bit words, so the test gives the same answer on any host byte order. It also
 * formats a GUID as space-padded hex text for trace output.
 */
#include "com/guid.h"

#include <cstdio>

namespace {
// Word i of a GUID, read little-endian as the host's comparison does.
uint32_t word(const _GUID& g, int i) noexcept {
  // The value is built byte by byte, so neither the host's endianness nor the alignment of `g`
  // affects it. Callers pass only i from 0 to 3.
  const auto* b = reinterpret_cast<const uint8_t*>(&g) + 4 * i;
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
}  // namespace

bool IsIUnknownIID(const _GUID& iid) noexcept {
  const uint32_t w2 = word(iid, 2);
  return word(iid, 0) == 0 && word(iid, 1) == 0 && word(iid, 3) == 0x46000000u &&
         (w2 == 0x000000C0u || w2 == 0x0000C000u);
}

std::string GuidDebugText(const _GUID& g) {
  char text[64];
  // The widths pad with spaces rather than zeros. The longest result is 8+1+4+1+4+1+16 = 35
  // characters plus the terminator, well inside the 64-character buffer.
  std::snprintf(text, sizeof text, "%8lx-%4lx-%4lx-%2lx%2lx%2lx%2lx%2lx%2lx%2lx%2lx",
                static_cast<unsigned long>(g.Data1), static_cast<unsigned long>(g.Data2),
                static_cast<unsigned long>(g.Data3), static_cast<unsigned long>(g.Data4[0]),
                static_cast<unsigned long>(g.Data4[1]), static_cast<unsigned long>(g.Data4[2]),
                static_cast<unsigned long>(g.Data4[3]), static_cast<unsigned long>(g.Data4[4]),
                static_cast<unsigned long>(g.Data4[5]), static_cast<unsigned long>(g.Data4[6]),
                static_cast<unsigned long>(g.Data4[7]));
  return text;
}
