// UTF-8 decoding into wide characters.
//
// Accepted forms (lead byte, continuation bytes 0x80..0xBF):
//   0x00..0x7F            the character itself
//   0xC2..0xDF  + 1       0x80 .. 0x7FF
//   0xE0..0xEF  + 2       0x800 .. 0xFFFF      (after 0xE0 the second byte is at least 0xA0)
//   0xF0..0xF7  + 3       0x10000 .. 0x1FFFFF  (after 0xF0 the second byte is at least 0x90)
//   0xF8..0xFB  + 4       0x200000 .. 0x3FFFFFF    (after 0xF8 at least 0x88)
//   0xFC..0xFD  + 5       0x4000000 .. 0x7FFFFFFF  (after 0xFC at least 0x84)
// The 5- and 6-byte forms are exactly what WideToUtf8 writes for values from 0x200000, so every
// encoded value decodes back. Leads 0x80..0xC1, 0xFE and 0xFF, overlong forms, a missing
// continuation byte and a form cut short by the end of the input throw
// exception::InvalidSequence. Surrogates and values above 0x10FFFF are passed through.
// Decoding never reads at or beyond the given end.
#pragma once

#include <cstddef>

#include "txl/StringBase.h"

namespace qm::txl {

// Decodes the character starting at in (in < end) and advances in past it.
wchar_t Utf8DecodeChar(const char*& in, const char* end);

// Number of wide characters [in, inEnd) decodes to; throws like Utf8DecodeChar.
std::size_t Utf8ToWideSize(const char* in, const char* inEnd);

// Decodes all of [in, inEnd) into [out, outEnd) and returns the characters written (no 0 is
// added). Throws exception::InvalidArgument for a null output buffer or a range whose end lies
// before its start, exception::BufferOverflow when the output cannot take all of the input, and
// exception::InvalidSequence for malformed input (output before it is then written).
std::size_t Utf8ToWide(const char* in, const char* inEnd, wchar_t* out, wchar_t* outEnd);

// Decodes a NUL-terminated text (null gives "") or bytes bytes into a new string.
WideString Utf8ToWide(const char* text);
WideString Utf8ToWide(const char* text, std::size_t bytes);

}  // namespace qm::txl
