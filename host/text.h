// Text for people and machines: conversions between the plug-in's wide strings, the user's
// locale and UTF-8 (JSON), escaping for one-line display, result codes by name and meaning, and
// the nearest known name to a mistyped one.
//
// Nothing here throws except std::bad_alloc. Text that the locale cannot show becomes '?'.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/guid.h"
#include "com/result.h"

namespace zulcan::host {

// When the character type of the process locale is plain ASCII ("C", "POSIX"), switches
// LC_CTYPE to a UTF-8 locale, so that names beyond ASCII round-trip through the plug-in and the
// terminal. Returns the locale switched to, or empty when nothing changed. Call before the
// plug-in is loaded: its conversions follow the process locale.
std::string useUtf8WhenAscii();

// Like useUtf8WhenAscii, for any character type that is not UTF-8: the web console speaks
// UTF-8 whatever the locale. Returns whether the character type is UTF-8 afterwards.
bool useUtf8Always();

// Wide text in the locale's multibyte encoding.
std::string toLocale(std::wstring_view text);
// A command-line argument as wide text; nullopt when it is not valid in the locale's encoding.
std::optional<std::wstring> fromLocale(std::string_view text);
// UTF-8, with U+FFFD for values that are no Unicode scalar value.
std::string toUtf8(std::wstring_view text);
// Wide text from UTF-8; nullopt unless the bytes are well-formed UTF-8 (no overlong forms,
// surrogates or values beyond U+10FFFF) without NUL.
std::optional<std::wstring> fromUtf8(std::string_view text);
// A JSON string literal (quotes included) holding the text as UTF-8.
std::string jsonString(std::wstring_view text);
// Backslash, double quote and control characters written as in JSON (\\ \" \n \t \r, others
// \xNN), so that a value stays on one line and a quoted one reads back unambiguously.
std::wstring escaped(std::wstring_view text);
// The escaped text in double quotes, in the locale's encoding: how messages name an item.
std::string quoted(std::wstring_view text);
// Columns the text takes on a terminal (characters it cannot measure count as one).
std::size_t displayWidth(std::wstring_view text);

// What a result of the CAN device library means where the command knows the context, e.g.
// {-110, "no device had its button pressed in time"}.
struct LibraryMeaning {
  int32_t code;
  const char* text;
};

// "E_NAME_IN_USE (0x8004037B): name already in use by another item". A negative result that is
// a negated errno value is the CAN device library's: "-110 ETIMEDOUT: Connection timed out",
// with the meaning from `meanings` in place of the system's text where one is given. Other
// library results read "2 (0x00000002): failure code of the CAN device library".
std::string describeResult(HRESULT result, std::initializer_list<LibraryMeaning> meanings = {});

// The result's name as describeResult gives it ("E_NAME_IN_USE", "ETIMEDOUT"); empty for a
// result it knows no name for.
std::string resultName(HRESULT result);

// The name in `names` closest to `wanted` (edit distance, letter case counting half), when it
// is close enough to be a likely typo; nullopt otherwise.
std::optional<std::wstring> nearestName(std::wstring_view wanted,
                                        const std::vector<std::wstring>& names);

// {67450e27-1fc6-4105-94b5-be6d09e35499}
std::string guidText(const _GUID& guid);

}  // namespace zulcan::host
