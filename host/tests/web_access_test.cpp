#include "host/web_access.h"

#include <gtest/gtest.h>

namespace zulcan::host {
namespace {

TEST(ListenAddress, NumericAddressesAndWhetherTheyAreLoopback) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    int port;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
      {"127.1.2.3:0", true, "127.1.2.3", 0, true},
      {"localhost:80", true, "127.0.0.1", 80, true},
      {"[::1]:8080", true, "::1", 8080, true},
      {"0.0.0.0:8080", true, "0.0.0.0", 8080, false},
      {"[::]:8080", true, "::", 8080, false},
      {"192.168.1.10:65535", true, "192.168.1.10", 65535, false},
      {"128.0.0.1:1", true, "128.0.0.1", 1, false},
      {"127.0.0.1", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:-1", false},
      {"::1:8080", false},
      {"[::1]8080", false},
      {"example.com:80", false},
      {":8080", false},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<ListenAddress> address = parseListenAddress(c.text, error);
    ASSERT_EQ(address.has_value(), c.valid) << c.text << ": " << error;
    if (address) {
      EXPECT_EQ(address->host, c.host) << c.text;
      EXPECT_EQ(address->port, c.port) << c.text;
      EXPECT_EQ(address->loopback, c.loopback) << c.text;
    } else {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
  }
}

TEST(ByteSize, BinaryMultiplesWithinTheLimit) {
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  };
  const Case cases[] = {
      {"0", 0},
      {"1048576", 1048576},
      {"512K", 512 << 10},
      {"64M", 64ull << 20},
      {"3g", 3ull << 30},
      {"4G", std::nullopt},  // one byte more than a 32-bit size
      {"4194303K", 4194303ull << 10},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"-1", std::nullopt},
      {"1.5M", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseByteSize(c.text, kLargestUpload), c.bytes) << c.text;
  }
}

// A POST from the console's own page that passes every check; each row changes one thing.
RequestFacts goodChange() {
  RequestFacts r;
  r.method = "POST";
  r.path = "/api/items/Pump%201/led";
  r.host = "127.0.0.1:8080";
  r.origin = "http://127.0.0.1:8080";
  r.contentLength = "12";
  return r;
}

