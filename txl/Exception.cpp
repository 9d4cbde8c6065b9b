/*
 * Defines the messages and numeric codes of a family of exceptions. Each base type returns a fixed
 * string from what() and a kCode constant from code(). The types whose names end in 2 build their
 * text once, at construction, from a fixed prefix and a caller's detail, and return it from
 * what(); they define no code() here. BoundExceeded reports the same code as OutOfRange.
 */
#include "txl/Exception.h"

namespace qm::txl::exception {

// The destructor is defaulted out of line, so the base's destructor is defined once in this file
// and not in every file that uses it.
Exception::~Exception() = default;
const char* Exception::what() const noexcept {
  return "unspecified exception";
}
std::int32_t Exception::code() const noexcept {
  return kCodeUnspecified;
}

const char* OutOfRange::what() const noexcept {
  return "Out of range";
}
std::int32_t OutOfRange::code() const noexcept {
  return kCodeOutOfRange;
}

// Joins the prefix and the detail into one immutable string held by a shared pointer. A null
// detail leaves the prefix alone, so InvalidArgument2 given nullptr reads "Invalid argument(s): ".
DetailText::DetailText(const char* prefix, const char* detail)
    : text_(std::make_shared<const std::string>(std::string(prefix) +
                                                (detail != nullptr ? detail : ""))) {}

OutOfRange2::OutOfRange2(const char* file, std::int32_t line, const char* detail)
    : OutOfRange(file, line), text_("Out of range: ", detail) {}
// The returned pointer points into text_ and stays valid only as long as this exception object
// lives.
const char* OutOfRange2::what() const noexcept {
  return text_.c_str();
}

const char* BoundExceeded::what() const noexcept {
  return "A request was made that would exceed the bounds";
}
// Reuses kCodeOutOfRange, so a caller that switches on code() cannot tell a BoundExceeded from an
// OutOfRange.
std::int32_t BoundExceeded::code() const noexcept {
  return kCodeOutOfRange;
}

// Same pattern as OutOfRange2: the base is built from file and line, and the detail is appended
// after the colon.
BoundExceeded2::BoundExceeded2(const char* file, std::int32_t line, const char* detail)
    : BoundExceeded(file, line),
      text_("A request was made that would exceed the bounds: ", detail) {}
const char* BoundExceeded2::what() const noexcept {
  return text_.c_str();
}

const char* BufferOverflow::what() const noexcept {
  return "Buffer overflowed";
}
std::int32_t BufferOverflow::code() const noexcept {
  return kCodeBufferOverflow;
}

const char* DeserializationError::what() const noexcept {
  return "Failed to deserialize";
}
std::int32_t DeserializationError::code() const noexcept {
  return kCodeDeserialization;
}

const char* InvalidArgument::what() const noexcept {
  return "Invalid argument(s)";
}
std::int32_t InvalidArgument::code() const noexcept {
  return kCodeInvalidArgument;
}

// The detail follows "Invalid argument(s): ", and what() returns the joined text.
InvalidArgument2::InvalidArgument2(const char* file, std::int32_t line, const char* detail)
    : InvalidArgument(file, line), text_("Invalid argument(s): ", detail) {}
const char* InvalidArgument2::what() const noexcept {
  return text_.c_str();
}

const char* InvalidSequence::what() const noexcept {
  return "Invalid UTF8 encoding sequence";
}
std::int32_t InvalidSequence::code() const noexcept {
  return kCodeInvalidSequence;
}

const char* InvalidLocale::what() const noexcept {
  return "Invalid locale";
}
std::int32_t InvalidLocale::code() const noexcept {
  return kCodeInvalidLocale;
}

}  // namespace qm::txl::exception
