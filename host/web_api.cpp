/*
 * Answers the console's /api/ requests with an HTTP status and a JSON text. ConsoleApi::answer
 * routes on the already split path segments: the item list, the firmware job's state, one item's
 * properties, or an item action passed to itemAction. itemAction validates the query or JSON body,
 * calls the action, pokes the watcher and builds the reply. A WebListener collects the plug-in's
 * warnings and messages during the call and publishes button prompts to the EventHub. Refusals
 * become JSON through refusalJson, with a status chosen by statusFor.
 */
#include "host/web_api.h"

#include <nlohmann/json.hpp>

#include "host/actions.h"
#include "host/items.h"
#include "host/properties.h"
#include "host/text.h"
#include "host/web_access.h"

namespace zulcan::host {

namespace {

using Json = nlohmann::json;

std::string dump(const Json& json) {
  // The replace error handler makes invalid UTF-8 in a string come out as replacement characters
  // instead of throwing while dumping.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ApiAnswer error(int status, const std::string& name, const std::string& message) {
  return {status, errorJson(name, message)};
}

bool libraryResult(HRESULT result) {
  const auto bits = static_cast<uint32_t>(result);
  // Only the upper 16 bits are examined. A result whose upper half is none of the three listed
  // values counts as coming from the library, which statusFor answers with 502 rather than 500.
  const uint32_t facility = bits & 0xFFFF0000u;
  return facility != 0x80040000u && facility != 0x80070000u && facility != 0x80000000u;
}

// Fixed reasons map directly: an unknown item gives 404, and unfit requests or actions give 422.
// Only Why::kResult falls through to map the HRESULT.
int statusFor(const Refusal& refusal) {
  switch (refusal.why) {
    case Why::kUnknownItem:
      return 404;
    case Why::kInterfaceItem:
    case Why::kNotSupported:
    case Why::kImageName:
    case Why::kImage:
    case Why::kNotCarriedOut:
      return 422;
    case Why::kResult:
      break;
  }
  const HRESULT r = refusal.result;
  if (r == E_ITEM_NOT_FOUND || r == E_TARGET_NOT_FOUND) {
    return 404;
  }
  if (r == E_NAME_IN_USE || r == E_UPDATE_BUSY) {
    return 409;
  }
  if (r == E_INVALIDARG) {
    return 422;
  }
  return libraryResult(r) ? 502 : 500;  // the device or the bus failed, or the plug-in did
}

const char* reasonName(Why why) {
  switch (why) {
    case Why::kUnknownItem:
      return "UNKNOWN_ITEM";
    case Why::kInterfaceItem:
      return "CAN_INTERFACE";
    case Why::kNotSupported:
      return "NOT_SUPPORTED";
    case Why::kImageName:
      return "IMAGE_NAME";
    case Why::kImage:
      return "BAD_IMAGE";
    case Why::kNotCarriedOut:
      return "NOT_CARRIED_OUT";
    case Why::kResult:
      break;
  }
  return "FAILED";
}

Json refusalJson(const Refusal& refusal) {
  // "code" stays null unless the refusal carries a result code. The name then comes from
  // resultName, falling back to CAN_LIBRARY or FAILED when resultName knows none.
  Json body = {{"code", nullptr}, {"name", reasonName(refusal.why)}, {"message", refusal.message}};
  if (refusal.why == Why::kResult) {
    body["code"] = refusal.result;
    const std::string name = resultName(refusal.result);
    body["name"] =
        !name.empty() ? name : (libraryResult(refusal.result) ? "CAN_LIBRARY" : "FAILED");
  }
  if (!refusal.pluginText.empty()) {
    body["plugin"] = refusal.pluginText;
  }
  return body;
}

// Tells the console's pages what the plug-in says while a request runs; keeps the warnings and
// messages for the answer.
class WebListener final : public ActionListener {
 public:
  explicit WebListener(EventHub& hub) : hub_(hub) {}

  void warning(const std::string& text) override { warnings.push_back(text); }
  void message(const std::string& text) override { messages.push_back(text); }
  // A button prompt is published at once under EventHub::kPrompt, while the request is still
  // running; waitOver publishes an inactive prompt to clear it.
  void buttonWait(const std::wstring& item, const std::string& prompt, int seconds) override {
    hub_.publish(
        EventHub::kPrompt,
        dump(
            {{"active", true}, {"item", toUtf8(item)}, {"message", prompt}, {"seconds", seconds}}));
  }
  void waitOver() override { hub_.publish(EventHub::kPrompt, dump({{"active", false}})); }

  std::vector<std::string> warnings;
  std::vector<std::string> messages;

