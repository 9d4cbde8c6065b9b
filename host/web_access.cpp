/*
 * Checks console requests before any handler sees them, and parses the option values the console
 * starts with. admit applies its checks in a fixed order, using namesLoopback, tokenGiven,
 * fromOwnPage and bodyLimit. Every denial copies whether a body was announced into
 * closeConnection, so the caller can drop the connection instead of reading that body.
 * parseListenAddress, readTokenFile and parseByteSize turn option text into values. pathSegments,
 * queryValue and cookieValue split and percent-decode parts of a request, and sameSecret compares
 * a given token with the configured one.
 */
#include "host/web_access.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace zulcan::host {

namespace {

// The cookie name searched for by tokenGiven.
constexpr std::string_view kTokenCookie = "zulcan_token";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII capitals only, adding 32 to turn 'A'..'Z' into 'a'..'z'; other bytes must match
    // exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  // A trailing '\r' is also removed, so a line read from a CRLF file or header loses its carriage
  // return.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<uint64_t> decimal(std::string_view text) {
  // At most 19 digits: 9999999999999999999 is below 2^64 (18446744073709551615), so the sum below
  // cannot overflow. A sign, a blank or an empty text gives nullopt.
  if (text.empty() || text.size() > 19) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

bool isLoopbackAddress(const std::string& host, bool ipv6) {
  if (ipv6) {
    in6_addr address{};
    return inet_pton(AF_INET6, host.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
  }
  in_addr address{};
  // For IPv4 only the top byte decides: any 127.x.y.z counts as loopback.
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// The name part of a Host header ("localhost:8080", "[::1]:8080", "127.0.0.1") is loopback.
bool namesLoopback(std::string_view host) {
  std::string name;
  bool ipv6 = false;
  if (startsWith(host, "[")) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    name = host.substr(1, close - 1);
    ipv6 = true;
  } else {
    name = host.substr(0, host.find(':'));
  }
  return equalsIgnoringCase(name, "localhost") || isLoopbackAddress(name, ipv6);
}

bool tokenGiven(const AccessPolicy& policy, const RequestFacts& request) {
  constexpr std::string_view kBearer = "Bearer ";
  // Blanks after "Bearer " are trimmed before the comparison. When the header does not match, the
  // cookie is still tried.
  if (startsWith(request.authorization, kBearer) &&
      sameSecret(trimmed(request.authorization.substr(kBearer.size())), policy.token)) {
    return true;
  }
  const std::optional<std::string_view> cookie = cookieValue(request.cookie, kTokenCookie);
  return cookie && sameSecret(*cookie, policy.token);
}

// A browser names the page that sent a request in Origin (every POST) or, failing that, says
// in Sec-Fetch-Site whether it came from another site. Clients that are no browser send
// neither; the token is what keeps them out where one is needed.
bool fromOwnPage(const RequestFacts& request) {
  if (!request.origin.empty()) {
    constexpr std::string_view kScheme = "http://";
    return startsWith(request.origin, kScheme) && !request.host.empty() &&
           equalsIgnoringCase(request.origin.substr(kScheme.size()), request.host);
  }
  // Without Origin, a missing Sec-Fetch-Site header or "same-origin" or "none" passes; "same-site"
  // and "cross-site" do not.
  return request.fetchSite.empty() || request.fetchSite == "same-origin" ||
         request.fetchSite == "none";
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text. A '%' among the last two characters, as in "ab%4",
      // is malformed.
      const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        return std::nullopt;
      }
      // "%20" gives 2*16+0 = 32, a space. `i` then skips the two digits.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += plusIsSpace && c == '+' ? ' ' : c;
    }
  }
  return out;
}

}  // namespace

bool isUploadPath(std::string_view path) {
  constexpr std::string_view kUpload = "/firmware";
  // The path must begin with "/api/items/" and end with "/firmware". The length test keeps a path
  // that is only "/firmware" out.
  return startsWith(path, "/api/items/") && path.size() > kUpload.size() &&
         path.substr(path.size() - kUpload.size()) == kUpload;
}

