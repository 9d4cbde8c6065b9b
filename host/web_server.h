// The web console's HTTP server (cpp-httplib): the page, the JSON API (web_api.h) and the
// event stream (web_events.h), answered by a pool of worker threads, every request first
// through the checks of web_access.h.
//
// One plug-in serves every request, as a framework holds it. stop() stops taking connections
// and ends the event streams; serve() returns once the requests that were running are done.
#pragma once

#include <memory>
#include <string>

#include "host/context.h"
#include "host/web_access.h"

namespace zulcan::host {

class FirmwareJob;
class ConsoleWatcher;

struct ConsoleSettings {
  ListenAddress address;
  AccessPolicy policy;
};

class WebServer {
 public:
  WebServer(const Context& context, ConsoleSettings settings);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds the listening socket; returns the port (the free one chosen for port 0), or -1.
  int bind();
  // Answers requests until stop(); then waits for the running ones.
  void serve();
  // From any thread, also before serve() has started.
  void stop();

  FirmwareJob& firmware();
  ConsoleWatcher& watcher();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace zulcan::host
