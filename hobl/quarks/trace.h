// Trace output of the platform layer.
//
// tTrace is a line-oriented writer: beginLine writes a prefix (component, version, line, file,
// thread, time, extra, as enabled) and takes the trace lock when the trace is thread-safe;
// text is buffered in a fixed 253-character line buffer and handed to the iTraceDestination at
// every line feed or whenever the buffer fills; endLine ends the line and releases the lock.
// The trace never allocates and never writes past its fixed buffers, whatever the input.
//
// Load time creates one global trace on the one console destination (standard error); in
// normal operation nothing writes to it. Without makeThreadSafe the trace must be used from one
// thread at a time; with it, each line is written under a recursive mutex, so lines of
// different threads do not interleave and nested writes from the same thread are allowed.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "hobl/quarks/status.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {

// Size of the buffer every formatted trace text is rendered into.
inline constexpr int kMaxTraceLine = 1024;
// Characters the line buffer holds before it is handed over.
inline constexpr int kTraceLineBufferChars = 253;

class tTrace;

// Something that can describe itself inside the current trace line (without beginning or
// ending the line).
class iTraceable {
 public:
  virtual ~iTraceable() = default;
  virtual void trace(tTrace& trace) = 0;
};

// Where completed trace text goes.
class iTraceDestination {
 public:
  virtual ~iTraceDestination() = default;
  virtual void write(const char* text) = 0;
  // At most count characters of text.
  virtual void writeN(const char* text, int count) = 0;
  virtual void flush() = 0;
  // Copies the destination's option text into buffer (cut to fit, always NUL-terminated when
  // size > 0), sets *needed to the size the whole text needs; returns the position after the
  // copied text.
  virtual char* getOption(char* buffer, uint32_t size, int32_t* needed) = 0;
  virtual bool open() = 0;
  virtual void close() = 0;
  virtual const char* getName() = 0;
};

// Writes to standard error through the message printer.
class tConsoleTraceDestination : public iTraceDestination {
 public:
  void write(const char* text) override;
  void writeN(const char* text, int count) override;
  void flush() override {}
  char* getOption(char* buffer, uint32_t size, int32_t* needed) override;
  bool open() override { return true; }
  void close() override {}
  const char* getName() override { return "nQMHOBL200_printf"; }
};

class tTrace {
 public:
  // Line kinds for beginLine.
  static constexpr int kPlainLine = 0;
  static constexpr int kScopeEntry = 1;
  static constexpr int kScopeExit = 2;

  // Records the destination (not owned) and the default settings.
  explicit tTrace(iTraceDestination* destination) noexcept;
  // Disables the trace and removes thread safety.
  ~tTrace();
  tTrace(const tTrace&) = delete;
  tTrace& operator=(const tTrace&) = delete;

  // Flags. While disabled every write is ignored.
  void enable() { enabled = true; }
  void disable() { enabled = false; }
  bool isEnabled() const { return enabled; }
  void enableComponent() { showComponent = true; }
  void disableComponent() { showComponent = false; }
  bool isComponentEnabled() const { return showComponent; }
  void enableVersion() { showVersion = true; }
  void disableVersion() { showVersion = false; }
  bool isVersionEnabled() const { return showVersion; }
  void enableLine() { showLine = true; }
  void disableLine() { showLine = false; }
  bool isLineEnabled() const { return showLine; }
  void enableFile() { showFile = true; }
  void disableFile() { showFile = false; }
  bool isFileEnabled() const { return showFile; }
  void enableFullPath() { fullPath = true; }
  void disableFullPath() { fullPath = false; }
  bool isFullPathEnabled() const { return fullPath; }
  void enableTime() { showTime = true; }
  void disableTime() { showTime = false; }
  bool isTimeEnabled() const { return showTime; }
  void enableExtra() { showExtra = true; }
  void disableExtra() { showExtra = false; }
  bool isExtraEnabled() const { return showExtra; }
  void enableThread() { showThread = true; }
  void disableThread() { showThread = false; }
  bool isThreadEnabled() const { return showThread; }
  void enableIndent() { indent = true; }
  void disableIndent() { indent = false; }
  bool isIndentEnabled() const { return indent; }
  void enableLimitPrefix() { limitPrefix = true; }
  void disableLimitPrefix() { limitPrefix = false; }
  bool isLimitPrefixEnabled() const { return limitPrefix; }
  // Column at which the message starts; 0 means no padding.
  void setPrefixWidth(int32_t width) { prefixWidth = width; }
  int32_t getPrefixWidth() const { return prefixWidth; }
  int32_t getDepth() const { return depth; }
  bool isThreadSafe() const { return threadSafe; }
  // Ignores the rest of the current line (cleared by endLine).
  void suppressLine() { lineSuppressed = true; }

  // Creates the recursive, priority-inheriting line mutex. Returns 1, or statusSyncFailure
  // when the mutex cannot be created (the trace then stays usable without locking).
  int makeThreadSafe() noexcept;
  void removeThreadSafety() noexcept;