std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error) {
  ListenAddress address;
  std::string_view host;
  std::string_view port;
  if (startsWith(text, "[")) {
    // The bracket form requires "]:" directly after the address. "[::1]" without a port is refused
    // here.
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) {
      error = "--listen " + std::string(text) + ": an IPv6 address goes in brackets: [::1]:8080";
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    address.ipv6 = true;
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      error = "--listen " + std::string(text) + " has no port: ADDR:PORT, e.g. 127.0.0.1:8080";
      return std::nullopt;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  address.host = host == "localhost" ? "127.0.0.1" : std::string(host);
  // Sized for an IPv6 address, so it also holds the smaller IPv4 result.
  unsigned char bytes[sizeof(in6_addr)];
  if (inet_pton(address.ipv6 ? AF_INET6 : AF_INET, address.host.c_str(), bytes) != 1) {
    error = "--listen " + std::string(text) +
            ": the address must be numeric (127.0.0.1, 0.0.0.0, [::1]) or localhost";
    return std::nullopt;
  }
  const std::optional<uint64_t> number = decimal(port);
  // decimal refuses signs and blanks, so the only range test left is the upper bound. Port 0
  // passes and means any free port.
  if (!number || *number > 65535) {
    error = "--listen " + std::string(text) + ": the port must be a number from 0 to 65535";
    return std::nullopt;
  }
  address.port = static_cast<int>(*number);
  address.loopback = isLoopbackAddress(address.host, address.ipv6);
  return address;
}

std::string urlAuthority(const ListenAddress& address, int port) {
  const std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
  return host + ":" + std::to_string(port);
}

std::string newToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so the loop keeps filling until
  // all 16 bytes are read.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // Any other error or a zero return gives an empty token, which callers are told means the
      // source could not be read.
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // Each byte becomes two lowercase hex digits, high nibble first: 16 bytes give 32 characters.
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

std::optional<std::string> readTokenFile(const std::string& path, std::string& error) {
  // errno is cleared first, so the message adds a reason only when opening or reading the file set
  // one.
  errno = 0;
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) {
    error = "cannot read the token file \"" + path + "\"" +
            (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    return std::nullopt;
  }
  const std::string token(trimmed(line));
  // Starts true only for 16 or more characters. A single character outside letters, digits and
  // "-._~" then turns it false for good.
  bool plain = token.size() >= 16;
  for (char c : token) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~');
  }
  if (!plain) {
    error = "the token in \"" + path +
            "\" must be at least 16 characters of letters, digits and -._~ on its first line";
    return std::nullopt;
  }
  return token;
}

std::optional<uint64_t> parseByteSize(std::string_view text, uint64_t largest) {
  uint64_t unit = 1;
  if (!text.empty()) {
    // Only the last character is read as a unit suffix. "64M" gives unit 2^20 and number 64, so
    // 67108864 bytes.
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = 1ull << 10;
        break;
      case 'M':
      case 'm':
        unit = 1ull << 20;
        break;
      case 'G':
      case 'g':
        unit = 1ull << 30;
        break;
      default:
        break;
    }
  }
  const std::optional<uint64_t> number =
      decimal(unit == 1 ? text : text.substr(0, text.size() - 1));
  // Comparing against largest/unit keeps the multiplication from overflowing. With largest
  // 0xFFFFFFFF and unit 2^30, "3G" passes and "4G" is refused. A bare "M" leaves an empty number,
  // which is refused.
  if (!number || *number > largest / unit) {
    return std::nullopt;
  }
  return *number * unit;
}

uint64_t bodyLimit(const AccessPolicy& policy, std::string_view path) {
  return isUploadPath(path) ? policy.maxUpload : kMaxJsonBody;
}

