// The web console's JSON API: one answer per request, with the command line's words.
//
//   GET  /api/items                    the item table, as `items --json` prints it, with "led"
//   GET  /api/items/NAME               the item's properties, as `props --json`, with "text"
//   POST /api/items/NAME/rename        {"name": "...", "force": false}
//   POST /api/items/NAME/id            {"id": 12}
//   POST /api/items/NAME/led           {"on": true}
//   POST /api/items/NAME/selftest      {"force": false} or no body
//   POST /api/items/NAME/firmware      the image as the body (none: without an image);
//                                      ?file=NAME checks the type's file pattern, ?force=1
//   GET  /api/firmware                 the console's firmware update: state, progress, text
//
// Errors answer with an HTTP status and {"code", "name", "message"}: code is the plug-in's or
// the CAN device library's result (null where the host refused), name its name
// ("E_NAME_IN_USE", "ETIMEDOUT") or the host's ("UNKNOWN_ITEM"), message the sentence the
// command line prints. Names and bodies are checked (valid UTF-8, length, JSON) before
// anything reaches the plug-in. GET /api/events is served by the server itself (web_server.h).
#pragma once

#include <string>
#include <vector>

#include "host/context.h"
#include "host/outcome.h"
#include "host/web_events.h"
#include "host/web_firmware.h"

namespace zulcan::host {

struct ApiRequest {
  std::string method;
  std::vector<std::string> segments;  // decoded path segments after "api"
  std::string query;                  // undecoded, without "?"
  std::string contentType;
  std::string body;
};

struct ApiAnswer {
  int status = 200;
  std::string body;  // JSON
};

// {"code": null, "name": ..., "message": ...}
std::string errorJson(const std::string& name, const std::string& message);

class ConsoleApi {
 public:
  ConsoleApi(const Context& context, FirmwareJob& job, EventHub& hub, ConsoleWatcher& watcher)
      : context_(context), job_(job), hub_(hub), watcher_(watcher) {}

  // Safe to call from any number of threads at once.
  ApiAnswer answer(ApiRequest request);

 private:
  ApiAnswer itemAction(ApiRequest& request, const std::wstring& item, const std::string& action);

  const Context& context_;
  FirmwareJob& job_;
  EventHub& hub_;
  ConsoleWatcher& watcher_;
};

}  // namespace zulcan::host
