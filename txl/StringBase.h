// Wide strings and narrow text buffers.
//
// StringBase<wchar_t, char, wchar_t> (alias WideString) holds the names and texts used inside
// the system: 4-byte characters (UTF-32 on the platform) in one heap block, always terminated
// by a 0 character. Three positions describe it: begin (first character), end (one past the
// last; *end is always 0) and limit (the last character slot; capacity = limit - begin, the
// block holds capacity + 1 characters). An empty string still owns a one-character block.
//
// Storage rule: reserving room for n characters keeps the block when its capacity is at least n
// and at most 2n, otherwise reallocates it to exactly n + 1 characters, so a string that shrinks
// to less than half its capacity gives memory back. Counts above kMaxLength, and counts whose
// byte size does not fit size_t, throw exception::OutOfRange before any size is computed.
//
// Narrow text (char) is converted through the calling thread's locale encoding with iconv;
// bytes and characters that cannot be converted become '?', so these conversions only fail for
// lack of memory (std::bad_alloc) or when no converter for the locale exists
// (exception::InvalidLocale). See txl/osdep/IConv.h.
//
// Errors: std::bad_alloc when memory runs out (the string is then unchanged), exception::*
// as documented per member. A string has no lock: sharing one between threads needs the
// owner's lock; distinct strings may be used from any threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::txl {

// A NUL-terminated narrow text in one malloc block that it owns (begin, end, limit as above).
// Produced by converting wide text; movable, not copyable. A moved-from buffer reads as "".
class NarrowBuffer {
 public:
  NarrowBuffer();                               // empty text in a one-byte block
  explicit NarrowBuffer(std::size_t capacity);  // empty text, room for capacity bytes + NUL
  NarrowBuffer(NarrowBuffer&& other) noexcept;
  NarrowBuffer& operator=(NarrowBuffer&& other) noexcept;
  NarrowBuffer(const NarrowBuffer&) = delete;
  NarrowBuffer& operator=(const NarrowBuffer&) = delete;
  ~NarrowBuffer();

  const char* c_str() const noexcept { return begin_ != nullptr ? begin_ : ""; }
  std::size_t length() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const noexcept { return static_cast<std::size_t>(limit_ - begin_); }
  char* data() noexcept { return begin_; }

  // Grows or shrinks the block to exactly capacity + 1 bytes, keeping the text (cut to the new
  // capacity). Throws std::bad_alloc (buffer unchanged) or exception::OutOfRange.
  void reallocate(std::size_t capacity);
  // Sets the text length to count (<= capacity, else exception::OutOfRange) and writes the NUL.
  void setLength(std::size_t count);

 private:
  char* begin_ = nullptr;
  char* end_ = nullptr;
  char* limit_ = nullptr;
};

template <typename CharT, typename NarrowT, typename WideT>
class StringBase {
 public:
  using value_type = CharT;
  // Longest string: its byte size (with the terminator) must fit in 32 bits.
  static constexpr std::size_t kMaxLength = 0x3FFFFFFF;

  StringBase();
  // Copies a NUL-terminated text; null gives the empty string.
  StringBase(const CharT* text);  // NOLINT: implicit like the texts it stands for
  // Copies count characters (which must not include the terminator); a null text with a
  // non-zero count throws exception::InvalidArgument (also for assign, append and insert).
  StringBase(const CharT* text, std::size_t count);
  // Converts a NUL-terminated narrow text from the locale's encoding; null gives "".
  explicit StringBase(const NarrowT* text);
  StringBase(const StringBase& other);  // exact-size block
  ~StringBase();

  StringBase& operator=(const StringBase& other);
  // Assigning the string's own text (or a part of it) is safe; null gives "".
  StringBase& operator=(const CharT* text);
  StringBase& operator=(const NarrowT* text);  // locale conversion; null gives ""
  StringBase& assign(const CharT* text, std::size_t count);

  const CharT* c_str() const noexcept { return begin_; }
  CharT* data() noexcept { return begin_; }
  std::size_t length() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const noexcept { return end_ == begin_; }
  std::size_t capacity() const noexcept { return static_cast<std::size_t>(limit_ - begin_); }

  // wcscmp against a NUL-terminated text; null counts as "".
  int compare(const CharT* text) const noexcept;
  // Character by character as CharT values: the first difference decides (-1 or 1); when one
  // string is a prefix of the other the result is the length difference.
  int compare(const StringBase& other) const noexcept;

  // Applies the storage rule for at least max(count, length()) characters.
  void reserve(std::size_t count);
  // Sets the length to count (<= capacity, else exception::OutOfRange2) and writes the 0.
  // For filling the block through data() after reserve().
  void setLength(std::size_t count);

  // Appending or inserting beyond kMaxLength throws exception::BoundExceeded2 ("Resulting
  // string too large"); an offset beyond length() throws exception::OutOfRange2 ("String
  // offset out of range"). On any throw the string is unchanged.
  StringBase& append(const CharT* text, std::size_t count);
  StringBase& append(const CharT* text);
  StringBase& append(const StringBase& other) { return append(other.begin_, other.length()); }
  StringBase& insert(std::size_t offset, const CharT* text, std::size_t count);

  // The text in the calling thread's locale encoding, or in "US-ASCII"; '?' stands for every
  // character the target encoding lacks.
  NarrowBuffer toNarrow() const;
  NarrowBuffer toAscii() const;

  void swap(StringBase& other) noexcept;

  friend bool operator==(const StringBase& a, const StringBase& b) noexcept {
    return a.compare(b) == 0;
  }
  friend bool operator==(const StringBase& a, const CharT* b) noexcept { return a.compare(b) == 0; }
  friend bool operator<(const StringBase& a, const StringBase& b) noexcept {
    return a.compare(b) < 0;
  }

 private:
  // Applies the storage rule for exactly count characters, cutting the text if it is longer.
  void resizeBlock(std::size_t count);
  bool inBlock(const CharT* text) const noexcept;

  CharT* begin_;
  CharT* end_;
  CharT* limit_;
};

extern template class StringBase<wchar_t, char, wchar_t>;
using WideString = StringBase<wchar_t, char, wchar_t>;

}  // namespace qm::txl