std::optional<Denial> admit(const AccessPolicy& policy, const RequestFacts& request) {
  const bool change = request.method == "POST";
  // A Content-Length of "0" means no body. Any Transfer-Encoding means one follows.
  const bool bodyFollows =
      !request.transferEncoding.empty() || (request.contentLength && *request.contentLength != "0");
  auto deny = [&](int status, const char* name, std::string message) {
    return Denial{status, name, std::move(message), bodyFollows};
  };
  // HEAD is admitted like GET; any other method but POST is refused first.
  if (!change && request.method != "GET" && request.method != "HEAD") {
    return deny(405, "METHOD_NOT_ALLOWED",
                "the console answers GET and HEAD, and POST for changes, not " +
                    std::string(request.method));
  }
  // A page of another site can make a browser send requests to 127.0.0.1 under a name of its
  // own that resolves there; such requests carry that name in Host.
  if (policy.loopbackHostsOnly && !namesLoopback(request.host)) {
    return deny(403, "WRONG_HOST",
                "this console answers only requests to a loopback name (localhost, 127.0.0.1, "
                "[::1]), not \"" +
                    std::string(request.host) + "\"");
  }
  // Only paths under /api/ need the token, so the page itself loads without it.
  if (!policy.token.empty() && startsWith(request.path, "/api/") && !tokenGiven(policy, request)) {
    return deny(401, "TOKEN_REQUIRED",
                "this console needs its access token: open the link zulcan-host serve printed, "
                "or send the header \"Authorization: Bearer TOKEN\"");
  }
  if (change && !fromOwnPage(request)) {
    return deny(403, "WRONG_ORIGIN",
                "changes are taken only from the console's own page, not from " +
                    std::string(request.origin.empty() ? "another site" : request.origin));
  }
  if (!bodyFollows) {
    return std::nullopt;
  }
  // A body on GET or HEAD is refused; bodyFollows is true here, so the denial asks to close the
  // connection.
  if (!change) {
    return deny(400, "BAD_REQUEST", "a " + std::string(request.method) + " request has no body");
  }
  // Any Transfer-Encoding on a POST is refused, so the limit below is always checked against a
  // stated length.
  if (!request.transferEncoding.empty()) {
    return deny(411, "LENGTH_REQUIRED",
                "send the body with a Content-Length, not in chunks, so that its size is known "
                "before it is read");
  }
  const std::optional<uint64_t> length = decimal(*request.contentLength);
  if (!length) {
    return deny(400, "BAD_REQUEST",
                "Content-Length \"" + std::string(*request.contentLength) + "\" is no number");
  }
  const uint64_t limit = bodyLimit(policy, request.path);
  // For example, a JSON body of 20000 bytes exceeds kMaxJsonBody (16384) and is refused as
  // BODY_TOO_LARGE.
  if (*length > limit) {
    const bool upload = isUploadPath(request.path);
    return deny(413, upload ? "UPLOAD_TOO_LARGE" : "BODY_TOO_LARGE",
                std::string(upload ? "the image" : "the body") + " is " + std::to_string(*length) +
                    " bytes; the console takes at most " + std::to_string(limit) +
                    (upload ? " (zulcan-host serve --max-upload)" : ""));
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> pathSegments(std::string_view path) {
  std::vector<std::string> segments;
  // A path not starting with "/" is refused, as is "/" alone and any path with "//" or a trailing
  // "/", since each yields an empty segment.
  if (!startsWith(path, "/")) {
    return std::nullopt;
  }
  path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    // Decoding happens per segment after the split, so "%2F" stays inside its segment as a '/'.
    std::optional<std::string> segment = percentDecoded(path.substr(0, slash), false);
    if (!segment || segment->empty()) {
      return std::nullopt;
    }
    segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) {
      return segments;
    }
    path.remove_prefix(slash + 1);
  }
}

std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    // Names are compared undecoded. In "a=1&file=x%20y", asking for "file" gives "x y". A bare
    // "file" without '=' gives an empty value.
    if (pair.substr(0, equals) == name) {
      return percentDecoded(equals == std::string_view::npos ? "" : pair.substr(equals + 1), true);
    }
    if (amp == std::string_view::npos) {
      break;
    }
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Pairs are split at ';' and trimmed. In "a=1; zulcan_token=abc", asking for "zulcan_token"
// returns "abc". The value is returned undecoded and unquoted.
std::optional<std::string_view> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t semicolon = header.find(';');
    const std::string_view pair = trimmed(header.substr(0, semicolon));
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return pair.substr(equals + 1);
    }
    if (semicolon == std::string_view::npos) {
      break;
    }
    header.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

bool sameSecret(std::string_view a, std::string_view b) {
  if (b.empty()) {
    return false;  // no secret is never given
  }
  // A length mismatch already sets a difference bit, but the loop still runs over all of `a`. It
  // indexes `b` modulo its size, so the work depends only on the length of `a`.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i % b.size()]);
  }
  return difference == 0;
}

}  // namespace zulcan::host
