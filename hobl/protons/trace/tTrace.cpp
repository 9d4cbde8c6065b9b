/*
 * Collects trace text in a line buffer and hands it to the current destination when a line feed
 * arrives or the buffer fills. Every writer ends in write or writeN, which copy characters into
 * lineBuffer and call handOver; the number, float, wide-text, status and printf writers first
 * render into a local buffer. beginLine takes the lock and writes the bracketed prefix fields,
 * their padding and the scope indentation; endLine writes the line feed, clears lineSuppressed and
 * releases the lock, so each beginLine needs one endLine. The lock is a recursive,
 * priority-inheriting mutex that exists only after makeThreadSafe succeeds; until then lock and
 * unlock do nothing.
 */
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hobl/quarks/text.h"
#include "hobl/quarks/trace.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {

// Recorded as the file of every failure this file sets through HOBL_SET_CODE.
constexpr char kHoblSourceFile[] = "hobl/protons/trace/tTrace.cpp";

constexpr int32_t kUnlimited = INT32_MAX;
constexpr char kFormatOverflowMark[] = "!!Formatted string exceeds kMaxTraceLine characters!!";

// Large enough for any 64-bit value in any base with its base mark ("2#" + 64 digits).
constexpr size_t kNumberBufferSize = 72;

// The loop stops before index 0, so a separator in the first position is never taken: "a/b.cpp"
// gives "b.cpp", "/x" stays "/x", and a path ending in '/' gives an empty name.
const char* fileNamePart(const char* path) {
  // The last '/' or '\\' after the first position starts the name.
  const size_t length = std::strlen(path);
  for (size_t i = length; i > 1; --i) {
    if (path[i - 1] == '/' || path[i - 1] == '\\') {
      return path + i;
    }
  }
  return path;
}

// Negation is done on the unsigned copy, so INT64_MIN becomes the magnitude 2^63 without overflow;
// -255 in base 16 becomes "-0xFF". Callers must pass a buffer of kNumberBufferSize bytes, because
// the size handed on ignores whether a sign was written.
void renderSigned(char* buffer, int64_t value, uint32_t base) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  char* position = buffer;
  if (value < 0) {
    *position++ = '-';
    magnitude = 0 - magnitude;
  }
  unsignedToMarkedText(position, kNumberBufferSize - 1, magnitude, base);
}

}  // namespace

// Bit layout: bits 31-24 major, 23-20 minor, 19-16 patch, 15-14 phase letter, 13-0 build. For
// example, 0x01234005 gives 1, 2, 3, phase (0x4005 >> 14) = 1 -> 'a', build 5, so "1.2.3a5".
int formatVersion(uint32_t version, char* buffer, int size) noexcept {
  if (buffer == nullptr || size <= 0) {
    return -1;
  }
  static constexpr char kPhaseLetters[] = {'d', 'a', 'b', 'f'};
  const int written = std::snprintf(
      buffer, static_cast<size_t>(size), "%u.%u.%u%c%u", static_cast<unsigned>(version >> 24),
      static_cast<unsigned>((version >> 20) & 0xF), static_cast<unsigned>((version >> 16) & 0xF),
      kPhaseLetters[(version >> 14) & 0x3], static_cast<unsigned>(version & 0x3FFF));
  // snprintf returns the length the full text needs, so a result of size or more means the text
  // was cut; that is reported as -1.
  return (written < 0 || written >= size) ? -1 : written;
}

tTrace::tTrace(iTraceDestination* target) noexcept : destination(target), mutex{}, lineBuffer{} {}

tTrace::~tTrace() {
  disable();
  removeThreadSafety();
}

