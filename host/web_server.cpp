#include "host/web_server.h"

#include <sys/socket.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "host/text.h"
#include "host/web_api.h"
#include "host/web_assets.h"
#include "host/web_events.h"
#include "host/web_firmware.h"

namespace zulcan::host {

namespace {

using httplib::Request;
using httplib::Response;

// Event streams hold a worker each for as long as their page is open, so there are more
// workers than streams may take.
constexpr std::size_t kWorkers = 64;
constexpr int kMaxListeners = 16;
constexpr std::chrono::milliseconds kTableRefresh{250};
// A stream writes at least this often; a write is how a closed page is noticed.
constexpr std::chrono::seconds kHeartbeat{5};

constexpr const char* kJson = "application/json";
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

void guard(Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
}

void answer(Response& res, int status, const std::string& body) {
  guard(res);
  res.set_header("Cache-Control", "no-store");
  res.status = status;
  res.set_content(body, kJson);
}

// Answers and ends the connection without reading the request's body. cpp-httplib keeps a
// connection open after an answer and would take an unread body for the next request; it ends
// one whose answer could not be written completely, and announces the end when the request
// asked for it. So the request is marked as asking, and the answer's body reports a failure
// once it has been written whole.
void answerAndClose(const Request& req, Response& res, int status, const std::string& body) {
  auto& headers = const_cast<Request&>(req).headers;  // the server's own, not const
  headers.erase("Connection");
  headers.emplace("Connection", "close");
  guard(res);
  res.set_header("Cache-Control", "no-store");
  res.status = status;
  auto text = std::make_shared<const std::string>(body);
  res.set_content_provider(text->size(), kJson,
                           [text](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(text->data() + offset, length);
                             return false;
                           });
}

// The header values the checks look at, held while they run.
struct HeaderValues {
  explicit HeaderValues(const Request& req)
      : host(req.get_header_value("Host")),
        origin(req.get_header_value("Origin")),
        fetchSite(req.get_header_value("Sec-Fetch-Site")),
        authorization(req.get_header_value("Authorization")),
        cookie(req.get_header_value("Cookie")),
        contentLength(req.get_header_value("Content-Length")),
        transferEncoding(req.get_header_value("Transfer-Encoding")),
        contentType(req.get_header_value("Content-Type")),
        path(req.target.substr(0, req.target.find('?'))) {}

  std::string host, origin, fetchSite, authorization, cookie, contentLength, transferEncoding,
      contentType, path;
};

// cpp-httplib listens with a backlog of 5 connections: clients beyond that wait a second for
// their connection to be retried. Listening again on the bound socket widens the backlog.
class HttpServer final : public httplib::Server {
 public:
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

}  // namespace

struct WebServer::Parts {
  Parts(const Context& context, ConsoleSettings s)
      : settings(std::move(s)),
        job(context.expert, settings.policy.maxUpload),
        hub(kMaxListeners),
        watcher(context.expert, job, hub, kTableRefresh),
        api(context, job, hub, watcher) {}

  // nullopt when the request may go on; otherwise it has been answered.
  bool refused(const Request& req, Response& res);
  void setUp();
  void page(const Request& req, Response& res);
  void events(Response& res);
  void callApi(const Request& req, Response& res, std::string body);
  void post(const Request& req, Response& res, const httplib::ContentReader& reader);

