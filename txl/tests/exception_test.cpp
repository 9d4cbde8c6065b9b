/*
 * Tests the exception types. A parameterised table throws each kind with a fixed file and line and
 * checks its text, code and throw site. Further tests pin the codes to their 32-bit patterns,
 * check that the detailed kinds are caught as their base kinds, check that a copied detail text
 * survives its source, and check that QM_TXL_THROW records the calling file and line.
 */
#include "txl/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

namespace qm::txl::exception {
namespace {

// One row per kind: name also becomes the generated test name through the lambda after the values,
// and raise throws only when called.
struct ExceptionCase {
  const char* name;
  std::function<void()> raise;
  const char* what;
  std::int32_t code;
};

class ExceptionTable : public ::testing::TestWithParam<ExceptionCase> {};

// A row whose raise returns hits FAIL; one that throws something not derived from Exception
// escapes the catch, and gtest fails the test.
TEST_P(ExceptionTable, CarriesTextCodeAndThrowSite) {
  const ExceptionCase& c = GetParam();
  try {
    c.raise();
    FAIL() << "nothing thrown";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), c.what);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_STREQ(e.file(), "site.cpp");
    EXPECT_EQ(e.line(), 42);
    // Copies keep the text (detail texts are shared, not copied).
    const Exception& copy = e;
    EXPECT_STREQ(copy.what(), c.what);
  }
}

// The lambda captures the detail arguments by value, so the throw happens later, inside the test,
// always with the "site.cpp" and 42 that the test expects.
template <typename E, typename... Detail>
std::function<void()> raiser(Detail... detail) {
  return [=] { throw E("site.cpp", 42, detail...); };
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, ExceptionTable,
    ::testing::Values(
        ExceptionCase{"Exception", raiser<Exception>(), "unspecified exception", -1},
        ExceptionCase{"OutOfRange", raiser<OutOfRange>(), "Out of range", kCodeOutOfRange},
        ExceptionCase{"OutOfRange2", raiser<OutOfRange2>("String offset out of range"),
                      "Out of range: String offset out of range", kCodeOutOfRange},
        ExceptionCase{"BoundExceeded", raiser<BoundExceeded>(),
                      "A request was made that would exceed the bounds", kCodeOutOfRange},
        ExceptionCase{"BoundExceeded2", raiser<BoundExceeded2>("Resulting string too large"),
                      "A request was made that would exceed the bounds: Resulting string too "
                      "large",
                      kCodeOutOfRange},
        ExceptionCase{"BufferOverflow", raiser<BufferOverflow>(), "Buffer overflowed",
                      kCodeBufferOverflow},
        ExceptionCase{"DeserializationError", raiser<DeserializationError>(),
                      "Failed to deserialize", kCodeDeserialization},
        ExceptionCase{"InvalidArgument", raiser<InvalidArgument>(), "Invalid argument(s)",
                      kCodeInvalidArgument},
        ExceptionCase{"InvalidArgument2", raiser<InvalidArgument2>("offset"),
                      "Invalid argument(s): offset", kCodeInvalidArgument},
        ExceptionCase{"InvalidSequence", raiser<InvalidSequence>(),
                      "Invalid UTF8 encoding sequence", kCodeInvalidSequence},
        ExceptionCase{"InvalidLocale", raiser<InvalidLocale>(), "Invalid locale",
                      kCodeInvalidLocale}),
    [](const auto& row) { return std::string(row.param.name); });

// Casting to uint32 checks the exact bit pattern of each int32 code; the default Exception code -1
// shows as 0xFFFFFFFF.
TEST(Exception, CodesAreTheResultCodeBitPatterns) {
  EXPECT_EQ(static_cast<std::uint32_t>(kCodeOutOfRange), 0x8ABC7007u);
  EXPECT_EQ(static_cast<std::uint32_t>(kCodeBufferOverflow), 0x8ABC7017u);
  EXPECT_EQ(static_cast<std::uint32_t>(kCodeDeserialization), 0x8ABC7014u);
  EXPECT_EQ(static_cast<std::uint32_t>(kCodeInvalidArgument), 0x8ABC700Fu);
  EXPECT_EQ(static_cast<std::uint32_t>(kCodeInvalidSequence), 0x8ABC7030u);
  EXPECT_EQ(static_cast<std::uint32_t>(kCodeInvalidLocale), 0x8ABC7024u);
  EXPECT_EQ(static_cast<std::uint32_t>(Exception().code()), 0xFFFFFFFFu);
}

TEST(Exception, DetailKindsAreCaughtAsTheirBase) {
  EXPECT_THROW(throw OutOfRange2("f", 1, "x"), OutOfRange);
  EXPECT_THROW(throw BoundExceeded2("f", 1, "x"), BoundExceeded);
  EXPECT_THROW(throw InvalidArgument2("f", 1, "x"), InvalidArgument);
  // Shows that the hierarchy reaches std::exception, so generic handlers catch these too.
  EXPECT_THROW(throw InvalidLocale("f", 1), std::exception);
}

// The source string is overwritten and the original destroyed before what() is read, so copy
// cannot point into the buffer of detail.
TEST(Exception, DetailTextOutlivesTheOriginal) {
  std::string detail = "temporary detail";
  OutOfRange2 copy("f", 1, "");
  {
    OutOfRange2 original("f", 1, detail.c_str());
    detail.assign("overwritten");
    copy = original;
  }
  EXPECT_STREQ(copy.what(), "Out of range: temporary detail");
}

TEST(Exception, ThrowMacroRecordsThisFileAndLine) {
  // The throw sits two lines below; adding lines in between breaks this test.
  const int expectedLine = __LINE__ + 2;
  try {
    QM_TXL_THROW(OutOfRange2, "detail");
  } catch (const OutOfRange2& e) {
    EXPECT_EQ(e.line(), expectedLine);
    // Matched with find, so any directory prefix the build puts into the file name passes.
    EXPECT_NE(std::string(e.file()).find("exception_test.cpp"), std::string::npos);
    EXPECT_STREQ(e.what(), "Out of range: detail");
  }
}

}  // namespace
}  // namespace qm::txl::exception