 private:
  EventHub& hub_;
};

ApiAnswer refused(const Refusal& refusal, const WebListener& listener) {
  Json body = refusalJson(refusal);
  // Warnings gathered before the refusal are kept in the error body.
  body["warnings"] = listener.warnings;
  return {statusFor(refusal), dump(body)};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // Lines are joined with "\n" between them, none at the end. An empty first line is treated as
    // not yet started, so it adds no separator.
    text += text.empty() ? line : "\n" + line;
  }
  return text;
}

// A name from the request as the plug-in takes it; an answer when it is unfit.
std::optional<ApiAnswer> checkName(const std::string& utf8, const char* what, std::wstring& name) {
  // UTF-8 validity is checked before the length, and the length counts bytes, not characters.
  std::optional<std::wstring> text = fromUtf8(utf8);
  if (!text) {
    return error(400, "INVALID_UTF8",
                 std::string(what) + " is no valid UTF-8 text without NUL characters");
  }
  if (utf8.size() > kNameBytes) {
    return error(400, "NAME_TOO_LONG",
                 std::string(what) + " is " + std::to_string(utf8.size()) +
                     " bytes long; a device keeps at most " + std::to_string(kNameBytes));
  }
  name = std::move(*text);
  return std::nullopt;
}

// The body as a JSON object; an answer when it is none. An empty body is an empty object
// where `emptyIsFine`.
std::optional<ApiAnswer> parseBody(const ApiRequest& request, bool emptyIsFine, Json& body) {
  // An empty body counts as {} only where allowed; elsewhere it still must carry the JSON type.
  if (request.body.empty() && emptyIsFine) {
    body = Json::object();
    return std::nullopt;
  }
  // Parameters after ';' are ignored, so "application/json; charset=utf-8" passes.
  const std::string type = request.contentType.substr(0, request.contentType.find(';'));
  if (type != "application/json") {
    return error(415, "UNSUPPORTED_MEDIA_TYPE",
                 "send the body as application/json, not \"" + request.contentType + "\"");
  }
  if (!fromUtf8(request.body)) {
    return error(400, "INVALID_UTF8", "the body is no valid UTF-8 text");
  }
  // Parsing without exceptions yields a discarded value on malformed input, which is caught below
  // along with non-object JSON.
  body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return error(400, "BAD_JSON", "the body is no JSON object");
  }
  return std::nullopt;
}

std::optional<ApiAnswer> readForce(const Json& body, bool& force) {
  const auto found = body.find("force");
  if (found == body.end()) {
    force = false;
    return std::nullopt;
  }
  if (!found->is_boolean()) {
    return error(400, "BAD_REQUEST", "\"force\" is true or false");
  }
  force = found->get<bool>();
  return std::nullopt;
}

Json doneJson(const std::wstring& item, const ActionResult& result, const WebListener& listener) {
  return {{"item", toUtf8(item)},
          {"message", joined(result.lines)},
          {"messages", listener.messages},
          {"warnings", listener.warnings}};
}

}  // namespace

std::string errorJson(const std::string& name, const std::string& message) {
  return dump({{"code", nullptr}, {"name", name}, {"message", message}});
}

ApiAnswer ConsoleApi::answer(ApiRequest request) {
  // `s` holds the decoded segments after "/api/", so "/api/items/Pump%201/led" arrives as
  // {"items", "Pump 1", "led"}.
  const std::vector<std::string>& s = request.segments;
  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool post = request.method == "POST";
  auto wrongMethod = [&] {
    return error(405, "METHOD_NOT_ALLOWED",
                 request.method + " is not answered here; see the README for the API");
  };
  if (s.size() == 1 && s[0] == "items") {
    if (!get) {
      return wrongMethod();
    }
    std::vector<ItemRow> rows;
    const HRESULT hr = collectItems(context_.expert, rows);
    if (FAILED(hr)) {
      // A temporary WebListener is enough here: collecting the list gathers no warnings to report.
      return refused(failed("cannot list the items", hr), WebListener(hub_));
    }
    return {200, itemsJson(rows, true)};
  }
  if (s.size() == 1 && s[0] == "firmware") {
    return get ? ApiAnswer{200, job_.json()} : wrongMethod();
  }
  if ((s.size() == 2 || s.size() == 3) && s[0] == "items") {
    std::wstring item;
    // The item name is checked before the method, so a bad name is reported even on a wrong
    // method.
    if (std::optional<ApiAnswer> unfit = checkName(s[1], "the item name", item)) {
      return *unfit;
    }
    if (s.size() == 3) {
      return post ? itemAction(request, item, s[2]) : wrongMethod();
    }
    if (!get) {
      return wrongMethod();
    }
    std::vector<PropertyRow> rows;
    if (std::optional<Refusal> refusal = itemProperties(context_.expert, item, rows)) {
      return refused(*refusal, WebListener(hub_));
    }
    return {200, propertiesJson(item, rows, true)};
  }
  return error(404, "NOT_FOUND", "the console has no /api/" + joined(s) + "; see the README");
}

