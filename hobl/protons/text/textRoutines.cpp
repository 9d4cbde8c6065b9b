/*
 * Converts numbers to and from text in bases 2 to 36, copies the tail of a string into a fixed
 * field, compares strings bytewise, splits command lines in place and trims text without cutting a
 * multibyte character. The helpers at the top are shared: digitValue accepts either letter case,
 * and skipSpace and hasHexPrefix are used by both parsers. unsignedToMarkedText writes the base
 * marks ("0x" or "base#") that textToUnsigned64 reads back. Counting and splitting arguments run
 * the same scanner, so they agree on the count.
 */
#include "hobl/quarks/text.h"

#include <cstring>
#include <cwchar>

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {

// Indexed by digit value, with uppercase letters for 10 to 35; kMaxBase is the number of digits.
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr uint32_t kMaxBase = 36;

// The same six characters that isspace accepts in the "C" locale, without depending on the current
// locale.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v';
}

// Value of a digit character, or kMaxBase when it is none.
uint32_t digitValue(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<uint32_t>(c - '0');
  }
  if (c >= 'A' && c <= 'Z') {
    return static_cast<uint32_t>(c - 'A') + 10;
  }
  if (c >= 'a' && c <= 'z') {
    return static_cast<uint32_t>(c - 'a') + 10;
  }
  // kMaxBase is larger than any digit of a base up to 36, so a test of the form digit < base stops
  // there.
  return kMaxBase;
}

const char* skipSpace(const char* text) {
  while (isSpace(*text)) {
    ++text;
  }
  return text;
}

