/*
 * Implements the malloc-backed storage behind NarrowBuffer and WideString. Every size goes through
 * blockBytes, so an oversized count throws before malloc or realloc sees it, and every block keeps
 * one extra slot for the terminator that each mutator rewrites. Mutators either change the block
 * in place once the size checks pass, or build a separate StringBase and commit it with swap; the
 * second path is how text taken from the string's own block is handled. Length and capacity come
 * from the three pointers, so every path that moves the block recomputes end_ and limit_ from the
 * new begin_.
 */
#include "txl/StringBase.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <new>
#include <utility>

#include "txl/Exception.h"
#include "txl/SafeInteger.h"
#include "txl/osdep/IConv.h"

namespace qm::txl {

namespace {

// Byte size of a block holding count characters plus the terminator; throws OutOfRange when
// the count is too large or the size does not fit size_t (as on 32-bit targets at kMaxLength).
template <typename CharT>
std::size_t blockBytes(std::size_t count) {
  if (count > WideString::kMaxLength) {
    QM_TXL_THROW(OutOfRange);
  }
  // Example with 4-byte wchar_t: count 0x3FFFFFFF gives (0x3FFFFFFF + 1) * 4 = 0x100000000 bytes,
  // which SafeInteger rejects where size_t is 32 bits and accepts where it is 64 bits.
  return ((SafeInteger<std::size_t>(count) + 1) * sizeof(CharT)).value();
}

template <typename CharT>
CharT* allocateBlock(std::size_t count) {
  auto* block = static_cast<CharT*>(std::malloc(blockBytes<CharT>(count)));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

// ---- NarrowBuffer ----

NarrowBuffer::NarrowBuffer() : NarrowBuffer(0) {}

NarrowBuffer::NarrowBuffer(std::size_t capacity) {
  // For SIZE_MAX, capacity + 1 below would wrap to 0 and ask malloc for an empty block.
  if (capacity == SIZE_MAX) {
    QM_TXL_THROW(OutOfRange);
  }
  begin_ = static_cast<char*>(std::malloc(capacity + 1));
  if (begin_ == nullptr) {
    throw std::bad_alloc();
  }
  *begin_ = '\0';
  end_ = begin_;
  limit_ = begin_ + capacity;
}

// The source keeps three null pointers, which its destructor passes to free and which setLength
// rejects.
NarrowBuffer::NarrowBuffer(NarrowBuffer&& other) noexcept
    : begin_(std::exchange(other.begin_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      limit_(std::exchange(other.limit_, nullptr)) {}

NarrowBuffer& NarrowBuffer::operator=(NarrowBuffer&& other) noexcept {
  if (this != &other) {
    // Frees this block before taking the other's; the self-check above keeps a self-move from
    // freeing the block it would then hold.
    std::free(begin_);
    begin_ = std::exchange(other.begin_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
  }
  return *this;
}

NarrowBuffer::~NarrowBuffer() {
  std::free(begin_);
}

void NarrowBuffer::reallocate(std::size_t capacity) {
  if (capacity == SIZE_MAX) {
    QM_TXL_THROW(OutOfRange);
  }
  // Computed before realloc because end_ still refers to the old block afterwards; shrinking a
  // 10-byte text to capacity 3 keeps 3 bytes.
  const std::size_t keep = length() < capacity ? length() : capacity;
  auto* block = static_cast<char*>(std::realloc(begin_, capacity + 1));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  begin_ = block;
  end_ = begin_ + keep;
  *end_ = '\0';
  limit_ = begin_ + capacity;
}

void NarrowBuffer::setLength(std::size_t count) {
  // A moved-from buffer has capacity 0, so without the null test setLength(0) would write the NUL
  // through a null pointer.
  if (begin_ == nullptr || count > capacity()) {
    QM_TXL_THROW(OutOfRange);
  }
  end_ = begin_ + count;
  *end_ = '\0';
}

// ---- StringBase ----

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>::StringBase() : StringBase(nullptr, 0) {}

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>::StringBase(const CharT* text)
    : StringBase(text, text != nullptr ? std::char_traits<CharT>::length(text) : 0) {}

// Allocates exactly count + 1 characters, so capacity equals length; the null check runs first, so
// a bad argument never allocates.
template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>::StringBase(const CharT* text, std::size_t count) {
  if (text == nullptr && count != 0) {
    QM_TXL_THROW(InvalidArgument);
  }
  begin_ = allocateBlock<CharT>(count);
  if (count != 0) {
    std::memcpy(begin_, text, count * sizeof(CharT));
  }
  end_ = begin_ + count;
  *end_ = CharT();
  limit_ = end_;
}

// Starts as a valid empty string so that operator= has a well-formed object to swap with.
template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>::StringBase(const NarrowT* text) : StringBase() {
  *this = text;
}

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>::StringBase(const StringBase& other)
    : StringBase(other.begin_, other.length()) {}

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>::~StringBase() {
  std::free(begin_);
}

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>& StringBase<CharT, NarrowT, WideT>::operator=(
    const StringBase& other) {
  if (this != &other) {
    assign(other.begin_, other.length());
  }
  return *this;
}

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>& StringBase<CharT, NarrowT, WideT>::operator=(const CharT* text) {
  // Assigning c_str() to itself does nothing; other pointers into the block reach the copy path in
  // assign.
  if (text == begin_) {
    return *this;
  }
  return assign(text, text != nullptr ? std::char_traits<CharT>::length(text) : 0);
}

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>& StringBase<CharT, NarrowT, WideT>::operator=(
    const NarrowT* text) {
  // The conversion fills a separate string that is swapped in only after it returns, so a throw
  // leaves this string as it was, and a null text leaves converted empty.
  StringBase converted;
  if (text != nullptr) {
    osdep::narrowToWide(text, std::strlen(text), converted);
  }
  swap(converted);
  return *this;
}

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>& StringBase<CharT, NarrowT, WideT>::assign(const CharT* text,
                                                                             std::size_t count) {
  if (text == nullptr && count != 0) {
    QM_TXL_THROW(InvalidArgument);
  }
  if (count != 0 && inBlock(text)) {
    // Part of our own block: resizing could move or cut it, so go through a copy.
    StringBase copy(text, count);
    swap(copy);
    return *this;
  }
  // Here text lies outside the block, so resizeBlock may move the block without invalidating it; a
  // size or memory failure in resizeBlock throws before anything changes.
  resizeBlock(count);
  if (count != 0) {
    std::memcpy(begin_, text, count * sizeof(CharT));
  }
  end_ = begin_ + count;
  *end_ = CharT();
  return *this;
}

template <typename CharT, typename NarrowT, typename WideT>
int StringBase<CharT, NarrowT, WideT>::compare(const CharT* text) const noexcept {
  return std::wcscmp(begin_, text != nullptr ? text : L"");
}

template <typename CharT, typename NarrowT, typename WideT>
int StringBase<CharT, NarrowT, WideT>::compare(const StringBase& other) const noexcept {
  // Example: "ab" against "abc" finds no difference in the 2 common characters and returns 2 - 3 =
  // -1; "b" against "abc" returns 1 at the first character.
  const std::size_t mine = length();
  const std::size_t theirs = other.length();
  const std::size_t common = mine < theirs ? mine : theirs;
  for (std::size_t i = 0; i < common; ++i) {
    if (begin_[i] != other.begin_[i]) {
      return begin_[i] < other.begin_[i] ? -1 : 1;
    }
  }
  // Both lengths are at most kMaxLength, so the difference fits an int.
  return static_cast<int>(static_cast<std::ptrdiff_t>(mine) - static_cast<std::ptrdiff_t>(theirs));
}

template <typename CharT, typename NarrowT, typename WideT>
void StringBase<CharT, NarrowT, WideT>::reserve(std::size_t count) {
  // Never below length(), so reserve cannot cut the text; reserve(0) on a 5-character string with
  // capacity 40 reallocates to exactly 6 characters, because 40 > 2 * 5.
  resizeBlock(count > length() ? count : length());
}

template <typename CharT, typename NarrowT, typename WideT>
void StringBase<CharT, NarrowT, WideT>::resizeBlock(std::size_t count) {
  // Computed first so an oversized count throws before the block is inspected or changed.
  const std::size_t bytes = blockBytes<CharT>(count);
  const std::size_t cap = capacity();
  // Example: capacity 10 keeps the block for every count from 5 to 10; count 4 or 11 reallocates
  // to exactly count + 1 characters. Count 0 keeps only a capacity-0 block.
  if (cap >= count && cap <= 2 * count) {  // count <= kMaxLength, so 2 * count cannot wrap
    if (length() > count) {
      end_ = begin_ + count;
      *end_ = CharT();
    }
    return;
  }
  // Taken before realloc since end_ refers to the old block; a count below the length cuts the
  // text to count characters.
  const std::size_t keep = length() < count ? length() : count;
  auto* block = static_cast<CharT*>(std::realloc(begin_, bytes));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  begin_ = block;
  end_ = begin_ + keep;
  *end_ = CharT();
  limit_ = begin_ + count;
}

// The accepted range runs up to limit_, so it covers the terminator slot and any spare capacity as
// well as the text itself.
template <typename CharT, typename NarrowT, typename WideT>
bool StringBase<CharT, NarrowT, WideT>::inBlock(const CharT* text) const noexcept {
  // std::less_equal orders any two pointers, also those outside our block.
  return std::less_equal<const CharT*>()(begin_, text) &&
         std::less_equal<const CharT*>()(text, limit_);
}

template <typename CharT, typename NarrowT, typename WideT>
void StringBase<CharT, NarrowT, WideT>::setLength(std::size_t count) {
  // count may lie anywhere up to capacity(); characters between the old and new length are
  // whatever was written through data().
  if (count > capacity()) {
    QM_TXL_THROW(OutOfRange2, "String offset out of range");
  }
  end_ = begin_ + count;
  *end_ = CharT();
}

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>& StringBase<CharT, NarrowT, WideT>::append(const CharT* text) {
  return append(text, text != nullptr ? std::char_traits<CharT>::length(text) : 0);
}

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>& StringBase<CharT, NarrowT, WideT>::append(const CharT* text,
                                                                             std::size_t count) {
  return insert(length(), text, count);
}

template <typename CharT, typename NarrowT, typename WideT>
StringBase<CharT, NarrowT, WideT>& StringBase<CharT, NarrowT, WideT>::insert(std::size_t offset,
                                                                             const CharT* text,
                                                                             std::size_t count) {
  const std::size_t len = length();
  if (offset > len) {
    QM_TXL_THROW(OutOfRange2, "String offset out of range");
  }
  // Checked before the zero-count return and the null test, so a huge count throws OutOfRange even
  // with a null text; with len and count both at most kMaxLength, len + count below cannot wrap.
  if (count > kMaxLength) {
    QM_TXL_THROW(OutOfRange);
  }
  if (count == 0) {
    return *this;
  }
  if (text == nullptr) {
    QM_TXL_THROW(InvalidArgument);
  }
  if (len + count > kMaxLength) {
    QM_TXL_THROW(BoundExceeded2, "Resulting string too large");
  }
  if (inBlock(text)) {
    // Inserting part of ourselves: build the result aside.
    StringBase result;
    // The default string has capacity 0, so resizeBlock allocates exactly len + count + 1
    // characters; this string stays untouched until the swap, so the source text remains readable.
    // Example: "abcd" inserting its own "bc" at 4 gives "abcdbc".
    result.resizeBlock(len + count);
    std::memcpy(result.begin_, begin_, offset * sizeof(CharT));
    std::memcpy(result.begin_ + offset, text, count * sizeof(CharT));
    std::memcpy(result.begin_ + offset + count, begin_ + offset, (len - offset) * sizeof(CharT));
    result.setLength(len + count);
    swap(result);
    return *this;
  }
  // reserve may move the block, which is allowed only because text lies outside it.
  reserve(len + count);
  // memmove because the ranges overlap. Example: "abcd" with "XY" at 1 shifts "bcd" to positions
  // 3..5, then writes XY at 1, giving "aXYbcd" after setLength(6).
  std::memmove(begin_ + offset + count, begin_ + offset, (len - offset) * sizeof(CharT));
  std::memcpy(begin_ + offset, text, count * sizeof(CharT));
  setLength(len + count);
  return *this;
}

template <typename CharT, typename NarrowT, typename WideT>
NarrowBuffer StringBase<CharT, NarrowT, WideT>::toNarrow() const {
  return osdep::wideToNarrow(begin_, length(), "");
}

template <typename CharT, typename NarrowT, typename WideT>
NarrowBuffer StringBase<CharT, NarrowT, WideT>::toAscii() const {
  return osdep::wideToNarrow(begin_, length(), "US-ASCII");
}

template <typename CharT, typename NarrowT, typename WideT>
void StringBase<CharT, NarrowT, WideT>::swap(StringBase& other) noexcept {
  std::swap(begin_, other.begin_);
  std::swap(end_, other.end_);
  std::swap(limit_, other.limit_);
}

// The header declares this instantiation extern, so other translation units use the members
// compiled here.
template class StringBase<wchar_t, char, wchar_t>;

}  // namespace qm::txl
