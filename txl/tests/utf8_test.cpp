/*
 * Tests the UTF-8 decoder and encoder one character at a time and on whole texts. Inputs are
 * copied into ExactBytes, so any read past their end falls outside the heap block. Decoding
 * accepts the 1- to 6-byte forms, surrogates and values above U+10FFFF. It rejects overlong,
 * cut-short and malformed sequences without moving the position. Encoding writes "?" for values
 * from 0x80000000 up. Buffer calls report overflow and bad ranges by exception, while
 * WideToUtf8Partial stops early and returns false.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "txl/Exception.h"
#include "txl/Utf8ToWide.h"
#include "txl/WideToUtf8.h"

namespace qm::txl {
namespace {

// The input in a heap block of exactly its size, so that reading past its end is caught by the
// address sanitizer.
class ExactBytes {
 public:
  // new char[n] leaves no slack after the data. An empty input gives a zero-size block whose begin
  // equals its end.
  explicit ExactBytes(const std::string& bytes)
      : data_(new char[bytes.size()]), size_(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
  }
  const char* begin() const { return data_.get(); }
  const char* end() const { return data_.get() + size_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::int64_t value;  // -1: InvalidSequence
};

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, OneCharacter) {
  const DecodeCase& c = GetParam();
  const ExactBytes input(c.bytes);
  const char* pos = input.begin();
  if (c.value < 0) {
    EXPECT_THROW(Utf8DecodeChar(pos, input.end()), exception::InvalidSequence);
    // The decoder moves pos only on success.
    EXPECT_EQ(pos, input.begin()) << "position moved on failure";
    return;
  }
  EXPECT_EQ(static_cast<std::uint32_t>(Utf8DecodeChar(pos, input.end())),
            static_cast<std::uint32_t>(c.value));
  // A successful decode consumes exactly one sequence, leaving pos at end.
  EXPECT_EQ(pos, input.end());
}

// Rows with -1 must throw. The Cut rows end partway through a sequence, so reading one byte too
// far would reach past the block.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decode,
    ::testing::Values(
        DecodeCase{"Nul", std::string(1, '\0'), 0}, DecodeCase{"Ascii", "A", 0x41},
        DecodeCase{"Last1", "\x7F", 0x7F}, DecodeCase{"First2", "\xC2\x80", 0x80},
        DecodeCase{"Last2", "\xDF\xBF", 0x7FF}, DecodeCase{"First3", "\xE0\xA0\x80", 0x800},
        DecodeCase{"Euro", "\xE2\x82\xAC", 0x20AC},
        DecodeCase{"Surrogate", "\xED\xA0\x80", 0xD800},  // passed through
        DecodeCase{"Last3", "\xEF\xBF\xBF", 0xFFFF},
        DecodeCase{"First4", "\xF0\x90\x80\x80", 0x10000},
        DecodeCase{"Max4", "\xF7\xBF\xBF\xBF", 0x1FFFFF},  // beyond Unicode, passed through
        DecodeCase{"First5", "\xF8\x88\x80\x80\x80", 0x200000},
        DecodeCase{"Max5", "\xFB\xBF\xBF\xBF\xBF", 0x3FFFFFF},
        DecodeCase{"First6", "\xFC\x84\x80\x80\x80\x80", 0x4000000},
        DecodeCase{"Max6", "\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF}, DecodeCase{"Empty", "", -1},
        DecodeCase{"LoneContinuation", "\x80", -1}, DecodeCase{"OverlongC0", "\xC0\x80", -1},
        DecodeCase{"OverlongC1", "\xC1\xBF", -1}, DecodeCase{"OverlongE0", "\xE0\x80\x80", -1},
        DecodeCase{"OverlongE0Top", "\xE0\x9F\xBF", -1},
        DecodeCase{"OverlongF0", "\xF0\x8F\xBF\xBF", -1},
        DecodeCase{"OverlongF8", "\xF8\x87\xBF\xBF\xBF", -1},
        DecodeCase{"OverlongFC", "\xFC\x83\xBF\xBF\xBF\xBF", -1},
        DecodeCase{"LeadFE", "\xFE\x80\x80\x80\x80\x80\x80", -1}, DecodeCase{"LeadFF", "\xFF", -1},
        DecodeCase{"NotContinuation", "\xC3(", -1},
        DecodeCase{"AsciiInsteadOfThird",
                   "\xE2\x82"
                   "A",
                   -1},
        // Forms cut short by the end of the input: nothing beyond the end may be read.
        DecodeCase{"Cut2", "\xC3", -1}, DecodeCase{"Cut3", "\xE2\x82", -1},
        DecodeCase{"Cut4", "\xF0\x9F\x98", -1}, DecodeCase{"Cut5", "\xF8\x88\x80\x80", -1},
        DecodeCase{"Cut6", "\xFD\xBF\xBF\xBF\xBF", -1}, DecodeCase{"Cut6AtLead", "\xFC", -1}),
    [](const auto& row) { return std::string(row.param.name); });

struct EncodeCase {
  std::uint32_t value;
  std::string bytes;
};

class Utf8Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Utf8Encode, BytesSizeAndRoundTrip) {
  const EncodeCase& c = GetParam();
  const wchar_t in[] = {static_cast<wchar_t>(c.value)};
  // out is sized exactly to the expected bytes, so a longer encoding would not fit.
  std::vector<char> out(c.bytes.size());
  EXPECT_EQ(WideToUtf8Size(in, in + 1), c.bytes.size());
  ASSERT_EQ(WideToUtf8(in, in + 1, out.data(), out.data() + out.size()), c.bytes.size());
  EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
  // Values from 0x80000000 up encode as "?", which does not decode back to them, so they skip the
  // round trip.
  if (c.value < 0x80000000u) {
    const ExactBytes encoded(c.bytes);
    const char* pos = encoded.begin();
    EXPECT_EQ(static_cast<std::uint32_t>(Utf8DecodeChar(pos, encoded.end())), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Encode,
    ::testing::Values(EncodeCase{0x0, std::string(1, '\0')}, EncodeCase{0x7F, "\x7F"},
                      EncodeCase{0x80, "\xC2\x80"}, EncodeCase{0x7FF, "\xDF\xBF"},
                      EncodeCase{0x800, "\xE0\xA0\x80"}, EncodeCase{0x20AC, "\xE2\x82\xAC"},
                      EncodeCase{0xFFFF, "\xEF\xBF\xBF"}, EncodeCase{0x10000, "\xF0\x90\x80\x80"},
                      EncodeCase{0x10FFFF, "\xF4\x8F\xBF\xBF"},
                      EncodeCase{0x1FFFFF, "\xF7\xBF\xBF\xBF"},
                      EncodeCase{0x200000, "\xF8\x88\x80\x80\x80"},
                      EncodeCase{0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
                      EncodeCase{0x4000000, "\xFC\x84\x80\x80\x80\x80"},
                      EncodeCase{0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
                      EncodeCase{0x80000000u, "?"}, EncodeCase{0xFFFFFFFFu, "?"}));

TEST(Utf8Text, WholeTextBothWays) {
  const char utf8[] = "can0 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const WideString wide = Utf8ToWide(utf8);
  EXPECT_STREQ(wide.c_str(), L"can0 \u00E9\u20AC\U0001F600");
  // The 14 input bytes decode to 8 characters, so the capacity may be at most 16.
  EXPECT_LE(wide.capacity(), 2 * wide.length());  // the upper-bound block was given back
  EXPECT_STREQ(WideToUtf8(wide).c_str(), utf8);
  EXPECT_STREQ(Utf8ToWide(static_cast<const char*>(nullptr)).c_str(), L"");
  EXPECT_STREQ(WideToUtf8(WideString()).c_str(), "");
  // sizeof utf8 - 1 leaves out the terminator. The result counts characters, not bytes.
  EXPECT_EQ(Utf8ToWideSize(utf8, utf8 + sizeof utf8 - 1), 8u);
}

TEST(Utf8Text, MalformedTextThrowsWherever) {
  // The error is found whether the bad sequence is in the middle or cut short at the end, and the
  // size-only pass finds it too.
  EXPECT_THROW(Utf8ToWide("ok \xC0\x80"), exception::InvalidSequence);
  EXPECT_THROW(Utf8ToWide("cut at the end \xE2\x82"), exception::InvalidSequence);
  const char bad[] = "a\xFF";
  EXPECT_THROW(Utf8ToWideSize(bad, bad + 2), exception::InvalidSequence);
}

TEST(Utf8Text, DecodingIntoTooSmallABufferOverflows) {
  const char text[] = "abc";
  wchar_t out[3] = {};
  // Output ranges are [begin, end). Three characters fill all 3 slots, with no room left for a
  // terminator.
  EXPECT_EQ(Utf8ToWide(text, text + 3, out, out + 3), 3u);
  EXPECT_THROW(Utf8ToWide(text, text + 3, out, out + 2), exception::BufferOverflow);
  // Null, reversed-output and reversed-input ranges are InvalidArgument. An empty input into an
  // empty output is accepted and returns 0.
  EXPECT_THROW(Utf8ToWide(text, text + 3, nullptr, nullptr), exception::InvalidArgument);
  EXPECT_THROW(Utf8ToWide(text, text + 3, out + 2, out), exception::InvalidArgument);
  EXPECT_THROW(Utf8ToWide(text + 3, text, out, out + 3), exception::InvalidArgument);
  EXPECT_EQ(Utf8ToWide(text, text, out, out), 0u);
}

TEST(Utf8Text, EncodingStopsBeforeACharacterThatDoesNotFit) {
  const wchar_t text[] = L"a\u20ACb";
  char out[3] = {};
  const wchar_t* in = text;
  char* pos = out;
  // It returns false with in and pos just past the last character that fit, so the caller can
  // resume from there.
  EXPECT_FALSE(WideToUtf8Partial(in, text + 3, pos, out + 3));
  EXPECT_EQ(in, text + 1);  // the euro sign needs three bytes, two are left
  EXPECT_EQ(pos, out + 1);
  EXPECT_EQ(out[0], 'a');
  // WideToUtf8 converts all or nothing and throws for the same buffer. 1 + 3 + 1 = 5 bytes fit in
  // room.
  EXPECT_THROW(WideToUtf8(text, text + 3, out, out + 3), exception::BufferOverflow);
  char room[5];
  EXPECT_EQ(WideToUtf8(text, text + 3, room, room + 5), 5u);
}

TEST(Utf8Text, EncodingRejectsBadOutputBuffers) {
  const wchar_t text[] = L"a";
  char out[4];
  EXPECT_THROW(WideToUtf8(text, text + 1, nullptr, nullptr), exception::InvalidArgument);
  // Null output pointers are refused even when the input is empty.
  EXPECT_THROW(WideToUtf8(text, text, nullptr, nullptr), exception::InvalidArgument);
  EXPECT_THROW(WideToUtf8(text, text + 1, out + 2, out), exception::InvalidArgument);
  // The size pass also rejects a reversed input range.
  EXPECT_THROW(WideToUtf8Size(text + 1, text), exception::InvalidArgument);
}

}  // namespace
}  // namespace qm::txl