bool hasHexPrefix(const char* text) {
  return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

char* unsignedToText(char* buffer, size_t size, uint64_t value, uint32_t base,
                     uint32_t minDigits) noexcept {
  if (buffer == nullptr || size == 0) {
    return nullptr;
  }
  buffer[0] = '\0';
  if (base < 2 || base > kMaxBase) {
    return nullptr;
  }
  char reversed[64];  // 64 binary digits at most
  size_t count = 0;
  // A do-while loop, so the value zero still produces one '0'.
  do {
    reversed[count++] = kDigits[value % base];
    value /= base;
  } while (value != 0);
  // Example: value 5, base 10 and minDigits 3 give count 1 and digits 3; this needs size of at
  // least 4 and writes "005".
  const size_t digits = count > minDigits ? count : minDigits;
  // On failure the buffer still holds the empty string written above.
  if (digits + 1 > size) {
    return nullptr;
  }
  size_t out = 0;
  for (size_t pad = count; pad < digits; ++pad) {
    buffer[out++] = '0';
  }
  while (count > 0) {
    buffer[out++] = reversed[--count];
  }
  buffer[out] = '\0';
  // Points at the terminating zero so that callers can append after it, as unsignedToMarkedText
  // does.
  return buffer + out;
}

char* unsignedToText(char* buffer, size_t size, uint64_t value, uint32_t base) noexcept {
  return unsignedToText(buffer, size, value, base, 1);
}

// Example: 255 in base 16 gives "0xFF", 5 in base 2 gives "2#101", and base 10 gets no mark.
char* unsignedToMarkedText(char* buffer, size_t size, uint64_t value, uint32_t base) noexcept {
  if (buffer == nullptr || size == 0) {
    return nullptr;
  }
  buffer[0] = '\0';
  if (base < 2 || base > kMaxBase) {
    return nullptr;
  }
  char* position = buffer;
  if (base == 16) {
    if (size < 3) {
      return nullptr;
    }
    position[0] = '0';
    position[1] = 'x';
    position += 2;
  } else if (base != 10) {
    // The base is written in decimal; its returned end points at the terminator, which the '#'
    // then overwrites.
    position = unsignedToText(buffer, size, base, 10);
    if (position == nullptr || position + 1 >= buffer + size) {
      buffer[0] = '\0';
      return nullptr;
    }
    *position++ = '#';
  }
  // The room left is measured from position. On failure the mark is wiped, so the caller sees an
  // empty string.
  char* end = unsignedToText(position, size - static_cast<size_t>(position - buffer), value, base);
  if (end == nullptr) {
    buffer[0] = '\0';
  }
  return end;
}

int32_t textToInt(const char* text, uint32_t base) noexcept {
  if (text == nullptr) {
    return 0;
  }
  text = skipSpace(text);
  // The "0x" prefix is skipped whatever base is passed; for example, "0x12" in base 10 yields 12.
  if (hasHexPrefix(text)) {
    text += 2;
  }
  uint32_t result = 0;
  // Parsing stops at the first character that is not a digit of base, and also at any digit of 16
  // or more. No sign is read.
  for (uint32_t digit = digitValue(*text); digit < base && digit < 16;
       digit = digitValue(*++text)) {
    result = result * base + digit;
  }
  return static_cast<int32_t>(result);
}

uint64_t textToUnsigned64(const char* text) noexcept {
  if (text == nullptr) {
    return 0;
  }
  text = skipSpace(text);
  uint64_t base = 10;
  if (hasHexPrefix(text)) {
    base = 16;
    text += 2;
  }
  uint64_t result = 0;
  // '#' is honoured only once and only without a "0x" prefix. Example: "2#101" reads 2, switches
  // to base 2, then reads 101 and gives 5.
  bool baseMarkAllowed = base == 10;
  for (;;) {
    const uint32_t digit = digitValue(*text);
    if (digit < base) {
      result = result * base + digit;
      ++text;
    } else if (*text == '#' && baseMarkAllowed) {
      // The digits so far were the base of the digits that follow.
      base = result;
      result = 0;
      baseMarkAllowed = false;
      ++text;
    } else {
      return result;
    }
  }
}

// field must hold n + 1 bytes. Longer sources keep their last n characters: "abcdef" with n 4
// gives "cdef". Shorter ones, and a null source, are padded with zeros.
void copyTail(char* field, size_t n, const char* source) noexcept {
  if (field == nullptr) {
    return;
  }
  const size_t length = source != nullptr ? std::strlen(source) : 0;
  if (length >= n) {
    std::memcpy(field, source + (length - n), n);
  } else {
    if (length > 0) {
      std::memcpy(field, source, length);
    }
    std::memset(field + length, 0, n - length);
  }
  field[n] = '\0';
}

// Null counts as the empty string. Bytes compare as unsigned, and the result is the difference of
// the first pair that differs: "ab" against "ac" gives -1.
int compareText(const char* a, const char* b) noexcept {
  const auto* left = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
  const auto* right = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
  while (*left != 0 && *left == *right) {
    ++left;
    ++right;
  }
  return static_cast<int>(*left) - static_cast<int>(*right);
}

namespace {

// One pass over a command line. With store set, arguments are recorded and ended in place.
int32_t scanArguments(char* text, char** arguments, int32_t maxArguments, bool store) {
  int32_t count = 0;
  size_t i = 0;
  while (text[i] != '\0') {
    if (isSpace(text[i])) {
      ++i;
      continue;
    }
    // Only storing stops at maxArguments; counting runs to the end of the text.
    if (store && count >= maxArguments) {
      break;
    }
    // A leading quote starts an argument that ends at the next quote, keeping any spaces inside.
    // The quotes are not part of the argument, and an unclosed quote runs to the end. A quote
    // inside an unquoted word is an ordinary character.
    const bool quoted = text[i] == '"';
    if (quoted) {
      ++i;
    }
    if (store) {
      arguments[count] = text + i;
    }
    ++count;
    while (text[i] != '\0' && (quoted ? text[i] != '"' : !isSpace(text[i]))) {
      ++i;
    }
    if (text[i] != '\0') {
      if (store) {
        // The separator or closing quote becomes the terminator, so each stored pointer is a C
        // string inside the command line. Example: a "b c" d gives the three arguments a, b c and
        // d.
        text[i] = '\0';
      }
      ++i;
    }
  }
  return count;
}

}  // namespace

int32_t countArguments(const char* commandLine) noexcept {
  if (commandLine == nullptr) {
    return 0;
  }
  // The scan only writes when storing.
  return scanArguments(const_cast<char*>(commandLine), nullptr, 0, false);
}

// The command line is altered, and the stored pointers point into it, so it must outlive them.
int32_t splitArguments(char* commandLine, char** arguments, int32_t maxArguments) noexcept {
  if (commandLine == nullptr || arguments == nullptr || maxArguments <= 0) {
    return 0;
  }
  return scanArguments(commandLine, arguments, maxArguments, true);
}

// Returns the longest prefix of at most room bytes that does not split a character of the current
// locale's encoding. Invalid or incomplete sequences count as single bytes, after which the
// decoding state is reset. Example: in UTF-8, "aé" (3 bytes) with room 2 keeps 1.
size_t wholeCharacterPrefix(const char* text, size_t length, size_t room) noexcept {
  if (length <= room) {
    return length;
  }
  std::mbstate_t state{};
  size_t kept = 0;
  while (kept < room) {
    size_t step = std::mbrlen(text + kept, length - kept, &state);
    if (step == static_cast<size_t>(-1) || step == static_cast<size_t>(-2)) {
      state = std::mbstate_t{};
      step = 1;
    } else if (step == 0) {
      step = 1;  // an embedded zero byte
    }
    // A character that would cross the limit is left out whole.
    if (step > room - kept) {
      break;
    }
    kept += step;
  }
  return kept;
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