TEST(Admit, ChecksInOrderAndNamesWhatIsWrong) {
  AccessPolicy open;
  AccessPolicy guarded;
  guarded.loopbackHostsOnly = false;
  guarded.token = "0123456789abcdef0123";
  guarded.maxUpload = 1000;
  struct Case {
    const char* name;
    const AccessPolicy& policy;
    RequestFacts request;
    int status;  // 0: admitted
    const char* denial;
    bool close;
  };
  auto with = [](auto change) {
    RequestFacts r = goodChange();
    change(r);
    return r;
  };
  const Case cases[] = {
      {"a change from the page", open, goodChange(), 0, "", false},
      {"a change from curl", open, with([](RequestFacts& r) { r.origin = ""; }), 0, "", false},
      {"a read", open, with([](RequestFacts& r) {
         r.method = "GET";
         r.contentLength.reset();
       }),
       0, "", false},
      {"localhost by name", open, with([](RequestFacts& r) {
         r.host = "LOCALHOST:9000";
         r.origin = "http://localhost:9000";
       }),
       0, "", false},
      {"IPv6 loopback", open, with([](RequestFacts& r) {
         r.host = "[::1]:8080";
         r.origin = "http://[::1]:8080";
       }),
       0, "", false},
      {"another method", open, with([](RequestFacts& r) { r.method = "DELETE"; }), 405,
       "METHOD_NOT_ALLOWED", true},
      {"a name that resolves to loopback", open,
       with([](RequestFacts& r) { r.host = "evil.example:8080"; }), 403, "WRONG_HOST", true},
      {"no Host", open, with([](RequestFacts& r) { r.host = ""; }), 403, "WRONG_HOST", true},
      {"another origin", open, with([](RequestFacts& r) { r.origin = "http://evil.example"; }), 403,
       "WRONG_ORIGIN", true},
      {"another port", open, with([](RequestFacts& r) { r.origin = "http://127.0.0.1:8081"; }), 403,
       "WRONG_ORIGIN", true},
      {"https origin", open, with([](RequestFacts& r) { r.origin = "https://127.0.0.1:8080"; }),
       403, "WRONG_ORIGIN", true},
      {"fetch from another site", open, with([](RequestFacts& r) {
         r.origin = "";
         r.fetchSite = "cross-site";
       }),
       403, "WRONG_ORIGIN", true},
      {"a read from another site is no change", open, with([](RequestFacts& r) {
         r.method = "GET";
         r.contentLength.reset();
         r.origin = "http://evil.example";
       }),
       0, "", false},
      {"chunks", open, with([](RequestFacts& r) { r.transferEncoding = "chunked"; }), 411,
       "LENGTH_REQUIRED", true},
      {"length no number", open, with([](RequestFacts& r) { r.contentLength = "12x"; }), 400,
       "BAD_REQUEST", true},
      {"JSON over its limit", open, with([](RequestFacts& r) { r.contentLength = "16385"; }), 413,
       "BODY_TOO_LARGE", true},
      {"a body on a read", open, with([](RequestFacts& r) { r.method = "GET"; }), 400,
       "BAD_REQUEST", true},
      {"no token", guarded, goodChange(), 401, "TOKEN_REQUIRED", true},
      {"token as bearer", guarded,
       with([](RequestFacts& r) { r.authorization = "Bearer 0123456789abcdef0123"; }), 0, "",
       false},
      {"token as cookie", guarded,
       with([](RequestFacts& r) { r.cookie = "x=1; zulcan_token=0123456789abcdef0123"; }), 0, "",
       false},
      {"token and another origin", guarded, with([](RequestFacts& r) {
         r.cookie = "zulcan_token=0123456789abcdef0123";
         r.origin = "http://evil.example";
       }),
       403, "WRONG_ORIGIN", true},
      {"a longer token", guarded,
       with([](RequestFacts& r) { r.authorization = "Bearer 0123456789abcdef01234"; }), 401,
       "TOKEN_REQUIRED", true},
      {"the page needs no token", guarded, with([](RequestFacts& r) {
         r.method = "GET";
         r.path = "/";
         r.contentLength.reset();
       }),
       0, "", false},
      {"an image at the limit", guarded, with([](RequestFacts& r) {
         r.path = "/api/items/Pump%201/firmware";
         r.authorization = "Bearer 0123456789abcdef0123";
         r.contentLength = "1000";
       }),
       0, "", false},
      {"an image over it", guarded, with([](RequestFacts& r) {
         r.path = "/api/items/Pump%201/firmware";
         r.authorization = "Bearer 0123456789abcdef0123";
         r.contentLength = "1001";
       }),
       413, "UPLOAD_TOO_LARGE", true},
  };
  for (const Case& c : cases) {
    const std::optional<Denial> denial = admit(c.policy, c.request);
    EXPECT_EQ(denial ? denial->status : 0, c.status) << c.name;
    EXPECT_EQ(denial ? denial->name : "", c.denial) << c.name;
    EXPECT_EQ(denial && denial->closeConnection, c.close) << c.name;
  }
}

TEST(RequestParts, PathSegmentsQueriesAndCookies) {
  using Segments = std::optional<std::vector<std::string>>;
  EXPECT_EQ(pathSegments("/api/items/Pump%201/led"), Segments({"api", "items", "Pump 1", "led"}));
  EXPECT_EQ(pathSegments("/api/items/a%2Fb"), Segments({"api", "items", "a/b"}));
  EXPECT_EQ(pathSegments("/api/items/a+b"), Segments({"api", "items", "a+b"}));
  EXPECT_EQ(pathSegments("/api/items/%C3%B6"), Segments({"api", "items", "\xC3\xB6"}));
  EXPECT_EQ(pathSegments("/api/items/%2"), std::nullopt);
  EXPECT_EQ(pathSegments("/api/items/%zz"), std::nullopt);
  EXPECT_EQ(pathSegments("/api//items"), std::nullopt);
  EXPECT_EQ(pathSegments("api"), std::nullopt);

  EXPECT_EQ(queryValue("file=qm%20a.bin&force=1", "file"), "qm a.bin");
  EXPECT_EQ(queryValue("file=a+b.bin", "file"), "a b.bin");
  EXPECT_EQ(queryValue("force", "force"), "");
  EXPECT_EQ(queryValue("files=x", "file"), std::nullopt);

  EXPECT_EQ(cookieValue("a=1; zulcan_token=abc; b=2", "zulcan_token"), "abc");
  EXPECT_EQ(cookieValue("xzulcan_token=abc", "zulcan_token"), std::nullopt);

  EXPECT_TRUE(sameSecret("abc", "abc"));
  EXPECT_FALSE(sameSecret("abd", "abc"));
  EXPECT_FALSE(sameSecret("ab", "abc"));
  EXPECT_FALSE(sameSecret("", ""));
}

}  // namespace
}  // namespace zulcan::host
