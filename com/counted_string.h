// Counted wide buffers: the form of every string handed to or stored for the host.
//
// One malloc block: a uint32_t character count, the characters (4-byte wchar_t) and a
// terminating 0. The value handed around is the address of the first character, not of the
// block; the receiver owns it and frees it with FreeString (which is free((char*)p - 4)).
// A null value means the buffer could not be made.
#pragma once

#include <cstdint>

// Copies n characters of text (none when text is null) into a new buffer. Returns null when n
// is 0xFFFFFFFF, when n + 1 needs more than 30 bits, or when memory cannot be had. Never throws.
wchar_t* AllocString(const wchar_t* text, uint32_t n) noexcept;
// The same for a zero-terminated text; a null text gives null.
wchar_t* AllocString(const wchar_t* text) noexcept;
// The stored count; 0 for null.
uint32_t StringLength(const wchar_t* value) noexcept;
// Frees the block; null is ignored.
void FreeString(wchar_t* value) noexcept;
