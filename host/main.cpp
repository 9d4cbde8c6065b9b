// zulcan-host: loads the CAN bus plug-in with dlopen and drives it through the published
// interfaces only, as the host framework does. See `zulcan-host --help`.
//
// A one-shot command ends the process as soon as its answer is printed, as a user asking one
// question expects. --clean-exit (and watch) shut the plug-in down and release everything
// instead, as a long-lived host would; they, and firmware, take Ctrl-C and SIGTERM in order
// (host/stop_signals.h).
#include <dlfcn.h>
#include <signal.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "com/interfaces.h"
#include "host/cli.h"
#include "host/com_ref.h"
#include "host/commands.h"
#include "host/configuration.h"
#include "host/context.h"
#include "host/install_layout.h"
#include "host/messages.h"
#include "host/stop_signals.h"
#include "host/text.h"

namespace {

using namespace zulcan::host;

using CreateSysApiExpert = int32_t (*)(IvzSysExpert2**);

// Standard output that could not be written (a full disk, a closed pipe) fails the run: a
// script must not take a half-written answer for a whole one.
int checkOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    say(std::string("cannot write to standard output: ") +
        (errno != 0 ? std::strerror(errno) : "write error"));
    return status == kExitOk ? kExitRefused : status;
  }
  return status;
}

[[noreturn]] void finish(int status) {
  status = checkOutput(status);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::setlocale(LC_ALL, "") == nullptr) {
    std::setlocale(LC_ALL, "C");
  }
  useUtf8WhenAscii();  // before the plug-in is loaded: its conversions follow the locale

  Options options;
  if (const std::optional<int> done = parseCommandLine(argc, argv, options)) {
    return checkOutput(*done);
  }
  // A closed pipe is a write error like any other, reported rather than fatal.
  ::signal(SIGPIPE, SIG_IGN);

  const bool clean = options.cleanExit || options.command == "watch" || options.command == "serve";
  std::optional<StopSignals> stops;
  if (clean || options.command == "firmware") {
    stops.emplace();  // before any other thread exists
  }

  // The web console speaks UTF-8, and the plug-in's conversions follow the process locale.
  if (options.command == "serve" && !useUtf8Always()) {
    warn("no UTF-8 locale: names beyond ASCII may not reach the plug-in intact");
  }
  const std::string libraryPath =
      options.library.empty() ? defaultLibraryPath(argv[0]) : options.library;
  void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    say(std::string("cannot load the plug-in: ") + ::dlerror());
    return kExitRefused;
  }
  auto create = reinterpret_cast<CreateSysApiExpert>(::dlsym(library, "createSysApiExpert"));
  if (create == nullptr) {
    say(libraryPath + " exports no createSysApiExpert");
    ::dlclose(library);
    return kExitRefused;
  }
  Ref<IvzSysExpert2> expert;
  const HRESULT created = create(expert.out());
  if (FAILED(created) || !expert) {
    failure("createSysApiExpert failed", created);
    ::dlclose(library);
    return kExitRefused;
  }
  const HRESULT init = expert->GetInitStatus(nullptr);
  if (init != 0 && options.command != "info") {
    warn("the plug-in did not start cleanly (status " + std::to_string(init) + ")");
  }

  Context context{expert.get(), options, libraryPath,
                  checkConfiguration(configurationPathFor(libraryPath))};
  context.stops = stops ? &*stops : nullptr;
  if (options.command != "info") {
    context.devicesSeen = settle(expert.get(), options.settleMs, context.stops);
  }
  const bool stoppedEarly = stops && stops->count() > 0;
  int status = stoppedEarly ? stops->exitStatus() : runCommand(context);
  if (!clean) {
    finish(status);
  }
  status = checkOutput(status);
  // Stopped part-way, the answer may be incomplete. Not so for watch, which stop signals end
  // by design, nor for a firmware update that went on to its end after a first Ctrl-C.
  const bool endsOnStop =
      options.command == "watch" || options.command == "firmware" || options.command == "serve";
  if (stops->count() > 0 && !endsOnStop && status == kExitOk) {
    status = stops->exitStatus();
  }
  expert->Shutdown();
  stops->finished();
  expert.reset();
  stops.reset();
  // The plug-in stays loaded until the process ends, like the CAN device library it pulls in,
  // whose process-wide state is made to outlive every caller.
  return status;
}
