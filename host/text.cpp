#include "host/text.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace zulcan::host {

std::string useUtf8WhenAscii() {
  const char* codeset = ::nl_langinfo(CODESET);
  if (codeset == nullptr ||
      (std::strcmp(codeset, "ANSI_X3.4-1968") != 0 && std::strcmp(codeset, "ASCII") != 0)) {
    return {};
  }
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr) {
      return name;
    }
  }
  return {};
}

bool useUtf8Always() {
  const char* codeset = ::nl_langinfo(CODESET);
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) {
    return true;
  }
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr) {
      return true;
    }
  }
  return false;
}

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

std::optional<std::wstring> fromUtf8(std::string_view text) {
  std::wstring out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    uint32_t c = 0;
    uint32_t lowest = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      c = lead & 0x1F;
      lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      c = lead & 0x0F;
      lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      c = lead & 0x07;
      lowest = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + length > text.size()) {
      return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) {
        return std::nullopt;
      }
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (c == 0 || c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return std::nullopt;
    }
    out += static_cast<wchar_t>(c);
    i += length;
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

std::wstring escaped(std::wstring_view text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'\\':
        out += L"\\\\";
        break;
      case L'"':
        out += L"\\\"";
        break;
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

std::string quoted(std::wstring_view text) {
  return "\"" + toLocale(escaped(text)) + "\"";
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

// Kernel-style results: the CAN device library answers a negated errno value. Interface codes
// are far below this range, so the two never meet.
constexpr int32_t kLowestErrno = -4095;

const char* errnoName(int32_t result) {
  if (result >= 0 || result < kLowestErrno) {
    return nullptr;
  }
  return ::strerrorname_np(-result);
}

}  // namespace

std::string resultName(HRESULT result) {
  for (const KnownResult& known : kResults) {
    if (known.code == result) {
      return known.name;
    }
  }
  const char* name = errnoName(result);
  return name != nullptr ? name : "";
}

std::string describeResult(HRESULT result, std::initializer_list<LibraryMeaning> meanings) {
  char text[256];
  const auto bits = static_cast<uint32_t>(result);
  for (const KnownResult& known : kResults) {
    if (known.code == result) {
      std::snprintf(text, sizeof text, "%s (0x%08X): %s", known.name, bits, known.meaning);
      return text;
    }
  }
  const char* meaning = nullptr;
  for (const LibraryMeaning& m : meanings) {
    if (m.code == result) {
      meaning = m.text;
    }
  }
  if (const char* name = errnoName(result)) {
    std::snprintf(text, sizeof text, "%d %s: %s", static_cast<int>(result), name,
                  meaning != nullptr ? meaning : std::strerror(-result));
  } else if ((bits & 0xFFFF0000u) == 0x80040000u || (bits & 0xFFFF0000u) == 0x80070000u ||
             (bits & 0xFFFF0000u) == 0x80000000u) {
    std::snprintf(text, sizeof text, "0x%08X: unknown failure code", bits);
  } else {
    // The CAN device library's results reach the host unchanged.
    std::snprintf(text, sizeof text, "%d (0x%08X): %s", static_cast<int>(result), bits,
                  meaning != nullptr ? meaning : "failure code of the CAN device library");
  }
  return text;
}

namespace {

// Edit distance in half steps: a letter that differs only in case costs 1, any other edit 2.
std::size_t distance(std::wstring_view a, std::wstring_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = 2 * j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = 2 * i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const wchar_t x = a[i - 1], y = b[j - 1];
      const std::size_t change =
          x == y ? 0
                 : (std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y))
                        ? 1
                        : 2);
      const std::size_t best = std::min({row[j] + 2, row[j - 1] + 2, diagonal + change});
      diagonal = row[j];
      row[j] = best;
    }
  }
  return row[b.size()];
}

}  // namespace

std::optional<std::wstring> nearestName(std::wstring_view wanted,
                                        const std::vector<std::wstring>& names) {
  std::optional<std::wstring> best;
  std::size_t bestDistance = 0;
  for (const std::wstring& name : names) {
    const std::size_t d = distance(wanted, name);
    if (!best || d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  // A third of the longer name may differ, and at least two edits are always allowed.
  const std::size_t longer = std::max(wanted.size(), best ? best->size() : 0);
  const std::size_t allowed = std::max<std::size_t>(4, 2 * longer / 3);
  if (!best || bestDistance > allowed) {
    return std::nullopt;
  }
  return best;
}

std::string guidText(const _GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace zulcan::host
