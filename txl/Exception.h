// The string library's exception family.
//
// Every routine of qm::txl reports failure by throwing: std::bad_alloc for memory, or one of the
// classes below. Each exception remembers the source file and line of the site that threw it;
// the file name must be a text with static lifetime (normally __FILE__). what() and code() are
// fixed per class; the "...2" classes add a detail text after the base text.
//
// Copying an exception never throws: the detail text is shared between copies.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace qm::txl::exception {

// code() values (32-bit result codes).
inline constexpr std::int32_t kCodeUnspecified = static_cast<std::int32_t>(0xFFFFFFFFu);
inline constexpr std::int32_t kCodeOutOfRange = static_cast<std::int32_t>(0x8ABC7007u);
inline constexpr std::int32_t kCodeDeserialization = static_cast<std::int32_t>(0x8ABC7014u);
inline constexpr std::int32_t kCodeInvalidArgument = static_cast<std::int32_t>(0x8ABC700Fu);
inline constexpr std::int32_t kCodeBufferOverflow = static_cast<std::int32_t>(0x8ABC7017u);
inline constexpr std::int32_t kCodeInvalidLocale = static_cast<std::int32_t>(0x8ABC7024u);
inline constexpr std::int32_t kCodeInvalidSequence = static_cast<std::int32_t>(0x8ABC7030u);

class Exception : public std::exception {
 public:
  explicit Exception(const char* file = "", std::int32_t line = 0) noexcept
      : file_(file != nullptr ? file : ""), line_(line) {}
  ~Exception() override;

  const char* what() const noexcept override;
  virtual std::int32_t code() const noexcept;

  const char* file() const noexcept { return file_; }
  std::int32_t line() const noexcept { return line_; }

 private:
  const char* file_;
  std::int32_t line_;
};

class OutOfRange : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

// Holds "<base text><detail>" built once at construction (which may throw std::bad_alloc).
class DetailText {
 public:
  DetailText(const char* prefix, const char* detail);
  const char* c_str() const noexcept { return text_->c_str(); }

 private:
  std::shared_ptr<const std::string> text_;
};

class OutOfRange2 : public OutOfRange {
 public:
  OutOfRange2(const char* file, std::int32_t line, const char* detail);
  const char* what() const noexcept override;

 private:
  DetailText text_;
};

class BoundExceeded : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

class BoundExceeded2 : public BoundExceeded {
 public:
  BoundExceeded2(const char* file, std::int32_t line, const char* detail);
  const char* what() const noexcept override;

 private:
  DetailText text_;
};

class BufferOverflow : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

class DeserializationError : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

class InvalidArgument : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

class InvalidArgument2 : public InvalidArgument {
 public:
  InvalidArgument2(const char* file, std::int32_t line, const char* detail);
  const char* what() const noexcept override;

 private:
  DetailText text_;
};

class InvalidSequence : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

class InvalidLocale : public Exception {
 public:
  using Exception::Exception;
  const char* what() const noexcept override;
  std::int32_t code() const noexcept override;
};

}  // namespace qm::txl::exception

// Throws exception::<kind> carrying the current file and line; extra arguments (the detail text
// of the "...2" kinds) follow them.
#define QM_TXL_THROW(kind, ...) \
  throw ::qm::txl::exception::kind(__FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
