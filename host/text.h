// Text for people and machines: conversions between the plug-in's wide strings, the user's
// locale and UTF-8 (JSON), result codes by name and meaning, and names for property tags.
//
// Nothing here throws except std::bad_alloc. Text that the locale cannot show becomes '?'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "com/guid.h"
#include "com/result.h"

namespace zulcan::host {

// Wide text in the locale's multibyte encoding (setlocale(LC_ALL, "") decides which).
std::string toLocale(std::wstring_view text);
// A command-line argument as wide text; nullopt when it is not valid in the locale's encoding.
std::optional<std::wstring> fromLocale(std::string_view text);
// UTF-8, with U+FFFD for values that are no Unicode scalar value.
std::string toUtf8(std::wstring_view text);
// A JSON string literal (quotes included) holding the text as UTF-8.
std::string jsonString(std::wstring_view text);
// Control characters written as \n, \t, \r or \xNN, so that a value stays on one line.
std::wstring oneLine(std::wstring_view text);
// Columns the text takes on a terminal (characters it cannot measure count as one).
std::size_t displayWidth(std::wstring_view text);

// "E_NAME_IN_USE (0x8004037B): name already in use by another item"; results that are no
// interface code (the CAN device library's own, including every positive value) read
// "-19 (0xFFFFFFED): failure reported by the CAN device library".
std::string describeResult(HRESULT result);

// Readable name of a property tag this plug-in family writes; empty for unknown tags.
std::string_view tagName(uint32_t tag);
// Name of a value kind as GetPropertyType reports it; "kind N" for unknown ones.
std::string kindName(int32_t kind);

// A decimal unsigned 32-bit number with nothing else around it.
std::optional<uint32_t> parseUnsigned(std::string_view text);
// {67450e27-1fc6-4105-94b5-be6d09e35499}
std::string guidText(const _GUID& guid);

}  // namespace zulcan::host