// Returns 1 on success or when the mutex already exists, otherwise statusSyncFailure. The
// attributes are destroyed whether or not the init succeeded, and threadSafe stays false on
// failure.
int tTrace::makeThreadSafe() noexcept {
  if (threadSafe) {
    return 1;
  }
  pthread_mutexattr_t attributes;
  bool ok = pthread_mutexattr_init(&attributes) == 0;
  if (ok) {
    ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
         pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
         pthread_mutex_init(&mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
  }
  if (!ok) {
    tStatus local;
    HOBL_SET_CODE(local, statusSyncFailure);
    return local.getCode();
  }
  threadSafe = true;
  return 1;
}

// Clearing threadSafe makes a second call, and the destructor's call, skip the destroy.
void tTrace::removeThreadSafety() noexcept {
  if (threadSafe) {
    pthread_mutex_destroy(&mutex);
  }
  threadSafe = false;
}

void tTrace::lock() noexcept {
  if (threadSafe) {
    pthread_mutex_lock(&mutex);
  }
}

void tTrace::unlock() noexcept {
  if (threadSafe) {
    pthread_mutex_unlock(&mutex);
  }
}

// The NUL goes at writePosition, which equals kTraceLineBufferChars when a full buffer is handed
// over. Without a destination the text is dropped, but the position is still reset.
void tTrace::handOver() noexcept {
  lineBuffer[writePosition] = '\0';
  if (destination != nullptr) {
    destination->write(lineBuffer);
  }
  writePosition = 0;
}

// With a counter, characters are counted across calls and nothing is copied once *counter reaches
// maxChars. For example, maxChars 5, *counter 3 and text "abcdef" copy "ab" and leave *counter at
// 5.
tTrace& tTrace::write(const char* text, int32_t maxChars, int32_t* counter) noexcept {
  if (!enabled || lineSuppressed || text == nullptr) {
    return *this;
  }
  int32_t allowance = kUnlimited;
  if (counter != nullptr) {
    if (*counter >= maxChars) {
      return *this;
    }
    allowance = maxChars - *counter;
  }
  int32_t copied = 0;
  bool lineFeedPending = false;
  while (text[copied] != '\0' && copied < allowance) {
    const char c = text[copied++];
    lineBuffer[writePosition++] = c;
    lineFeedPending = lineFeedPending || c == '\n';
    if (writePosition >= kTraceLineBufferChars) {
      handOver();
      lineFeedPending = false;
    }
  }
  // The hand-over waits until the whole piece is copied, so text after a line feed in the same
  // piece goes out in the same chunk.
  if (lineFeedPending) {
    handOver();
  }
  if (counter != nullptr) {
    *counter += copied;
  }
  return *this;
}

// maxChars is ignored because there is no counter.
tTrace& tTrace::write(const char* text) noexcept {
  return write(text, 0, nullptr);
}

// Copies exactly count bytes, including any NUL bytes, which would end the handed-over text at
// that point.
tTrace& tTrace::writeN(const char* data, uint32_t count) noexcept {
  if (!enabled || lineSuppressed || data == nullptr) {
    return *this;
  }
  bool lineFeedPending = false;
  for (uint32_t i = 0; i < count; ++i) {
    const char c = data[i];
    lineBuffer[writePosition++] = c;
    lineFeedPending = lineFeedPending || c == '\n';
    if (writePosition >= kTraceLineBufferChars) {
      handOver();
      lineFeedPending = false;
    }
  }
  if (lineFeedPending) {
    handOver();
  }
  return *this;
}

tTrace& tTrace::writeChar(char c) noexcept {
  return writeN(&c, 1);
}

tTrace& tTrace::writeBool(bool value) noexcept {
  return write(value ? "true(1)" : "false(0)");
}

// Always scientific notation with 8 fraction digits, so 1.5 becomes "1.50000000e+00".
tTrace& tTrace::writeDouble(double value) noexcept {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.8e", value);
  return write(buffer);
}

tTrace& tTrace::writeFloat(float value) noexcept {
  return writeDouble(static_cast<double>(value));
}

tTrace& tTrace::writeSigned(int32_t value, uint32_t base) noexcept {
  return writeSigned(static_cast<int64_t>(value), base);
}

tTrace& tTrace::writeSigned(int64_t value, uint32_t base) noexcept {
  char buffer[kNumberBufferSize];
  renderSigned(buffer, value, base);
  return write(buffer);
}

// The default base is 16, so 255 becomes "0xFF".
tTrace& tTrace::writeUnsigned(uint32_t value) noexcept {
  return writeUnsigned(value, 16);
}

tTrace& tTrace::writeUnsigned(uint32_t value, uint32_t base) noexcept {
  return writeUnsigned(static_cast<uint64_t>(value), base);
}

tTrace& tTrace::writeUnsigned(uint64_t value, uint32_t base) noexcept {
  char buffer[kNumberBufferSize];
  unsignedToMarkedText(buffer, sizeof buffer, value, base);
  return write(buffer);
}

tTrace& tTrace::writeWide(const wchar_t* text) noexcept {
  if (text == nullptr) {
    return writeWide(text, 0);
  }
  uint32_t count = 0;
  while (text[count] != L'\0') {
    ++count;
  }
  return writeWide(text, count);
}

// A null text still writes the empty quotes L"". Only the low byte of each character is kept, so
// L'A' stays 'A'.
tTrace& tTrace::writeWide(const wchar_t* text, uint32_t count) noexcept {
  write("L\"");
  for (uint32_t i = 0; text != nullptr && i < count; ++i) {
    // A character whose low byte is 0 would end the handed-over text early and lose the rest
    // of the piece; it is shown as '?'.
    char c = static_cast<char>(static_cast<uint32_t>(text[i]) & 0xFF);
    if (c == '\0') {
      c = '?';
    }
    writeChar(c);
  }
  return write("\"");
}

// A status text that does not fit in kMaxTraceLine bytes is silently skipped.
tTrace& tTrace::writeStatus(const tStatus& status) noexcept {
  char buffer[kMaxTraceLine];
  if (status.formatContents(buffer, sizeof buffer) >= 0) {
    write(buffer);
  }
  return *this;
}

tTrace& tTrace::printf(const char* format, ...) noexcept {
  if (format == nullptr) {
    return *this;
  }
  char buffer[kMaxTraceLine];
  va_list arguments;
  va_start(arguments, format);
  const int result = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  // vsnprintf reports a cut text by a result at or beyond the buffer size, an encoding failure
  // by -1; both are marked.
  if (result < 0 || result >= kMaxTraceLine) {
    // After an encoding failure the buffer content is not defined, so it is ended here; the mark
    // then precedes whatever text remains.
    buffer[kMaxTraceLine - 1] = '\0';
    write(kFormatOverflowMark);
  }
  return write(buffer);
}

void tTrace::hexDump(const void* data, uint32_t length, uint32_t unit) noexcept {
  if (data == nullptr || length == 0) {
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Group sizes are clamped to 1..16 and to length. Unit 4 gives 4 groups per 16-byte line, and
  // unit 3 gives 5 groups, so each line holds 15 bytes.
  uint32_t group = unit == 0 ? 1 : unit;  // a unit of 0 would divide by zero
  if (group > 16) {
    group = 16;
  }
  if (group > length) {
    group = length;
  }
  const uint32_t groupsPerLine = 16 / group;
  const uint32_t bytesPerLine = groupsPerLine * group;

  // Address (16 digits at most) + groups (at most 3 characters per byte) + characters + ends.
  char text[128];
  // Each dump line is written as its own piece; append silently drops a piece that would overflow
  // text.
  for (uint32_t offset = 0; offset < length; offset += bytesPerLine) {
    size_t used = 0;
    auto append = [&](const char* piece) {
      const size_t pieceLength = std::strlen(piece);
      if (used + pieceLength < sizeof text) {
        std::memcpy(text + used, piece, pieceLength + 1);
        used += pieceLength;
      }
    };
    auto appendNumber = [&](uint64_t value, uint32_t digits) {
      char number[24];
      if (unsignedToText(number, sizeof number, value, 16, digits) != nullptr) {
        append(number);
      }
    };
    text[0] = '\0';
    appendNumber(reinterpret_cast<uintptr_t>(bytes + offset), 8);
    append(": ");
    for (uint32_t g = 0; g < groupsPerLine; ++g) {
      const uint32_t start = offset + g * group;
      const uint32_t remaining = start < length ? length - start : 0;
      // With length 10 and unit 4, the groups at offsets 0 and 4 print as 32-bit values in host
      // byte order. The group at 8 prints two bytes and then "XX" twice, and the group at 12
      // prints "XX" four times.
      if (group == 4 && remaining >= 4) {
        uint32_t value;
        // memcpy reads the value without requiring the data to be aligned.
        std::memcpy(&value, bytes + start, sizeof value);
        appendNumber(value, 8);
      } else if (group == 2 && remaining >= 2) {
        uint16_t value;
        std::memcpy(&value, bytes + start, sizeof value);
        appendNumber(value, 4);
      } else {
        for (uint32_t b = 0; b < group; ++b) {
          if (b < remaining) {
            appendNumber(bytes[start + b], 2);
          } else {
            append("XX");
          }
        }
      }
      append(" ");
    }
    append(": ");
    for (uint32_t i = offset; i < offset + bytesPerLine && i < length; ++i) {
      // Only printable ASCII (32..126) is shown; every other byte becomes '.'.
      const char c[2] = {(bytes[i] >= 32 && bytes[i] <= 126) ? static_cast<char>(bytes[i]) : '.',
                         '\0'};
      append(c);
    }
    append("\n");
    write(text);
  }
}

void tTrace::writePrefixField(const char* separator, const char* text, int32_t allowance,
                              int32_t* counter) noexcept {
  write(separator, allowance, counter);
  write(text, allowance, counter);
}

void tTrace::beginLine(const char* component, uint32_t version, int32_t line, const char* file,
                       int32_t extra, int kind) noexcept {
  lock();
  // One column is kept back for the closing ']'. With prefixWidth 20 and limitPrefix set, the
  // separators and fields share 19 characters, are cut there, are padded with '-' to 19, and are
  // closed by "] ".
  const int32_t width = prefixWidth != 0 ? prefixWidth - 1 : 0;
  const int32_t allowance = limitPrefix ? width : kUnlimited;
  int32_t counter = 0;
  bool anyShown = false;
  auto field = [&](const char* text) {
    writePrefixField(anyShown ? "--" : "[", text, allowance, &counter);
    anyShown = true;
  };
  char number[kNumberBufferSize];
  if (showComponent) {
    field(component != nullptr ? component : "");
  }
  if (showVersion) {
    formatVersion(version, number, sizeof number);
    field(number);
  }
  if (showLine) {
    renderSigned(number, line, 10);
    field(number);
  }
  if (showFile) {
    const char* name = file != nullptr ? file : "";
    field(fullPath ? name : fileNamePart(name));
  }
  if (showThread) {
    unsignedToMarkedText(number, sizeof number, static_cast<uint64_t>(pthread_self()), 16);
    field(number);
  }
  if (showTime) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nanoseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
    unsignedToText(number, sizeof number, nanoseconds, 10);
    field(number);
  }
  if (showExtra) {
    renderSigned(number, extra, 10);
    field(number);
  }
  const char* padding = anyShown ? "-" : " ";
  while (counter < width) {
    write(padding);
    ++counter;
  }
  // With limitPrefix set and prefixWidth 0 the allowance is 0, so no field, padding or bracket is
  // written.
  if (!limitPrefix || prefixWidth != 0) {
    write(anyShown ? "] " : "  ");
  }
  // A scope exit lowers the depth before indenting, so its line aligns with the entry line. An
  // entry raises the depth after indenting, so only the lines that follow are indented deeper.
  if (kind == kScopeExit && depth > 0) {
    --depth;
  }
  if (indent) {
    for (int32_t level = 0; level < depth; ++level) {
      write("  ");
    }
  }
  if (kind == kScopeEntry) {
    ++depth;
  }
}

// The line feed hands the line over through writeN; the unlock pairs with the lock taken in
// beginLine.
void tTrace::endLine() noexcept {
  writeChar('\n');
  lineSuppressed = false;
  unlock();
}

// The announcement is handed over to the old destination, because the line feed arrives before the
// switch. The old destination is closed only after the new one opens. If next is the current
// destination or fails to open, nothing changes; the previous destination is returned in every
// case.
iTraceDestination* tTrace::switchDestination(iTraceDestination* next) noexcept {
  iTraceDestination* previous = destination;
  if (next == nullptr) {
    return previous;
  }
  lock();
  write("Switching trace destination to ");
  write(next->getName());
  writeChar('\n');
  if (next != destination && next->open()) {
    destination = next;
    if (previous != nullptr) {
      previous->close();
    }
  }
  unlock();
  return previous;
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
