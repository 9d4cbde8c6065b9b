// UTF-8 encoding of wide characters.
//
// Bytes per character value: below 0x80 one, below 0x800 two, below 0x10000 three, below
// 0x200000 four, below 0x4000000 five, up to 0x7FFFFFFF six; values 0x80000000 and above (as
// unsigned 32-bit) are written as '?' (one byte). No terminating 0 is written except by the
// NarrowBuffer form.
#pragma once

#include <cstddef>

#include "txl/StringBase.h"

namespace qm::txl {

// Bytes needed to encode [in, inEnd) (1 for a value written as '?'). Throws
// exception::InvalidArgument for a range whose end lies before its start.
std::size_t WideToUtf8Size(const wchar_t* in, const wchar_t* inEnd);

// Encodes from in into [out, outEnd), advancing both, and stops before the first character
// that does not fit. Returns true when all input was consumed. Throws
// exception::InvalidArgument for a null output buffer or a range whose end lies before its start.
bool WideToUtf8Partial(const wchar_t*& in, const wchar_t* inEnd, char*& out, char* outEnd);

// Encodes all of [in, inEnd) and returns the bytes written; exception::BufferOverflow when the
// output cannot take all of it (what fitted is written), exception::InvalidArgument as above.
std::size_t WideToUtf8(const wchar_t* in, const wchar_t* inEnd, char* out, char* outEnd);

// The whole string as NUL-terminated UTF-8.
NarrowBuffer WideToUtf8(const WideString& text);

}  // namespace qm::txl
