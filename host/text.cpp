#include "host/text.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace zulcan::host {

std::string toLocale(std::wstring_view text) {
  std::string out;
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (wchar_t c : text) {
    const std::size_t n = std::wcrtomb(buffer, c, &state);
    if (n == static_cast<std::size_t>(-1)) {
      state = std::mbstate_t{};
      out += '?';
    } else {
      out.append(buffer, n);
    }
  }
  return out;
}

std::optional<std::wstring> fromLocale(std::string_view text) {
  std::wstring out;
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < text.size()) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      return std::nullopt;
    }
    if (n == 0) {  // an embedded NUL ends the text
      break;
    }
    out += c;
    at += n;
  }
  return out;
}

std::string toUtf8(std::wstring_view text) {
  std::string out;
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string jsonString(std::wstring_view text) {
  std::string out = "\"";
  for (char c : toUtf8(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::wstring oneLine(std::wstring_view text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'\n':
        out += L"\\n";
        break;
      case L'\r':
        out += L"\\r";
        break;
      case L'\t':
        out += L"\\t";
        break;
      default:
        if (static_cast<uint32_t>(c) < 0x20 || c == 0x7F) {
          wchar_t escape[8];
          std::swprintf(escape, 8, L"\\x%02x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::size_t displayWidth(std::wstring_view text) {
  std::size_t width = 0;
  for (wchar_t c : text) {
    const int w = ::wcwidth(c);
    width += w < 0 ? 1 : static_cast<std::size_t>(w);
  }
  return width;
}

namespace {

struct KnownResult {
  HRESULT code;
  const char* name;
  const char* meaning;
};

// S_FALSE is left out on purpose: the host reports only results of operations that succeed
// with S_OK, so a positive value there is the CAN device library's own code.
constexpr std::array<KnownResult, 13> kResults = {{
    {S_OK, "S_OK", "success"},
    {E_NOTIMPL, "E_NOTIMPL", "operation not supported"},
    {E_NOINTERFACE, "E_NOINTERFACE", "interface not supported by the object"},
    {E_POINTER, "E_POINTER", "a required pointer argument is null"},
    {E_FAIL, "E_FAIL", "unspecified failure"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_INVALIDARG, "E_INVALIDARG", "an argument is out of range"},
    {E_PROPERTY_TYPE_MISMATCH, "E_PROPERTY_TYPE_MISMATCH",
     "the property holds a value of another kind"},
    {E_PROPERTY_NOT_FOUND, "E_PROPERTY_NOT_FOUND", "no such property"},
    {E_ITEM_NOT_FOUND, "E_ITEM_NOT_FOUND", "no item of that name"},
    {E_NAME_IN_USE, "E_NAME_IN_USE", "name already in use by another item"},
    {E_TARGET_NOT_FOUND, "E_TARGET_NOT_FOUND", "no device of that name"},
    {E_UPDATE_BUSY, "E_UPDATE_BUSY", "a firmware update is already prepared or running"},
}};

}  // namespace

std::string describeResult(HRESULT result) {
  char text[160];
  const auto bits = static_cast<uint32_t>(result);
  for (const KnownResult& known : kResults) {
    if (known.code == result) {
      std::snprintf(text, sizeof text, "%s (0x%08X): %s", known.name, bits, known.meaning);
      return text;
    }
  }
  if ((bits & 0xFFFF0000u) == 0x80040000u || (bits & 0xFFFF0000u) == 0x80070000u ||
      (bits & 0xFFFF0000u) == 0x80000000u) {
    std::snprintf(text, sizeof text, "0x%08X: unknown failure code", bits);
  } else {
    // The CAN device library's results reach the host unchanged.
    std::snprintf(text, sizeof text, "%d (0x%08X): failure reported by the CAN device library",
                  static_cast<int>(result), bits);
  }
  return text;
}

namespace {

struct KnownTag {
  uint32_t tag;
  const char* name;
};

constexpr std::array<KnownTag, 29> kTags = {{
    {0x01001000, "fixed (true)"},
    {0x01002000, "item kind"},
    {0x01004000, "vendor"},
    {0x01006000, "model"},
    {0x01007000, "fixed (empty)"},
    {0x01008000, "is interface"},
    {0x0100A000, "parent interface"},
    {0x0101C000, "fixed (1)"},
    {0x0101D000, "name"},
    {0x0101F000, "display name"},
    {0x01024000, "present"},
    {0x01026000, "interface kind"},
    {0x01027000, "interface name"},
    {0x01028000, "fixed (false)"},
    {0x0102A000, "fixed (mask)"},
    {0x0102F000, "info text 0"},
    {0x01037000, "fixed (class)"},
    {0x0104A000, "firmware update supported"},
    {0x0104B000, "firmware file pattern"},
    {0x0104C000, "fixed (0)"},
    {0x01054000, "rename supported"},
    {0x01056000, "self test supported"},
    {0x01081000, "device type"},
    {0x1A110000, "device ID"},
    {0x1A111000, "info text 1"},
    {0x1A112000, "info text 2"},
    {0x1A113000, "info text 3"},
    {0x1A114000, "info text 4"},
    {0x1A115000, "LED on"},
}};

}  // namespace

std::string_view tagName(uint32_t tag) {
  for (const KnownTag& known : kTags) {
    if (known.tag == tag) {
      return known.name;
    }
  }
  return {};
}

std::string kindName(int32_t kind) {
  static constexpr const char* kNames[] = {"bool", "int32",  "uint32",   "double",
                                           "guid", "string", "timestamp"};
  if (kind >= 1 && kind <= 7) {
    return kNames[kind - 1];
  }
  return "kind " + std::to_string(kind);
}

std::optional<uint32_t> parseUnsigned(std::string_view text) {
  if (text.empty() || text.size() > 10) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::string guidText(const _GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace zulcan::host