  ConsoleSettings settings;
  FirmwareJob job;
  EventHub hub;
  ConsoleWatcher watcher;
  ConsoleApi api;
  HttpServer server;
  std::atomic<bool> receiving{false};  // an image is being received
};

bool WebServer::Parts::refused(const Request& req, Response& res) {
  const HeaderValues values(req);
  std::optional<Denial> denial;
  if (req.get_header_value_count("Content-Length") > 1 || req.get_header_value_count("Host") > 1) {
    denial = Denial{400, "BAD_REQUEST", "Content-Length and Host may be given once", true};
  } else if (req.method == "POST" && values.contentType.rfind("multipart/", 0) == 0) {
    denial = Denial{415, "UNSUPPORTED_MEDIA_TYPE",
                    "send an image as the request's body itself, not as a form", true};
  } else {
    RequestFacts facts;
    facts.method = req.method;
    facts.path = values.path;
    facts.host = values.host;
    facts.origin = values.origin;
    facts.fetchSite = values.fetchSite;
    facts.authorization = values.authorization;
    facts.cookie = values.cookie;
    if (req.has_header("Content-Length")) {
      facts.contentLength = values.contentLength;
    }
    facts.transferEncoding = values.transferEncoding;
    denial = admit(settings.policy, facts);
  }
  if (!denial) {
    if (req.method == "POST" && !req.has_header("Content-Length")) {
      // No length and no chunks: no body. Said outright, the server does not wait for one.
      const_cast<Request&>(req).headers.emplace("Content-Length", "0");
    }
    return false;
  }
  const std::string body = errorJson(denial->name, denial->message);
  if (denial->closeConnection) {
    answerAndClose(req, res, denial->status, body);
  } else {
    answer(res, denial->status, body);
  }
  return true;
}

void WebServer::Parts::page(const Request& req, Response& res) {
  const std::string& token = settings.policy.token;
  if (req.path == "/" && !token.empty() && req.has_param("token")) {
    // The link printed at start: the token moves into a cookie, out of the address bar.
    if (sameSecret(req.get_param_value("token"), token)) {
      res.set_header("Set-Cookie", "zulcan_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    }
    guard(res);
    res.status = 303;
    res.set_header("Location", "/");
    return;
  }
  const WebAsset* asset = findWebAsset(req.path);
  if (asset == nullptr) {
    guard(res);
    res.status = 404;
    res.set_content("Not found\n", "text/plain; charset=utf-8");
    return;
  }
  guard(res);
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_header("Cache-Control", "no-cache");
  res.set_header("ETag", std::string(asset->etag));
  if (req.get_header_value("If-None-Match") == asset->etag) {
    res.status = 304;
    return;
  }
  res.set_content(asset->bytes.data(), asset->bytes.size(), std::string(asset->type).c_str());
}

void WebServer::Parts::events(Response& res) {
  if (!hub.join()) {
    answer(res, 503,
           errorJson("TOO_MANY_LISTENERS",
                     "the console has as many pages open as it serves; "
                     "close one and reload"));
    return;
  }
  guard(res);
  res.set_header("Cache-Control", "no-store");
  auto seen = std::make_shared<EventHub::Seen>();
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, seen](size_t offset, httplib::DataSink& sink) {
        std::string text = offset == 0 ? "retry: 2000\n\n" : "";
        const std::vector<EventHub::Event> events = hub.next(*seen, kHeartbeat);
        if (hub.closed()) {
          sink.done();
          return true;
        }
        for (const EventHub::Event& event : events) {
          text += "event: " + std::string(event.name) + "\n";
          std::string_view data = event.data;
          while (!data.empty() && data.back() == '\n') {
            data.remove_suffix(1);
          }
          std::size_t start = 0;
          for (;;) {  // one data line per line of the text
            const std::size_t end = data.find('\n', start);
            text += "data: " + std::string(data.substr(start, end - start)) + "\n";
            if (end == std::string::npos) {
              break;
            }
            start = end + 1;
          }
          text += "\n";
        }
        if (text.empty()) {
          text = ": still here\n\n";
        }
        return sink.write(text.data(), text.size());
      },
      [this](bool) { hub.leave(); });
}

void WebServer::Parts::callApi(const Request& req, Response& res, std::string body) {
  const std::string path = req.target.substr(0, req.target.find('?'));
  const std::size_t question = req.target.find('?');
  std::optional<std::vector<std::string>> segments = pathSegments(path);
  if (!segments || segments->empty() || segments->front() != "api") {
    answer(res, 400, errorJson("BAD_PATH", "the path has a malformed %-escape or an empty part"));
    return;
  }
  ApiRequest request;
  request.method = req.method;
  request.segments.assign(segments->begin() + 1, segments->end());
  request.query = question == std::string::npos ? "" : req.target.substr(question + 1);
  request.contentType = req.get_header_value("Content-Type");
  request.body = std::move(body);
  const ApiAnswer reply = api.answer(std::move(request));
  answer(res, reply.status, reply.body);
}

void WebServer::Parts::post(const Request& req, Response& res,
                            const httplib::ContentReader& reader) {
  // The length was checked against the route's limit before anything was read.
  const auto length = static_cast<std::size_t>(std::stoull(req.get_header_value("Content-Length")));
  const bool image = length > 0 && isUploadPath(req.target.substr(0, req.target.find('?')));
  // One image in memory at a time, and none while an update runs: a refusal that would come
  // after the whole image was received comes before.
  if (image && job.running()) {
    answerAndClose(req, res, 409,
                   errorJson("E_UPDATE_BUSY", "the firmware update of " + host::quoted(job.item()) +
                                                  " runs; wait for its end"));
    return;
  }
  if (image && receiving.exchange(true)) {
    answerAndClose(req, res, 409,
                   errorJson("UPLOAD_BUSY",
                             "another firmware image is being received; try "
                             "again once its update has started"));
    return;
  }
  struct Received {
    std::atomic<bool>* flag;
    ~Received() {
      if (flag != nullptr) {
        *flag = false;
      }
    }
  } received{image ? &receiving : nullptr};
  std::string body;
  body.reserve(length);
  reader([&](const char* data, size_t size) {
    body.append(data, size);
    return true;
  });
  callApi(req, res, std::move(body));
}

void WebServer::Parts::setUp() {
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // The library's default also sets SO_REUSEPORT, which would let a second console bind the
  // same port and take half of the connections.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_payload_max_length(std::max<uint64_t>(settings.policy.maxUpload, kMaxJsonBody));
  // An answer goes out as its head and then its body; without this, the body waits for the
  // client's delayed acknowledgement of the head, some 40 ms.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100);
  // An idle connection holds a worker this long, also while the console stops.
  server.set_keep_alive_timeout(2);
  server.set_read_timeout(10);
  server.set_write_timeout(10);
  server.set_expect_100_continue_handler(
      [this](const Request& req, Response& res) { return refused(req, res) ? res.status : 100; });
  server.set_pre_routing_handler([this](const Request& req, Response& res) {
    return refused(req, res) ? httplib::Server::HandlerResponse::Handled
                             : httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    answer(res, 500, errorJson("INTERNAL", "the console failed to answer this request"));
  });
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const Request& req, Response& res) {
        if (!res.body.empty() || res.content_provider_) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        if (req.path.rfind("/api/", 0) == 0) {
          answer(res, res.status, errorJson("NOT_FOUND", "the console has no " + req.path));
        } else {
          guard(res);
          res.set_content("Not found\n", "text/plain; charset=utf-8");
        }
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.Get("/api/events", [this](const Request&, Response& res) { events(res); });
  server.Get(R"(/api/.*)", [this](const Request& req, Response& res) { callApi(req, res, {}); });
  server.Post(R"(/api/.*)",
              [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
                post(req, res, reader);
              });
  server.Get(R"(/[^/]*)", [this](const Request& req, Response& res) { page(req, res); });
}

WebServer::WebServer(const Context& context, ConsoleSettings settings)
    : parts_(std::make_unique<Parts>(context, std::move(settings))) {
  parts_->setUp();
}

WebServer::~WebServer() = default;

int WebServer::bind() {
  const ListenAddress& address = parts_->settings.address;
  parts_->server.set_address_family(address.ipv6 ? AF_INET6 : AF_INET);
  const int port = address.port == 0 ? parts_->server.bind_to_any_port(address.host)
                   : parts_->server.bind_to_port(address.host, address.port) ? address.port
                                                                             : -1;
  if (port >= 0) {
    parts_->server.widenBacklog();
  }
  return port;
}

void WebServer::serve() {
  parts_->server.listen_after_bind();
}

void WebServer::stop() {
  // In this order: a stream that ends must find the server stopped, or its connection waits
  // for the page's next request.
  parts_->server.stop();
  parts_->hub.close();
}

FirmwareJob& WebServer::firmware() {
  return parts_->job;
}

ConsoleWatcher& WebServer::watcher() {
  return parts_->watcher;
}

}  // namespace zulcan::host
