/*
 * Sends trace text to stderr and supplies the halt and assertion routines, plus a scope tracer
 * that writes an entry line when built and a matching exit line when destroyed. The console
 * destination's write calls all go through printMessage, which formats into a stack buffer of
 * kMaxTraceLine bytes, so longer messages are cut short. reportAssertion writes one line to the
 * global trace and then halts, unless the kind is "warning".
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hobl/quarks/trace.h"

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {

// The leading space lets the option be appended to an existing option string.
constexpr char kDestinationOption[] = " --destination hobl";

}  // namespace

void tConsoleTraceDestination::write(const char* text) {
  printMessage("%s", text);
}

void tConsoleTraceDestination::writeN(const char* text, int count) {
  // A negative count becomes "%.0s", which prints nothing.
  if (count < 0) {
    count = 0;
  }
  // "%.<count>s": at most count characters of text.
  char format[24];
  std::snprintf(format, sizeof format, "%%.%ds", count);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  printMessage(format, text);
#pragma GCC diagnostic pop
}

// needed receives the option's size including its terminator. The option is cut to fit: size 8
// copies " --dest" (7 characters), and the return value points at the terminator.
char* tConsoleTraceDestination::getOption(char* buffer, uint32_t size, int32_t* needed) {
  if (needed != nullptr) {
    *needed = static_cast<int32_t>(sizeof kDestinationOption);
  }
  if (buffer == nullptr || size == 0) {
    return buffer;
  }
  size_t copied = sizeof kDestinationOption - 1;
  if (copied > size - 1) {
    copied = size - 1;
  }
  std::memcpy(buffer, kDestinationOption, copied);
  buffer[copied] = '\0';
  buffer[size - 1] = '\0';
  return buffer + copied;
}

// Returns vsnprintf's result, the length of the full message, which can exceed what was printed; a
// negative result prints an empty string.
int printMessage(const char* format, ...) noexcept {
  if (format == nullptr) {
    return 0;
  }
  char buffer[kMaxTraceLine];
  va_list arguments;
  va_start(arguments, format);
  const int result = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (result < 0) {
    buffer[0] = '\0';
  }
  std::fputs(buffer, stderr);
  return result;
}

// Never returns.
void halt() noexcept {
  printMessage("daziririz halt");
  std::abort();
}

void assertionHalt(const char* kind) noexcept {
  // Only the kind "warning" returns; null and every other kind halt.
  if (kind != nullptr && std::strcmp(kind, "warning") == 0) {
    return;
  }
  halt();
}

void reportAssertion(const char* kind, const char* component, uint32_t version, int32_t line,
                     const char* file, const char* message) noexcept {
  tTrace& trace = getGlobalTrace();
  trace.beginLine(component, version, line, file, 105, tTrace::kPlainLine);
  // A null kind is shown and handled as "default", and so it halts.
  const char* shownKind = kind != nullptr ? kind : "default";
  if (std::strcmp(shownKind, "default") == 0) {
    trace.write("ASSERTION FAILED: ");
  } else if (std::strcmp(shownKind, "warning") == 0) {
    trace.write("ASSERTION WARNING: ");
  } else {
    trace.write("ASSERTION FAILED (").write(shownKind).write("): ");
  }
  trace.write(message);
  trace.endLine();
  assertionHalt(shownKind);
}

// Stores references and pointers, not copies, so the trace, the strings and the status must
// outlive the tracer. The status code is read at both ends, so the exit line shows the code after
// the scope's work.
tScopeTracer::tScopeTracer(tTrace& target, const char* componentName, uint32_t versionWord,
                           int32_t lineNumber, const char* fileName, int32_t extraValue,
                           const char* text, const void* objectAddress,
                           const tStatus* statusRecord) noexcept
    : component(componentName),
      version(versionWord),
      line(lineNumber),
      file(fileName),
      extra(extraValue),
      message(text),
      object(objectAddress),
      status(statusRecord),
      trace(target) {
  trace.beginLine(component, version, line, file, extra, tTrace::kScopeEntry);
  if (message != nullptr) {
    trace.write(message).write("; ");
  }
  if (object != nullptr) {
    trace.write("this=")
        .writeUnsigned(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)), 16)
        .write("; ");
  }
  if (status != nullptr) {
    trace.write("tStatus code=").writeSigned(status->getCode(), 10).write(" ");
  }
  trace.write("{");
  trace.endLine();
}

tScopeTracer::~tScopeTracer() {
  trace.beginLine(component, version, line, file, extra, tTrace::kScopeExit);
  trace.write("} ");
  if (status != nullptr) {
    trace.write("tStatus code=").writeSigned(status->getCode(), 10).write("; ");
  }
  if (message != nullptr) {
    trace.write(message);
  }
  trace.endLine();
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
