// tStatus: the platform layer's status record.
//
// A fixed-layout record (164 bytes on every target) that keeps the first error or warning of a
// sequence of operations together with where it came from. Every platform operation that can
// fail takes a tStatus by reference and follows one convention:
//   - if the status already holds an error (code < 0) the operation does nothing and returns
//     its neutral result (null, false, or the existing code);
//   - failures are recorded with setCode(code, "daziririz", file, line), which keeps the first
//     error: a later error or warning never replaces an earlier error.
// A record whose size field is below kStatusRecordSize carries only size and code; no
// operation reads or writes its other fields. A tStatus belongs to one caller and is not locked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nDAZIRIRIZ_1_0::nQMHOBL000 {

// Byte size of the full record.
inline constexpr uint32_t kStatusRecordSize = 164;
// Component name recorded by every reporting site of the platform layer.
inline constexpr char kComponentName[] = "daziririz";

inline constexpr uint32_t kStatusComponentChars = 9;  // without the NUL
inline constexpr uint32_t kStatusFileChars = 100;     // without the NUL
inline constexpr uint32_t kStatusStackEntries = 10;

// Status codes set by the platform layer (all errors).
inline constexpr int32_t statusOutOfMemory = -52000;
inline constexpr int32_t statusNotSupported = -52002;
inline constexpr int32_t statusSyncFailure = -52003;
inline constexpr int32_t statusInvalidParameter = -52005;
inline constexpr int32_t statusTimedOut = -52007;
inline constexpr int32_t statusNoResources = -52008;
inline constexpr int32_t statusThreadNotStarted = -52010;
inline constexpr int32_t statusUnknownError = -52015;
inline constexpr int32_t statusThreadAlreadyRunning = -52016;

class tStatus {
 public:
  // A full record: size 164, code 0, empty origin, empty stack list.
  tStatus() noexcept;
  // A record of the given byte size. Sizes below kStatusRecordSize describe the short form that
  // older callers allocate: only size and code are used. Sizes above are kept as given.
  explicit tStatus(uint32_t recordSize) noexcept;

  // Takes code if this record holds 0 and code is nonzero, or holds a warning and code is an
  // error; otherwise leaves everything unchanged and returns false. A taken code on a full
  // record also stores the origin: the component's first 9 characters, the file name (names
  // longer than 100 characters become their first 49, "..", and their last 49), the line, and
  // an empty stack list. Null texts count as empty.
  bool setCode(int32_t code, const char* component, const char* file, uint32_t line) noexcept;

  // setCode with the other's code and origin (empty origin if the other is short); when that
  // changed this record and both are full, also copies the other's stack list.
  void mergeFrom(const tStatus& other) noexcept;

  // Writes a readable description into buffer (never more than size bytes, NUL included).
  // Returns the text length, or -1 if it did not fit.
  int formatContents(char* buffer, int size) const noexcept;

  bool isFatal() const noexcept { return statusCode < 0; }
  bool isFullRecord() const noexcept { return recordSize >= kStatusRecordSize; }
  int32_t getCode() const noexcept { return statusCode; }
  uint32_t getSize() const noexcept { return recordSize; }
  // Origin accessors return empty texts / 0 for a short record.
  const char* getComponent() const noexcept { return isFullRecord() ? component : ""; }
  const char* getFile() const noexcept { return isFullRecord() ? file : ""; }
  uint32_t getLine() const noexcept { return isFullRecord() ? line : 0; }
  // Entry index of the stack list (0 for a short record or an index past the end).
  uint32_t getStackEntry(uint32_t index) const noexcept;
  // Replaces the stack list with up to 10 entries from entries (full records only). Entries
  // after the first 0 are kept as given; readers stop at the first 0.
  void setStack(const uint32_t* entries, uint32_t count) noexcept;

  // Heap records: a full record allocated with malloc, or null when memory is short (the
  // failure, statusOutOfMemory, is recorded only in a local record). freeHeapRecord accepts null.
  static tStatus* allocateHeapRecord() noexcept;
  static void freeHeapRecord(tStatus* record) noexcept;

 private:
  uint32_t recordSize;
  int32_t statusCode;
  char component[kStatusComponentChars + 1];
  char file[kStatusFileChars + 1];
  uint32_t line;
  uint32_t stack[kStatusStackEntries];
};

static_assert(sizeof(tStatus) == kStatusRecordSize, "tStatus must keep its 164-byte layout");

}  // namespace nDAZIRIRIZ_1_0::nQMHOBL000

// Records code into status with the platform layer's component and the calling site.
// Each source file defines kHoblSourceFile (its name as recorded).
#define HOBL_SET_CODE(status, code)                                                       \
  (status).setCode((code), ::nDAZIRIRIZ_1_0::nQMHOBL000::kComponentName, kHoblSourceFile, \
                   static_cast<uint32_t>(__LINE__))
