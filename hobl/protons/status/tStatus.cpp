/*
 * Keeps a fixed-size status record holding its first nonzero code, where a negative code may still
 * replace a positive one, plus, in full records, component, file, line and a zero-terminated stack
 * of values. setCode is where codes change; mergeFrom passes another record's code and details
 * through it. formatContents renders the record into a caller buffer. Heap records come from
 * malloc plus placement new and are released by freeHeapRecord in reverse.
 */
#include "hobl/quarks/status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {
namespace {

constexpr char kHoblSourceFile[] = "hobl/protons/status/tStatus.cpp";

// Characters kept from each end of a file name that is too long for the record.
constexpr size_t kFileHeadChars = 49;
constexpr size_t kFileTailChars = 49;

// The field needs kStatusFileChars + 1 bytes. A longer name, say 150 characters, keeps its first
// 49, two dots, then its last 49 (from offset 101), and the NUL goes at kStatusFileChars.
void storeFileName(char* field, const char* name) {
  const size_t length = std::strlen(name);
  if (length <= kStatusFileChars) {
    std::memcpy(field, name, length + 1);
    return;
  }
  std::memcpy(field, name, kFileHeadChars);
  field[kFileHeadChars] = '.';
  field[kFileHeadChars + 1] = '.';
  std::memcpy(field + kFileHeadChars + 2, name + length - kFileTailChars, kFileTailChars);
  field[kStatusFileChars] = '\0';
}

// Appends formatted text at *used; false (and nothing counted) when it does not fit.
template <typename... Args>
bool appendFormatted(char* buffer, int size, int* used, const char* format, Args... args) {
  const int room = size - *used;
  if (room <= 0) {
    return false;
  }
  const int written = std::snprintf(buffer + *used, static_cast<size_t>(room), format, args...);
  // snprintf returns the length it wanted, so written >= room means the text was cut; *used stays
  // put, though the buffer may hold the cut piece.
  if (written < 0 || written >= room) {
    return false;
  }
  *used += written;
  return true;
}

}  // namespace

tStatus::tStatus() noexcept : tStatus(kStatusRecordSize) {}

tStatus::tStatus(uint32_t size) noexcept
    : recordSize(size), statusCode(0), component{}, file{}, line(0), stack{} {}

bool tStatus::setCode(int32_t code, const char* componentName, const char* fileName,
                      uint32_t lineNumber) noexcept {
  // With current 0, code -5 is taken; with current 3, -5 replaces it; with current -2, -5 is
  // refused; code 0 is never taken.
  const bool takeFirst = statusCode == 0 && code != 0;
  const bool errorOverWarning = statusCode > 0 && code < 0;
  if (!takeFirst && !errorOverWarning) {
    return false;
  }
  statusCode = code;
  if (isFullRecord()) {
    const char* name = componentName != nullptr ? componentName : "";
    const size_t componentLength = ::strnlen(name, kStatusComponentChars);
    std::memcpy(component, name, componentLength);
    component[componentLength] = '\0';
    storeFileName(file, fileName != nullptr ? fileName : "");
    line = lineNumber;
    // Resetting the first entry keeps an old trace from being shown with the new code.
    stack[0] = 0;
  }
  return true;
}

void tStatus::mergeFrom(const tStatus& other) noexcept {
  const bool otherFull = other.isFullRecord();
  const bool changed = setCode(other.statusCode, otherFull ? other.component : "",
                               otherFull ? other.file : "", otherFull ? other.line : 0);
  if (!changed || !isFullRecord() || !otherFull) {
    return;
  }
  // Copies entries up to and including the first zero, which ends the trace.
  for (uint32_t i = 0; i < kStatusStackEntries; ++i) {
    stack[i] = other.stack[i];
    if (other.stack[i] == 0) {
      break;
    }
  }
}

uint32_t tStatus::getStackEntry(uint32_t index) const noexcept {
  if (!isFullRecord() || index >= kStatusStackEntries) {
    return 0;
  }
  return stack[index];
}

void tStatus::setStack(const uint32_t* entries, uint32_t count) noexcept {
  if (!isFullRecord()) {
    return;
  }
  for (uint32_t i = 0; i < kStatusStackEntries; ++i) {
    // Entries past count are zeroed, so the trace ends at count.
    stack[i] = (entries != nullptr && i < count) ? entries[i] : 0;
  }
}

int tStatus::formatContents(char* buffer, int size) const noexcept {
  if (buffer == nullptr || size <= 0) {
    return -1;
  }
  buffer[0] = '\0';
  int used = 0;
  if (!appendFormatted(buffer, size, &used, "\ntStatus contents:\n\tcode = %d\n",
                       static_cast<int>(statusCode))) {
    return -1;
  }
  if (statusCode != 0 && isFullRecord()) {
    // The precisions guard against records whose text fields were filled from outside
    // without their NUL.
    if (!appendFormatted(buffer, size, &used,
                         "\tcomponent name = %.*s\n\tfile name: %.*s\n\tline number = %u\n"
                         "\tstack trace:\n",
                         static_cast<int>(kStatusComponentChars), component,
                         static_cast<int>(kStatusFileChars), file, static_cast<unsigned>(line))) {
      return -1;
    }
    for (uint32_t i = 0; i < kStatusStackEntries; ++i) {
      // Prints each entry through the first zero: {a, b, 0, ...} prints a, b and 0.
      if (i > 0 && stack[i - 1] == 0) {
        break;
      }
      if (!appendFormatted(buffer, size, &used, "\t\t0x%08x\n", static_cast<unsigned>(stack[i]))) {
        return -1;
      }
    }
  }
  return used < size ? used : -1;
}

tStatus* tStatus::allocateHeapRecord() noexcept {
  void* memory = std::malloc(sizeof(tStatus));
  if (memory == nullptr) {
    tStatus local;
    HOBL_SET_CODE(local, statusOutOfMemory);
    return nullptr;
  }
  return new (memory) tStatus();
}

void tStatus::freeHeapRecord(tStatus* record) noexcept {
  if (record != nullptr) {
    // Memory came from malloc with placement new, so it is destroyed explicitly and freed, never
    // deleted.
    record->~tStatus();
    std::free(record);
  }
}

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000