  // Starts a line (takes the lock when thread-safe) and writes its prefix. kind: kPlainLine,
  // kScopeEntry (depth grows after the prefix) or kScopeExit (depth shrinks first).
  void beginLine(const char* component, uint32_t version, int32_t line, const char* file,
                 int32_t extra, int kind) noexcept;
  // Writes a line feed (handing the buffer over), clears line suppression, releases the lock.
  void endLine() noexcept;

  tTrace& write(const char* text) noexcept;
  // Copies at most maxChars - *counter characters (nothing when *counter >= maxChars) and adds
  // the number copied to *counter. A null counter means no limit.
  tTrace& write(const char* text, int32_t maxChars, int32_t* counter) noexcept;
  // Exactly count characters of data.
  tTrace& writeN(const char* data, uint32_t count) noexcept;
  tTrace& writeChar(char c) noexcept;

  // Value writers.
  tTrace& writeBool(bool value) noexcept;      // "true(1)" / "false(0)"
  tTrace& writeDouble(double value) noexcept;  // "%.8e"
  tTrace& writeFloat(float value) noexcept;    // as double
  tTrace& writeSigned(int32_t value, uint32_t base) noexcept;
  tTrace& writeSigned(int64_t value, uint32_t base) noexcept;
  tTrace& writeUnsigned(uint32_t value) noexcept;  // base 16
  tTrace& writeUnsigned(uint32_t value, uint32_t base) noexcept;
  tTrace& writeUnsigned(uint64_t value, uint32_t base) noexcept;
  tTrace& writeWide(const wchar_t* text) noexcept;  // L"..." with each character's low byte
  tTrace& writeWide(const wchar_t* text, uint32_t count) noexcept;
  tTrace& writeStatus(const tStatus& status) noexcept;  // its formatContents text

  // vsnprintf into a kMaxTraceLine buffer; text that does not fit is cut and marked with
  // "!!Formatted string exceeds kMaxTraceLine characters!!" in front.
  tTrace& printf(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

  // One line per 16 bytes (fewer for odd unit sizes): address, groups of unit bytes, characters.
  void hexDump(const void* data, uint32_t length, uint32_t unit) noexcept;

  // Writes "Switching trace destination to <name>" and, if next differs from the current
  // destination and opens, makes it current and closes the old one. Returns the destination
  // that was current on entry.
  iTraceDestination* switchDestination(iTraceDestination* next) noexcept;
  iTraceDestination* getDestination() const { return destination; }

 private:
  void handOver() noexcept;
  void writePrefixField(const char* separator, const char* text, int32_t allowance,
                        int32_t* counter) noexcept;
  void lock() noexcept;
  void unlock() noexcept;

  iTraceDestination* destination;
  bool enabled = true;
  bool showComponent = true;
  bool showVersion = false;
  bool showLine = true;
  bool showFile = true;
  bool fullPath = false;
  bool showTime = false;
  bool showExtra = false;
  bool showThread = false;
  bool threadSafe = false;
  bool indent = true;
  bool limitPrefix = true;
  bool lineSuppressed = false;
  int32_t prefixWidth = 50;
  int32_t depth = 0;
  pthread_mutex_t mutex;
  char lineBuffer[kTraceLineBufferChars + 1];
  int32_t writePosition = 0;
};

// Renders a version word as major.minor.update, phase letter, build ("2.3.6f0").
// Returns the text length, or -1 if it did not fit into size bytes.
int formatVersion(uint32_t version, char* buffer, int size) noexcept;

// The process-wide trace and its console destination, created at load time. Nothing may
// write to the trace before load-time construction has finished.
tTrace& getGlobalTrace() noexcept;
tConsoleTraceDestination& getConsoleTraceDestination() noexcept;

// Writes a scope entry line "...{" on construction and a scope exit line "} ..." on
// destruction, indenting the lines in between.
class tScopeTracer {
 public:
  tScopeTracer(tTrace& trace, const char* component, uint32_t version, int32_t line,
               const char* file, int32_t extra, const char* message, const void* object,
               const tStatus* status) noexcept;
  ~tScopeTracer();
  tScopeTracer(const tScopeTracer&) = delete;
  tScopeTracer& operator=(const tScopeTracer&) = delete;

 private:
  const char* component;
  uint32_t version;
  int32_t line;
  const char* file;
  int32_t extra;
  const char* message;
  const void* object;
  const tStatus* status;
  tTrace& trace;
};

// Formats into a kMaxTraceLine buffer (longer output is cut) and writes it to standard error.
// Returns the vsnprintf result.
int printMessage(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// Prints "daziririz halt" and terminates the process abnormally.
[[noreturn]] void halt() noexcept;

// Reports a failed assertion on the global trace ("ASSERTION FAILED: ", "ASSERTION WARNING: "
// or "ASSERTION FAILED (<kind>): " before the message), then calls assertionHalt(kind).
void reportAssertion(const char* kind, const char* component, uint32_t version, int32_t line,
                     const char* file, const char* message) noexcept;
// Returns for the kind "warning"; halts for every other kind.
void assertionHalt(const char* kind) noexcept;

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