ApiAnswer ConsoleApi::itemAction(ApiRequest& request, const std::wstring& item,
                                 const std::string& action) {
  WebListener listener(hub_);
  Json body;
  bool force = false;
  if (action == "firmware") {
    // An upload takes its options from the query string, because the body is the raw image rather
    // than JSON.
    const std::optional<std::string> file = queryValue(request.query, "file");
    const std::optional<std::string> forced = queryValue(request.query, "force");
    // Only "1" and "true" force; any other value, or none, leaves force false.
    force = forced && (*forced == "1" || *forced == "true");
    if (file && (!fromUtf8(*file) || file->size() > 255)) {
      return error(400, "INVALID_UTF8",
                   "the image's file name is no valid UTF-8 text of at "
                   "most 255 bytes");
    }
    std::string line;
    const std::optional<Refusal> refusal =
        job_.start(item, std::move(request.body), file ? &*file : nullptr, force, listener, line);
    if (refusal) {
      return refused(*refusal, listener);
    }
    watcher_.poke();
    Json done = Json::parse(job_.json());
    done["warnings"] = listener.warnings;
    done["message"] = line;
    // 202 means the job was started. Its progress is read later through GET /api/firmware.
    return {202, dump(done)};
  }
  const bool known =
      action == "rename" || action == "id" || action == "led" || action == "selftest";
  if (!known) {
    return error(404, "NOT_FOUND",
                 "items have no action \"" + action +
                     "\"; they take rename, id, led, selftest and firmware");
  }
  // Only selftest accepts an empty body.
  if (std::optional<ApiAnswer> unfit = parseBody(request, action == "selftest", body)) {
    return *unfit;
  }
  if (std::optional<ApiAnswer> unfit = readForce(body, force)) {
    return *unfit;
  }
  if (action == "rename") {
    const auto name = body.find("name");
    if (name == body.end() || !name->is_string()) {
      return error(400, "BAD_REQUEST", "\"name\" is the new name, a string");
    }
    std::wstring newName;
    if (std::optional<ApiAnswer> unfit =
            checkName(name->get<std::string>(), "the new name", newName)) {
      return *unfit;
    }
    const RenameResult result = renameDevice(context_.expert, item, newName, force, listener);
    // The watcher is poked before the refusal check, so it runs whether or not the rename
    // succeeded.
    watcher_.poke();
    if (result.refusal) {
      return refused(*result.refusal, listener);
    }
    Json done = doneJson(item, result, listener);
    done["name"] = toUtf8(result.stored);
    return {200, dump(done)};
  }
  if (action == "id") {
    const auto id = body.find("id");
    if (id == body.end() || !id->is_number_integer()) {
      return error(400, "BAD_REQUEST",
                   "device ID " + (id == body.end() ? std::string("(none)") : dump(*id)) +
                       " is no decimal number");
    }
    // nlohmann keeps non-negative integers as unsigned and negative ones as signed, so each kind
    // is range-checked its own way. After this check get<uint32_t> cannot truncate.
    const bool inRange = id->is_number_unsigned()
                             ? id->get<uint64_t>() <= 63
                             : id->get<int64_t>() >= 0 && id->get<int64_t>() <= 63;
    if (!inRange) {
      return error(400, "BAD_REQUEST", "device ID " + dump(*id) + " is out of range 0-63");
    }
    const DeviceIdResult result = setDeviceId(context_, item, id->get<uint32_t>(), listener);
    watcher_.poke();
    if (result.refusal) {
      return refused(*result.refusal, listener);
    }
    Json done = doneJson(item, result, listener);
    done["id"] = id->get<uint32_t>();
    done["broadcast"] = result.broadcast;
    done["takenBy"] = result.takenBy ? Json(toUtf8(*result.takenBy)) : Json(nullptr);
    done["was"] = result.was ? Json(*result.was) : Json(nullptr);
    return {200, dump(done)};
  }
  if (action == "led") {
    const auto on = body.find("on");
    if (on == body.end() || !on->is_boolean()) {
      return error(400, "BAD_REQUEST", "\"on\" switches the LED: true or false");
    }
    const ActionResult result = switchLed(context_.expert, item, on->get<bool>(), listener);
    watcher_.poke();
    if (result.refusal) {
      return refused(*result.refusal, listener);
    }
    Json done = doneJson(item, result, listener);
    done["on"] = on->get<bool>();
    return {200, dump(done)};
  }
  // Any known action not handled above is selftest, so no further name check is needed.
  const SelfTestResult result = selfTest(context_.expert, item, force, listener);
  // A test that did not run always carries a refusal, which is answered as an error.
  if (!result.ran) {
    return refused(*result.refusal, listener);
  }
  // A test that ran and failed is an answer, not an error: the report says what failed.
  Json done = doneJson(item, result, listener);
  done["passed"] = !result.refusal;
  done["report"] = Json::array();
  for (const std::wstring& line : result.report) {
    done["report"].push_back(toUtf8(line));
  }
  // When the test ran and failed, its refusal goes into "result" and its message replaces the
  // joined lines in "message".
  done["result"] = result.refusal ? refusalJson(*result.refusal) : Json(nullptr);
  if (result.refusal) {
    done["message"] = result.refusal->message;
  }
  return {200, dump(done)};
}

}  // namespace zulcan::host
