// Who may use the web console, and how a request must look before any of it reaches the
// plug-in. A console that can flash firmware listens on loopback unless told otherwise; on any
// other address every API request needs the access token. Requests that change something must
// come from the console's own page (or from no page at all, as curl's do), so another site
// open in the same browser cannot act through it. Bodies are refused by their announced
// length, before a byte of them is read.
//
// Plain functions over the request's header values; no I/O except the token's sources.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zulcan::host {

inline constexpr uint64_t kDefaultMaxUpload = 64ull << 20;
// The largest image the plug-in's interface can describe (a 32-bit size).
inline constexpr uint64_t kLargestUpload = 0xFFFFFFFFull;
// JSON bodies of the other requests are small objects.
inline constexpr uint64_t kMaxJsonBody = 16 << 10;

struct ListenAddress {
  std::string host;  // as the socket layer takes it: "127.0.0.1", "::1", "0.0.0.0"
  int port = 0;      // 0: any free port
  bool ipv6 = false;
  bool loopback = false;
};

// "127.0.0.1:8080", "localhost:8080", "[::1]:8080", "0.0.0.0:8080", "[::]:0": numeric
// addresses (or "localhost") and a port 0-65535. nullopt with `error` set otherwise.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error);
// How a browser names it: "127.0.0.1:8080", "[::1]:8080".
std::string urlAuthority(const ListenAddress& address, int port);

// 32 hexadecimal digits from the kernel's random source; empty when it cannot be read.
std::string newToken();
// The first line of the file, without surrounding blanks: at least 16 characters of letters,
// digits and "-._~" (they travel in a cookie and a header unchanged). nullopt with `error` set
// otherwise.
std::optional<std::string> readTokenFile(const std::string& path, std::string& error);

// "64M", "512K", "1G", "1048576": bytes, with binary multiples. nullopt when malformed or
// above `largest`.
std::optional<uint64_t> parseByteSize(std::string_view text, uint64_t largest);

// What the console checks, fixed at start.
struct AccessPolicy {
  bool loopbackHostsOnly = true;  // listening on loopback: the Host header must name loopback
  std::string token;              // empty: none needed
  uint64_t maxUpload = kDefaultMaxUpload;
};

// The header values (empty when absent) and the route of one request.
struct RequestFacts {
  std::string_view method;
  std::string_view path;  // without the query
  std::string_view host;
  std::string_view origin;
  std::string_view fetchSite;  // Sec-Fetch-Site
  std::string_view authorization;
  std::string_view cookie;
  std::optional<std::string_view> contentLength;
  std::string_view transferEncoding;
};

struct Denial {
  int status = 400;
  std::string name;              // "TOKEN_REQUIRED"
  std::string message;           // a sentence for the user
  bool closeConnection = false;  // a body may follow that must not be read
};

// nullopt when the request may go on to its handler, else why not. Checked in this order: the
// method, the Host header, the token (API requests), the origin (changes), the body's length.
std::optional<Denial> admit(const AccessPolicy& policy, const RequestFacts& request);

// The route takes a firmware image: POST /api/items/NAME/firmware.
bool isUploadPath(std::string_view path);

// The largest body the route takes: the upload limit for a firmware image, kMaxJsonBody for
// other changes.
uint64_t bodyLimit(const AccessPolicy& policy, std::string_view path);

// Splits "/api/items/Pump%201/led" into {"api", "items", "Pump 1", "led"}; every "%XX" must be
// a valid escape ("+" stays "+"). nullopt for a malformed escape or an empty segment.
std::optional<std::vector<std::string>> pathSegments(std::string_view path);
// A query parameter's decoded value (the first one of that name); "+" is a space there.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);

// The value of cookie `name` in a Cookie header.
std::optional<std::string_view> cookieValue(std::string_view header, std::string_view name);
// Compares in time that does not depend on where the two differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace zulcan::host
