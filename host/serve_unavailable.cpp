// The serve command of a build without the web console: the HTTP library it is built on was
// not there for the target (host/CMakeLists.txt says so when configuring).
#include "host/messages.h"
#include "host/serve.h"

namespace zulcan::host {

int runServe(const Context&) {
  say("this zulcan-host was built without its web console: cpp-httplib was not found for "
      "the target when it was built");
  return kExitRefused;
}

}  // namespace zulcan::host
