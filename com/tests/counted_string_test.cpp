// Counted wide buffers and CqmBStr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "com/bstr.h"
#include "com/counted_string.h"

namespace {

// AllocString(L"abcdef", 3) copies only the first three characters and ends them with a
// terminator. The count is read from the four bytes just before the returned pointer, so it must
// be 3 even though the source text is longer. Calling std::free on the address four bytes back
// shows that the block starts at the count.
TEST(CountedString, LayoutIsCountCharactersAndTerminator) {
  wchar_t* s = AllocString(L"abcdef", 3);
  ASSERT_NE(s, nullptr);
  uint32_t count;
  std::memcpy(&count, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(StringLength(s), 3u);
  EXPECT_EQ(std::wcscmp(s, L"abc"), 0);
  EXPECT_EQ(s[3], L'\0');
  // The receiver's way of freeing it must work too.
  std::free(reinterpret_cast<char*>(s) - 4);
}

// A null text with a length gives a buffer of that length with no text copied. An empty text gives
// a zero-length buffer, not null. A null text with no length gives null, and so do lengths whose n
// + 1 does not fit. StringLength and FreeString both accept null.
TEST(CountedString, EdgeCases) {
  wchar_t* fromNull = AllocString(nullptr, 4);  // room for four, no text copied
  ASSERT_NE(fromNull, nullptr);
  EXPECT_EQ(StringLength(fromNull), 4u);
  EXPECT_EQ(fromNull[4], L'\0');
  FreeString(fromNull);

  wchar_t* empty = AllocString(L"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(StringLength(empty), 0u);
  EXPECT_EQ(empty[0], L'\0');
  FreeString(empty);

  EXPECT_EQ(AllocString(nullptr), nullptr);
  EXPECT_EQ(AllocString(L"x", 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(AllocString(L"x", 0x3FFFFFFFu), nullptr);  // n + 1 needs 31 bits
  EXPECT_EQ(StringLength(nullptr), 0u);
  FreeString(nullptr);
}

// Copying makes a distinct buffer with equal content. Two null holders compare equal. Assigning a
// wide, narrow or null text replaces the value. Detach hands the buffer out and leaves null. The
// constructor with true adopts the pointer itself rather than copying it.
TEST(CqmBStr, OwnsCopiesAndDetaches) {
  CqmBStr a(L"name");
  ASSERT_NE(a.Get(), nullptr);
  EXPECT_EQ(a.Length(), 4u);

  CqmBStr b(a);
  EXPECT_NE(b.Get(), a.Get());
  EXPECT_TRUE(a == b);

  CqmBStr none;
  EXPECT_FALSE(a == none);
  EXPECT_TRUE(none == CqmBStr());
  b = none;
  EXPECT_EQ(b.Get(), nullptr);
  EXPECT_EQ(b.Length(), 0u);

  b = qm::txl::WideString(L"wide");
  EXPECT_EQ(std::wcscmp(b.Get(), L"wide"), 0);
  b = "narrow";
  EXPECT_EQ(std::wcscmp(b.Get(), L"narrow"), 0);
  b = static_cast<const char*>(nullptr);
  EXPECT_EQ(b.Get(), nullptr);

  wchar_t* owned = a.Detach();
  EXPECT_EQ(a.Get(), nullptr);
  CqmBStr attached(owned, true);
  EXPECT_EQ(attached.Get(), owned);

  // AddressForOutput clears the held string first, so the slot reads null even though attached
  // held owned. Whatever is then written through the slot belongs to attached, which Length shows
  // as 6.
  wchar_t** slot = attached.AddressForOutput();
  EXPECT_EQ(*slot, nullptr);
  *slot = AllocString(L"filled");
  EXPECT_EQ(attached.Length(), 6u);
  attached.Empty();
  EXPECT_EQ(attached.Get(), nullptr);
}

}  // namespace
