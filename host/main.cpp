// zulcan-host: loads the CAN bus plug-in with dlopen and drives it through the published
// interfaces only, as the host framework does. See `zulcan-host --help`.
//
// A one-shot command ends the process as soon as its answer is printed: a clean shutdown waits
// for the plug-in's refresh thread to finish its current sleep (up to one poll interval), which
// a user asking one question should not have to sit through. --clean-exit (and watch, on
// Ctrl-C) shut down and release everything instead, as a long-lived host would.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/interfaces.h"
#include "host/com_ref.h"
#include "host/commands.h"
#include "host/text.h"

namespace {

using zulcan::host::kExitOk;
using zulcan::host::kExitRefused;
using zulcan::host::Ref;

using CreateSysApiExpert = int32_t (*)(IvzSysExpert2**);

std::string defaultLibrary(const char* argv0) {
  std::string program;
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    program.assign(buffer, static_cast<std::size_t>(n));
  } else {
    program = argv0;
  }
  const std::size_t slash = program.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : program.substr(0, slash);
  const std::string path = dir + "/" ZUL_BINDIR_TO_LIBDIR "/libzulcansae.so.1";
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return path;  // dlopen will say what is wrong with it
  }
  std::string result = resolved;
  std::free(resolved);
  return result;
}

[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  zulcan::host::Options options;
  int status = zulcan::host::parseCommandLine(argc, argv, options);
  if (status != kExitOk) {
    return status;
  }
  if (options.help) {
    zulcan::host::printHelp(options.command);
    return kExitOk;
  }
  if (options.version) {
    std::printf("zulcan-host %s\n", ZUL_VERSION);
    return kExitOk;
  }
  status = zulcan::host::checkArguments(options);
  if (status != kExitOk) {
    return status;
  }

  if (options.command == "watch") {
    // Blocked before the plug-in starts its threads, so every thread inherits the mask and
    // Ctrl-C waits for the watch loop to pick it up and shut down cleanly.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  }

  const std::string libraryPath =
      options.library.empty() ? defaultLibrary(argv[0]) : options.library;
  void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "zulcan-host: cannot load the plug-in: %s\n", ::dlerror());
    return kExitRefused;
  }
  auto create = reinterpret_cast<CreateSysApiExpert>(::dlsym(library, "createSysApiExpert"));
  if (create == nullptr) {
    std::fprintf(stderr, "zulcan-host: %s exports no createSysApiExpert\n", libraryPath.c_str());
    ::dlclose(library);
    return kExitRefused;
  }
  Ref<IvzSysExpert2> expert;
  const HRESULT created = create(expert.out());
  if (FAILED(created) || !expert) {
    std::fprintf(stderr, "zulcan-host: createSysApiExpert failed: %s\n",
                 zulcan::host::describeResult(created).c_str());
    ::dlclose(library);
    return kExitRefused;
  }
  const HRESULT init = expert->GetInitStatus(nullptr);
  if (init != 0 && options.command != "info") {
    std::fprintf(stderr, "zulcan-host: warning: the plug-in did not start cleanly (status %d)\n",
                 static_cast<int>(init));
  }
  if (options.command != "info") {
    zulcan::host::settle(expert.get(), options.settleMs);
  }

  status = zulcan::host::runCommand(expert.get(), options, libraryPath);
  const bool clean = options.cleanExit || options.command == "watch";
  if (!clean) {
    finish(status);
  }
  std::fflush(stdout);
  expert->Shutdown();
  expert.reset();
  // The plug-in stays loaded until the process ends, like the CAN device library it pulls in,
  // whose process-wide state is made to outlive every caller.
  return status;
}
