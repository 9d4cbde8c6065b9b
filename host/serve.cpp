/*
 * Runs the web console until a stop signal comes or serving ends by itself. It reads the listen
 * address and builds the access policy: a token comes from the token file, or a fresh token is
 * shown once when the address is not loopback. It then binds and runs the server's blocking
 * serve() on a worker thread while the main thread watches the stop signals. After the first
 * signal the main thread keeps calling stop() until serve() returns. A second signal exits at once
 * through quitNow, and a firmware update still running in the device is announced and waited for
 * before returning.
 */
#include "host/serve.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/messages.h"
#include "host/stop_signals.h"
#include "host/web_events.h"
#include "host/web_firmware.h"
#include "host/web_server.h"

namespace zulcan::host {

namespace {

// Polling step for the loops that wait for a second signal, for serve() to return and for the end
// of a firmware update.
constexpr std::chrono::milliseconds kLook{100};

// _Exit runs no destructors or atexit handlers, so the message is flushed by hand first; the
// status is kExitSignalBase plus the latest signal's number, as exitStatus() computes it.
[[noreturn]] void quitNow(const Context& context, const std::string& why) {
  say(why);
  std::fflush(stdout);
  std::_Exit(context.stops->exitStatus());
}

}  // namespace

int runServe(const Context& context) {
  const Options& options = context.options;
  std::string error;
  const std::optional<ListenAddress> address = parseListenAddress(options.listen, error);
  if (!address) {
    say(error);
    return kExitUsage;
  }
  AccessPolicy policy;
  policy.loopbackHostsOnly = address->loopback;
  policy.maxUpload = options.maxUpload;
  bool showToken = false;
  // A token file takes precedence; without one, only a non-loopback address gets a generated
  // token, so a loopback console runs with an empty token.
  if (!options.tokenFile.empty()) {
    std::optional<std::string> token = readTokenFile(options.tokenFile, error);
    if (!token) {
      say(error);
      return kExitRefused;
    }
    policy.token = std::move(*token);
  } else if (!address->loopback) {
    policy.token = newToken();
    // An empty result is how a failed newToken shows here; the message takes its cause from errno.
    if (policy.token.empty()) {
      say(std::string("cannot make an access token: ") + std::strerror(errno));
      return kExitRefused;
    }
    showToken = true;
  }
  // Stop signals are taken here in order: the first stops, a second quits.
  context.stops->armDeadline(false);

  WebServer server(context, {*address, policy});
  // Cleared so that a bind failure which leaves errno alone is reported as an unavailable address,
  // not with a stale errno from earlier calls.
  errno = 0;
  const int port = server.bind();
  if (port < 0) {
    say("cannot listen on " + options.listen + ": " +
        (errno != 0 ? std::strerror(errno) : "the address is not available"));
    return kExitRefused;
  }
  const std::string url = "http://" + urlAuthority(*address, port) + "/";
  std::printf("Web console at %s\n", url.c_str());
  if (showToken) {
    std::printf("Access token %s (shown only now): open %s?token=%s\n", policy.token.c_str(),
                url.c_str(), policy.token.c_str());
  }
  if (!address->loopback) {
    warn("listening on " + options.listen +
         ": requests travel unencrypted; where the network is not trusted, listen on "
         "127.0.0.1 and reach the console through an SSH tunnel");
  }
  std::printf("Ctrl-C stops it.\n");
  std::fflush(stdout);

  std::atomic<bool> served{false};
  // served is atomic because the worker sets it while the main thread reads it in the loops below.
  std::thread serving([&] {
    server.serve();
    served = true;
  });
  // Each round waits up to 200 ms or until the first signal is counted; the loop ends either way
  // once serve() returns on its own.
  while (!served && context.stops->waitBeyond(0, std::chrono::milliseconds(200)) == 0) {
  }
  // True only when a signal ended the wait, which makes the exit status 0; a server that ended by
  // itself gives kExitRefused.
  const bool stopped = !served;
  if (stopped) {
    say("stopping: no new requests; the running ones may finish");
  } else {
    say("the web console stopped taking requests");
  }
  // A running update is told at once; a second signal quits whatever still runs.
  FirmwareJob& job = server.firmware();
  std::string updating;
  // Does nothing while at most one signal has been taken; a non-empty `updating` picks the warning
  // about a half-updated device.
  auto quitOnSecond = [&] {
    if (context.stops->count() <= 1) {
      return;
    }
    quitNow(context, updating.empty() ? "quitting before the running requests are done"
                                      : "quitting while the firmware update goes on in the "
                                        "device: " +
                                            updating + " may be left half-updated");
  };
  // `updating` is set only the first time a running job is seen, so the announcement appears at
  // most once even though this is called twice.
  auto tellUpdate = [&] {
    if (updating.empty() && job.running()) {
      updating = host::quoted(job.item());
      say("the firmware update of " + updating +
          " goes on in the device; waiting for it to end. Press Ctrl-C again to quit all the "
          "same (" +
          updating + " may be left half-updated).");
    }
  };
  tellUpdate();
  // stop() before the server has begun to listen is lost, so it is repeated until it ends.
  while (!served) {
    server.stop();
    // Returns after kLook, or at once when a second signal is counted, so quitOnSecond reacts
    // without waiting for the server.
    context.stops->waitBeyond(1, kLook);
    quitOnSecond();
  }
  serving.join();
  tellUpdate();  // one a request started while the others finished
  if (!updating.empty()) {
    // Loops until waitForUpdate reports the end, checking for a second signal after each kLook
    // wait; the job's final message is printed only when the update ends this way.
    while (!server.watcher().waitForUpdate(kLook)) {
      quitOnSecond();
    }
    std::printf("%s\n", job.message().c_str());
  }
  return stopped ? kExitOk : kExitRefused;
}

}  // namespace zulcan::host
