// Typed reads and writes of single values.
#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ini/document.h"

namespace zulini {
namespace {

// Number text is read and written in the "C" locale's form whatever locale the process or the
// calling thread has chosen (a host may well pick one with a decimal comma): a file has to read
// the same on every controller. Installed for the calling thread only, for one conversion.
class CNumberLocale {
 public:
  // The locale is made once, by a thread-safe static initialiser, and shared by all conversions.
  // If newlocale fails, it stays null and every later object stays inactive.
  CNumberLocale() noexcept {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c != static_cast<locale_t>(0))
      previous_ = uselocale(c);
  }
  // Restores the thread's previous locale only when this object installed one.
  ~CNumberLocale() {
    if (active())
      uselocale(previous_);
  }
  CNumberLocale(const CNumberLocale&) = delete;
  CNumberLocale& operator=(const CNumberLocale&) = delete;
  // previous_ is set only by a successful uselocale, so active() tells whether the C locale is in
  // force.
  bool active() const { return previous_ != static_cast<locale_t>(0); }

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

// An empty string counts as blank, so typed reads report it as missing.
bool isBlank(const std::string& v) {
  for (unsigned char c : v) {
    if (!isSpace(c))
      return false;
  }
  return true;
}

// Decimal number grammar of both integer reads: blanks, an optional sign directly followed by
// digits, blanks; the magnitude must fit in 32 bits.
bool parseDecimal(const char* p, bool& negative, uint32_t& magnitude) {
  while (isSpace(static_cast<unsigned char>(*p)))
    ++p;
  negative = false;
  // Only one sign is taken, and it must touch the first digit: "- 5" fails the digit test below.
  if (*p == '+' || *p == '-')
    negative = *p++ == '-';
  if (!isDigit(static_cast<unsigned char>(*p)))
    return false;
  magnitude = 0;
  while (isDigit(static_cast<unsigned char>(*p))) {
    uint32_t digit = static_cast<uint32_t>(*p++ - '0');
    // 429496729 is UINT32_MAX / 10. Beyond it, or at it with a digit above 5, the next step would
    // exceed 4294967295, so the read fails instead of wrapping.
    if (magnitude > 429496729u || (magnitude == 429496729u && digit > 5))
      return false;
    magnitude = magnitude * 10 + digit;
  }
  while (isSpace(static_cast<unsigned char>(*p)))
    ++p;
  // Trailing characters other than blanks, as in "7x", fail the read, although magnitude may
  // already have been written.
  return *p == '\0';
}

// Returns -1 for a non-hex character; both letter cases count.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes the escapes of a stored value, handing each resulting byte to `emit`. Decoding
// straight into its destination spares the reads a temporary copy.
template <class Emit>
void decode(const std::string& v, Emit emit) {
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) {
    char c = v[i];
    if (c != '\\') {
      emit(c);
      continue;
    }
    // The index moves past the backslash here, so the escape character is read at v[i].
    if (++i == n)
      break;  // a lone backslash at the end is dropped
    char e = v[i];
    if (e == 't') {
      emit('\t');
    } else if (e == 'n') {
      emit('\n');
    } else if (e == 'x') {
      // Two digit places; a non-digit, or the end of the value, counts as -1 there.
      int high = i + 1 < n ? hexValue(static_cast<unsigned char>(v[++i])) : -1;
      // Each place takes a character only when one is left; \x41 gives 16 * 4 + 1 = 65.
      int low = i + 1 < n ? hexValue(static_cast<unsigned char>(v[++i])) : -1;
      // The sum is masked to one byte before it is emitted.
      emit(static_cast<char>(static_cast<unsigned char>((16 * high + low) & 0xFF)));
    } else {
      emit(e);
    }
  }
}

// Runs the same decoder with a counting emit, so the length always matches what decodeInto writes.
size_t decodedLength(const std::string& v) {
  size_t length = 0;
  decode(v, [&](char) { ++length; });
  return length;
}

// Decodes into `out`, which holds at least the decoded length + 1 bytes.
void decodeInto(const std::string& v, char* out) {
  decode(v, [&](char c) { *out++ = c; });
  *out = '\0';
}

// Does the reverse of decode. Tab, newline, quote and backslash get their escapes. Other bytes
// below 32, and 127, become \x with two hex digits (byte 1 gives \x01). Bytes from 128 up pass
// unchanged.
std::string escape(const char* text) {
  std::string out;
  out.reserve(strlen(text));
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c == 127) {
      // Eight bytes hold the four characters and the terminator.
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Decodes a value into the document's scratch buffer, reusing the buffer unless it is too small
// or more than 1024 bytes too large.
const char* toScratch(IniDocument& doc, const std::string& value) {
  size_t need = decodedLength(value) + 1;
  // Starting from 256 bytes, a need of 10 keeps the buffer (256 <= 1034). A 2000-byte buffer is
  // replaced by a 256-byte one once need falls to 10 (2000 > 1034).
  if (doc.scratch.size() < need || doc.scratch.size() > need + 1024) {
    std::vector<char> fresh(need < 256 ? 256 : need);
    // The new vector is built before the swap, so an allocation failure throws with the old buffer
    // intact; the old storage is released when fresh goes out of scope.
    doc.scratch.swap(fresh);
  }
  decodeInto(value, doc.scratch.data());
  // The pointer stays valid until the next escaped read changes the scratch buffer.
  return doc.scratch.data();
}

// Callers guarantee size >= 1. Longer text is cut to size - 1 bytes and still returns 1, so
// "abcdef" with size 4 gives "abc".
int copyOut(const std::string& text, char* buffer, int size) {
  size_t n = text.size();
  if (n > static_cast<size_t>(size - 1))
    n = static_cast<size_t>(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 1;
}

int copyOutDecoded(const std::string& value, char* buffer, int size) {
  const size_t room = static_cast<size_t>(size - 1);
  size_t n = 0;
  // Bytes past the room are still decoded but dropped, so the buffer holds the decoded prefix and
  // is always terminated.
  decode(value, [&](char c) {
    if (n < room)
      buffer[n++] = c;
  });
  buffer[n] = '\0';
  return 1;
}

int dupOut(const std::string& text, char** value) {
  // Copies the terminator too; the caller releases the result with free.
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  if (!copy)
    return -12;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  *value = copy;
  return 1;
}

int dupOutDecoded(const std::string& value, char** out) {
  // Makes two passes over the value: one to size the block, one to fill it.
  char* copy = static_cast<char*>(malloc(decodedLength(value) + 1));
  if (!copy)
    return -12;
  decodeInto(value, copy);
  *out = copy;
  return 1;
}

int setValue(IniDocument& doc, const char* section, const char* key, std::string_view text,
             int quote) {
  if (!section || !key)
    return -6;
  // Names are checked trimmed; a null or blank section or key gives -6.
  std::string_view sectionName = trim(section);
  std::string_view keyName = trim(key);
  // Blank names are refused too: they would be written as lines no load can read back.
  if (sectionName.empty() || keyName.empty())
    return -6;
  // The value is trimmed and copied before the document changes, so a failed copy leaves the
  // document untouched.
  std::string value(trim(text));

  IniSection* target = findSection(doc, section);
  // Until appendSection takes it, the new section is owned here, so an exception from appendEntry
  // frees it and leaves the section list unchanged.
  std::unique_ptr<IniSection> created;
  if (!target) {
    created = std::make_unique<IniSection>();
    created->name.assign(sectionName);
    target = created.get();
  }
  // A section made here has no keys, so the key search is skipped.
  IniEntry* entry = created ? nullptr : findKey(doc, *target, key);
  // With unique names, an existing key keeps its place and takes the new value and quote;
  // otherwise another entry with the same name is appended.
  if (entry && doc.uniqueNames) {
    entry->value.swap(value);
    entry->quote = quote;
  } else {
    auto fresh = std::make_unique<IniEntry>();
    fresh->key.assign(keyName);
    fresh->value.swap(value);
    fresh->quote = quote;
    appendEntry(*target, std::move(fresh));
  }
  // The section is appended only after its entry, so it enters the document already filled.
  if (created) {
    try {
      doc.lastSection = &appendSection(doc, std::move(created));
    } catch (...) {
      doc.lastSection = nullptr;
      throw;
    }
  }
  return 1;
}

template <class Convert>
int typedRead(IniDocument* doc, const char* section, const char* key, Convert convert) {
  if (!doc)
    return -22;
  IniEntry* e = lookup(*doc, section, key);
  if (!e)
    return 0;
  // Missing and blank values both give 0 without calling convert, so *value is left as it was.
  if (isBlank(e->value))
    return 0;
  return convert(e->value);
}

int escapedRead(IniDocument* doc, const char* section, const char* key, const char** value) {
  *value = nullptr;
  IniEntry* e = lookup(*doc, section, key);
  if (!e)
    return 0;
  *value = e->value.c_str();  // what the caller keeps when decoding runs out of memory
  *value = toScratch(*doc, e->value);
  return 1;
}

}  // namespace
}  // namespace zulini

using namespace zulini;

extern "C" {

// Returns a pointer into the stored value, valid until that entry's value changes; 1 when found, 0
// with null when missing.
int iniGetString(IniDocument* doc, const char* section, const char* key,
                 const char** value) noexcept {
  if (!doc || !value)
    return -22;
  IniEntry* e = lookup(*doc, section, key);
  *value = e ? e->value.c_str() : nullptr;
  return e ? 1 : 0;
}

int iniGetStringCopy(IniDocument* doc, const char* section, const char* key, char* buffer,
                     int size) noexcept {
  if (!doc || !buffer || size < 1)
    return -22;
  IniEntry* e = lookup(*doc, section, key);
  if (!e) {
    buffer[0] = '\0';
    return 0;
  }
  return copyOut(e->value, buffer, size);
}

int iniGetStringDup(IniDocument* doc, const char* section, const char* key, char** value) noexcept {
  if (!doc || !value)
    return -22;
  *value = nullptr;
  IniEntry* e = lookup(*doc, section, key);
  if (!e)
    return 0;
  // The copy belongs to the caller and is released with free.
  return dupOut(e->value, value);
}

int iniGetEscapedString(IniDocument* doc, const char* section, const char* key,
                        const char** value) noexcept {
  if (!doc || !value)
    return -22;
  // guarded wraps this read because filling the scratch buffer can allocate and throw.
  return guarded([&] { return escapedRead(doc, section, key, value); });
}

int iniGetEscapedStringCopy(IniDocument* doc, const char* section, const char* key, char* buffer,
                            int size) noexcept {
  if (!doc || !buffer || size < 1)
    return -22;
  IniEntry* e = lookup(*doc, section, key);
  if (!e) {
    buffer[0] = '\0';
    return 0;
  }
  // size >= 1 is checked above, so the room computed in copyOutDecoded is never negative.
  return copyOutDecoded(e->value, buffer, size);
}

int iniGetEscapedStringDup(IniDocument* doc, const char* section, const char* key,
                           char** value) noexcept {
  if (!doc || !value)
    return -22;
  *value = nullptr;
  IniEntry* e = lookup(*doc, section, key);
  if (!e)
    return 0;
  return dupOutDecoded(e->value, value);
}

int iniGetBool(IniDocument* doc, const char* section, const char* key, int32_t* value) noexcept {
  if (!value)
    return -22;
  return typedRead(doc, section, key, [&](const std::string& v) {
    // Compared with namesEqual, so case and surrounding blanks don't matter: " true " reads as 1.
    // Other words give -5024.
    if (namesEqual(v, "True")) {
      *value = 1;
    } else if (namesEqual(v, "False")) {
      *value = 0;
    } else {
      return -5024;
    }
    return 1;
  });
}

int iniGetInt32(IniDocument* doc, const char* section, const char* key, int32_t* value) noexcept {
  if (!value)
    return -22;
  return typedRead(doc, section, key, [&](const std::string& v) {
    bool negative;
    uint32_t magnitude;
    if (!parseDecimal(v.c_str(), negative, magnitude))
      return -5021;
    // A negative magnitude may reach 2147483648, so "-2147483648" reads as INT32_MIN. The negation
    // runs in 64 bits, where it cannot overflow.
    if (negative) {
      if (magnitude > 2147483648u)
        return -5021;
      *value = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    } else {
      if (magnitude > 2147483647u)
        return -5021;
      *value = static_cast<int32_t>(magnitude);
    }
    return 1;
  });
}

int iniGetUInt32(IniDocument* doc, const char* section, const char* key, uint32_t* value) noexcept {
  if (!value)
    return -22;
  return typedRead(doc, section, key, [&](const std::string& v) {
    bool negative;
    uint32_t magnitude;
    // Any minus sign, even on "-0", gives -5022.
    if (!parseDecimal(v.c_str(), negative, magnitude) || negative)
      return -5022;
    *value = magnitude;
    return 1;
  });
}

int iniGetDouble(IniDocument* doc, const char* section, const char* key, double* value) noexcept {
  if (!value)
    return -22;
  return typedRead(doc, section, key, [&](const std::string& v) {
    // Infinity words are matched case-blind before strtod runs and give plus or minus HUGE_VAL.
    if (namesEqual(v, "+Inf") || namesEqual(v, "Inf")) {
      *value = HUGE_VAL;
      return 1;
    }
    if (namesEqual(v, "-Inf")) {
      *value = -HUGE_VAL;
      return 1;
    }
    // The C locale is in force only for the rest of this lambda, so strtod reads "1.5" the same
    // way under any thread locale.
    CNumberLocale c;
    if (!c.active())
      return -12;
    char* end = nullptr;
    errno = 0;
    *value = strtod(v.c_str(), &end);
    // strtod skips leading blanks, but any text left after the number, or ERANGE on overflow,
    // gives -5023.
    if (errno != 0 || *end != '\0')
      return -5023;
    return 1;
  });
}

int iniSetValue(IniDocument* doc, const char* section, const char* key, const char* text,
                int quote) noexcept {
  if (!doc)
    return -22;
  // A null text stores an empty value; guarded covers exceptions thrown by setValue.
  return guarded([&] { return setValue(*doc, section, key, text ? text : "", quote); });
}

int iniSetStringEx(IniDocument* doc, const char* section, const char* key, const char* text,
                   int quoted, int escaped) noexcept {
  if (!doc)
    return -22;
  if (!text)
    text = "";
  return guarded([&] {
    int quote = quoted ? '"' : 0;
    if (escaped)
      return setValue(*doc, section, key, escape(text), quote);
    return setValue(*doc, section, key, text, quote);
  });
}

int iniSetString(IniDocument* doc, const char* section, const char* key,
                 const char* text) noexcept {
  return iniSetStringEx(doc, section, key, text, 1, 0);
}

int iniSetEscapedString(IniDocument* doc, const char* section, const char* key,
                        const char* text) noexcept {
  return iniSetStringEx(doc, section, key, text, 1, 1);
}

int iniSetBool(IniDocument* doc, const char* section, const char* key, int value) noexcept {
  return iniSetValue(doc, section, key, value ? "True" : "False", 0);
}

int iniSetInt32(IniDocument* doc, const char* section, const char* key, int32_t value) noexcept {
  char text[16];
  snprintf(text, sizeof text, "%d", static_cast<int>(value));
  // 16 bytes hold "-2147483648" with its terminator.
  return iniSetValue(doc, section, key, text, 0);
}

int iniSetUInt32(IniDocument* doc, const char* section, const char* key, uint32_t value) noexcept {
  char text[16];
  snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  return iniSetValue(doc, section, key, text, 0);
}

int iniSetDouble(IniDocument* doc, const char* section, const char* key, double value) noexcept {
  char text[64];
  {
    // The locale scope ends before iniSetValue, so only the formatting runs under the C locale.
    // When the locale is unavailable the result is -12, even for a null document.
    CNumberLocale c;
    if (!c.active())
      return -12;
    // "%.14e" gives 15 significant digits in exponent form, so 0.1 becomes "1.00000000000000e-01".
    snprintf(text, sizeof text, "%.14e", value);
  }
  return iniSetValue(doc, section, key, text, 0);
}

}  // extern "C"
