/*
 * Tests for WideString and NarrowBuffer: how null, empty and counted texts are stored, the rule
 * that decides when reserve and assignment keep or replace the block, errors that leave the string
 * unchanged, comparison signs, and NarrowBuffer moves and reallocation. Two parameterised suites,
 * ReserveRule and Compare, run each table row through one test body. The other tests stand alone.
 * Every test builds its own strings, so no state is shared between them.
 */
#include "txl/StringBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <string>

#include "txl/Exception.h"

namespace qm::txl {
namespace {

// Four ways to get an empty string. Each must give a non-null c_str pointing at a terminator, with
// length and capacity both zero.
TEST(StringBase, NullAndEmptyTextsOwnAOneCharacterBlock) {
  const WideString made;
  const WideString fromNullWide(static_cast<const wchar_t*>(nullptr));
  const WideString fromNullNarrow(static_cast<const char*>(nullptr));
  const WideString fromEmptyNarrow("");
  for (const WideString* s : {&made, &fromNullWide, &fromNullNarrow, &fromEmptyNarrow}) {
    ASSERT_NE(s->c_str(), nullptr);
    EXPECT_EQ(s->c_str()[0], L'\0');
    EXPECT_EQ(s->length(), 0u);
    EXPECT_EQ(s->capacity(), 0u);
    EXPECT_TRUE(s->empty());
  }
}

TEST(StringBase, CopyGetsAnExactSizeBlockOfItsOwn) {
  WideString original(L"device name");
  // The spare room from reserve(100) is not inherited: the 11-character copy must have capacity
  // 11.
  original.reserve(100);
  const WideString copy(original);
  EXPECT_EQ(copy, original);
  EXPECT_EQ(copy.capacity(), copy.length());
  // Different pointers show that the copy owns its storage instead of sharing the original's
  // block.
  EXPECT_NE(copy.c_str(), original.c_str());
}

TEST(StringBase, CountedConstructionAndAssignment) {
  // The count limits the read to the first 3 characters, so the source need not end there.
  const WideString s(L"abcdef", 3);
  EXPECT_STREQ(s.c_str(), L"abc");
  WideString t;
  t = L"xyz";
  EXPECT_STREQ(t.c_str(), L"xyz");
  // Assigning a null pointer, wide or narrow, empties the string instead of failing.
  t = static_cast<const wchar_t*>(nullptr);
  EXPECT_STREQ(t.c_str(), L"");
  // Narrow text is converted on assignment, as it is in the constructor.
  t = "narrow";
  EXPECT_STREQ(t.c_str(), L"narrow");
  t = static_cast<const char*>(nullptr);
  EXPECT_STREQ(t.c_str(), L"");
}

TEST(StringBase, AssigningOwnTextOrAPartOfItIsSafe) {
  WideString s(L"0123456789abcdefghij");
  // The source points into the block being written, so the text has to be copied before that block
  // is freed or overwritten.
  s = s.c_str();
  EXPECT_STREQ(s.c_str(), L"0123456789abcdefghij");
  const WideString& alias = s;
  s = alias;  // self-assignment through the copy operator
  EXPECT_STREQ(s.c_str(), L"0123456789abcdefghij");
  // A short tail of itself: the block shrinks (storage rule), the text must survive the move.
  s = s.c_str() + 17;
  EXPECT_STREQ(s.c_str(), L"hij");
  // The capacity of 20 is above 2 * 3, so the storage rule replaces the block with one of exactly
  // 3.
  EXPECT_EQ(s.capacity(), 3u);
  // The overlapping source starts one character in, and with a count of 1 only "i" is taken from
  // the current text.
  s.assign(s.c_str() + 1, 1);
  EXPECT_STREQ(s.c_str(), L"i");
}

// One table row: the capacity set by a first reserve, the second request, and the capacity
// expected after that request.
struct ReserveCase {
  std::size_t capacity;  // starting capacity
  std::size_t request;
  std::size_t expected;
};

class ReserveRule : public ::testing::TestWithParam<ReserveCase> {};

// A block is kept while capacity lies within [n, 2n]; otherwise it becomes exactly n + 1.
TEST_P(ReserveRule, KeepsOrResizesTheBlock) {
  const ReserveCase c = GetParam();
  WideString s;
  s.reserve(c.capacity);
  // The row stops here if the first reserve did not give exactly the starting capacity, because
  // the expected value depends on it.
  ASSERT_EQ(s.capacity(), c.capacity);
  s.reserve(c.request);
  EXPECT_EQ(s.capacity(), c.expected);
  // Whatever block results, index 0 must still hold a terminator.
  EXPECT_EQ(s.c_str()[0], L'\0');
}

// Worked rows: in {11, 5, 5}, 11 is above 2 * 5 = 10, so the block is resized to 5. In {7, 0, 0},
// any capacity above 2 * 0 is too large, so it drops to 0.
INSTANTIATE_TEST_SUITE_P(Table, ReserveRule,
                         ::testing::Values(ReserveCase{0, 0, 0}, ReserveCase{0, 5, 5},
                                           ReserveCase{10, 5, 10},   // exactly 2n: kept
                                           ReserveCase{11, 5, 5},    // above 2n: shrinks
                                           ReserveCase{10, 10, 10},  // exactly n: kept
                                           ReserveCase{10, 11, 11},  // too small: grows
                                           ReserveCase{7, 0, 0}));

TEST(StringBase, AssigningAShortTextGivesMemoryBack) {
  WideString s(std::wstring(100, L'x').c_str());
  // 100 is above 2 * 5, so assignment shrinks the capacity to 5.
  s = L"short";
  EXPECT_EQ(s.capacity(), 5u);
  s = std::wstring(8, L'y').c_str();  // 8 <= 2 * 5 is not enough room: exactly 8
  EXPECT_EQ(s.capacity(), 8u);
  s = L"abcde";  // 8 lies within [5, 10]: kept
  EXPECT_EQ(s.capacity(), 8u);
}

TEST(StringBase, ReserveNeverCutsTheText) {
  WideString s(L"keep me");
  // A request of 2 is below the length of 7, and the text stays whole.
  s.reserve(2);
  EXPECT_STREQ(s.c_str(), L"keep me");
}

TEST(StringBase, CountsBeyondTheLimitThrowOutOfRange) {
  WideString s(L"abc");
  // Both oversized requests fail with OutOfRange. The last check shows "abc" was not altered.
  EXPECT_THROW(s.reserve(WideString::kMaxLength + 1), exception::OutOfRange);
  EXPECT_THROW(s.reserve(SIZE_MAX), exception::OutOfRange);
  // The counted constructor enforces the same limit, even though its source holds only one
  // character.
  EXPECT_THROW(WideString(L"x", WideString::kMaxLength + 1), exception::OutOfRange);
  if constexpr (sizeof(std::size_t) == 4) {
    // kMaxLength characters plus the terminator are 2^32 bytes: too big for a 32-bit size.
    EXPECT_THROW(s.reserve(WideString::kMaxLength), exception::OutOfRange);
  }
  EXPECT_STREQ(s.c_str(), L"abc");
}

TEST(StringBase, InsertAndAppend) {
  WideString s(L"can");
  s.append(L"0");
  EXPECT_STREQ(s.c_str(), L"can0");
  // insert returns the string itself, so append continues on the same object.
  s.insert(0, L"<", 1).append(WideString(L">"));
  EXPECT_STREQ(s.c_str(), L"<can0>");
  // Inserts the first 3 characters of its own text at offset 4: "<can" + "<ca" + "0>". The source
  // lies in the block that the insert enlarges.
  s.insert(4, s.c_str(), 3);  // a part of itself
  EXPECT_STREQ(s.c_str(), L"<can<ca0>");
  // Appending a null text changes nothing.
  s.append(static_cast<const wchar_t*>(nullptr));
  EXPECT_STREQ(s.c_str(), L"<can<ca0>");
}

TEST(StringBase, InsertErrorsLeaveTheStringUnchanged) {
  WideString s(L"abc");
  try {
    // Offset 4 is past the length of 3, so OutOfRange2 is raised with the message checked below.
    s.insert(4, L"x", 1);
    FAIL() << "offset beyond the end accepted";
  } catch (const exception::OutOfRange2& e) {
    EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
  }
  try {
    // The length check comes before the text is read, so a one-character text will do.
    s.insert(0, L"x", WideString::kMaxLength);
    FAIL() << "over-long result accepted";
  } catch (const exception::BoundExceeded2& e) {
    EXPECT_STREQ(e.what(),
                 "A request was made that would exceed the bounds: Resulting string too large");
  }
  // A count of SIZE_MAX is reported as OutOfRange, a different type from the BoundExceeded2 that
  // insert gives above.
  EXPECT_THROW(s.append(L"x", SIZE_MAX), exception::OutOfRange);
  EXPECT_STREQ(s.c_str(), L"abc");
  EXPECT_THROW(s.setLength(4), exception::OutOfRange2);
  // A null text with a nonzero count is InvalidArgument. The null forms without a count, seen
  // earlier, read as empty instead.
  EXPECT_THROW(s.insert(0, nullptr, 2), exception::InvalidArgument);
  EXPECT_THROW(s.assign(nullptr, 2), exception::InvalidArgument);
  EXPECT_THROW(WideString(nullptr, 1), exception::InvalidArgument);
  EXPECT_STREQ(s.c_str(), L"abc");
}

// One table row: two texts and the expected sign of comparing a with b.
struct CompareCase {
  const wchar_t* a;
  const wchar_t* b;
  int sign;
};

class Compare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Compare, WithStringAndWithText) {
  const CompareCase c = GetParam();
  const WideString a(c.a);
  const WideString b(c.b);
  // compare can return any magnitude, such as -3 for a prefix, so only its sign is checked against
  // the table.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  EXPECT_EQ(sign(a.compare(b)), c.sign);
  EXPECT_EQ(sign(a.compare(c.b)), c.sign);
  // Swapping the operands must flip the sign for every row.
  EXPECT_EQ(sign(b.compare(a)), -c.sign);
  EXPECT_EQ(a == b, c.sign == 0);
  EXPECT_EQ(a < b, c.sign < 0);
}

// Characters compare by their raw values, so L"Abc" sorts before L"abc", and 0x10FFFF sorts after
// 0xFFFF.
INSTANTIATE_TEST_SUITE_P(Table, Compare,
                         ::testing::Values(CompareCase{L"", L"", 0},
                                           CompareCase{L"can0", L"can0", 0},
                                           CompareCase{L"can", L"can0", -1},
                                           CompareCase{L"", L"a", -1},
                                           CompareCase{L"abd", L"abc", 1},
                                           CompareCase{L"Abc", L"abc", -1},  // case matters
                                           CompareCase{L"\x10FFFF", L"\xFFFF", 1}));

TEST(StringBase, CompareDetails) {
  const WideString shorter(L"dev");
  const WideString longer(L"device");
  EXPECT_EQ(shorter.compare(longer), -3);  // prefix: the length difference
  EXPECT_EQ(longer.compare(shorter), 3);
  // A null text compares as empty: it equals an empty string and is less than "dev".
  EXPECT_EQ(WideString().compare(static_cast<const wchar_t*>(nullptr)), 0);
  EXPECT_GT(shorter.compare(static_cast<const wchar_t*>(nullptr)), 0);
  // Far-apart character values must not overflow into the wrong sign. wchar_t is signed on
  // x86-64 and unsigned on ARM; the comparison follows the platform's wchar_t.
  const auto farValue = static_cast<wchar_t>(0x80000001u);
  const wchar_t far[] = {farValue, 0};
  // The expected sign follows the platform's signedness. Where wchar_t is signed, the cast value
  // is negative, so the expected result is -1.
  const int expected = farValue > L'\x1' ? 1 : -1;
  EXPECT_EQ(WideString(far).compare(WideString(L"\x1")), expected);
  EXPECT_EQ(WideString(L"\x1").compare(WideString(far)), -expected);
}

// Copying the list copies each WideString, and the copies must still read correctly after the
// originals are destroyed by clear().
TEST(StringBase, ListsCopyAndDestroyTheirElements) {
  std::list<WideString> names;
  names.emplace_back(L"can0");
  names.emplace_back("device-1");
  const std::list<WideString> copy = names;
  names.clear();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy.front(), L"can0");
  EXPECT_EQ(copy.back(), L"device-1");
}

// A default-constructed buffer and a moved-from buffer both read as "". Even setLength(0) is
// rejected on the moved-from one.
TEST(NarrowBuffer, EmptyAndMovedFromReadAsEmptyText) {
  NarrowBuffer empty;
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(empty.length(), 0u);
  NarrowBuffer moved(std::move(empty));
  EXPECT_STREQ(moved.c_str(), "");
  EXPECT_STREQ(empty.c_str(), "");  // NOLINT: reading a moved-from buffer is defined
  EXPECT_THROW(empty.setLength(0), exception::OutOfRange);
}

TEST(NarrowBuffer, ReallocateKeepsTheTextItCanHold) {
  NarrowBuffer b(8);
  std::memcpy(b.data(), "abcdefgh", 8);
  // memcpy writes no terminator. setLength(8) marks the 8 bytes as the text.
  b.setLength(8);
  b.reallocate(16);
  EXPECT_STREQ(b.c_str(), "abcdefgh");
  // Shrinking to 3 cuts the text to "abc" and terminates it there, leaving capacity exactly 3.
  b.reallocate(3);
  EXPECT_STREQ(b.c_str(), "abc");
  EXPECT_EQ(b.capacity(), 3u);
}

}  // namespace
}  // namespace qm::txl
