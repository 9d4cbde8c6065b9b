// Small text and number routines on char text: number rendering for the trace, number parsing
// and command-line splitting. Digits above 9 are uppercase letters when written; both cases
// are read. Every writer takes the size of its output buffer, never writes past it and always
// leaves it NUL-terminated (when size > 0). Bases outside 2..36 are refused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {

// value in base, most significant digit first. Returns the position of the terminating NUL,
// or null (buffer left empty) when the text does not fit or the base is refused.
char* unsignedToText(char* buffer, size_t size, uint64_t value, uint32_t base) noexcept;
// As unsignedToText with at least minDigits digits (leading zeros).
char* unsignedToText(char* buffer, size_t size, uint64_t value, uint32_t base,
                     uint32_t minDigits) noexcept;
// With base mark: base 16 "0x" + digits, base 10 the digits, other bases "<base>#" + digits
// (255 in base 8 is "8#377").
char* unsignedToMarkedText(char* buffer, size_t size, uint64_t value, uint32_t base) noexcept;

// Skips leading white space and a "0x"/"0X" prefix, then reads digits of base (10 or 16)
// until the first other character. Values wrap modulo 2^32.
int32_t textToInt(const char* text, uint32_t base) noexcept;
// Skips white space; "0x"/"0X" selects base 16, otherwise base 10. In base 10 a "#" after the
// digits makes the number so far the base of the digits that follow (reads "8#377" as 255).
uint64_t textToUnsigned64(const char* text) noexcept;

// Copies into field (n characters plus a NUL, so n + 1 bytes) the last n characters of source,
// or the whole source zero-filled to n.
void copyTail(char* field, size_t n, const char* source) noexcept;
// Byte-wise comparison: negative, 0 or positive.
int compareText(const char* a, const char* b) noexcept;
// Length of the longest start of text (length bytes) that fits in room bytes and ends on a
// character boundary of the calling thread's locale encoding, so that text cut there is still
// valid in that encoding. Exact for the stateless encodings of locales (UTF-8, ISO-8859-*); a
// byte the encoding rejects, and a zero byte, count as one character.
size_t wholeCharacterPrefix(const char* text, size_t length, size_t room) noexcept;

// Arguments of a command line are separated by white space; one that starts with a double
// quote runs to the next double quote (or the end).
int32_t countArguments(const char* commandLine) noexcept;
// The same scan in place: stores a pointer to each argument (after the opening quote for a
// quoted one) into arguments, at most maxArguments, ending each by overwriting the following
// separator with NUL. Returns the number stored.
int32_t splitArguments(char* commandLine, char** arguments, int32_t maxArguments) noexcept;

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
