// Load on a running web console: CLIENTS threads, each with its own keep-alive connection,
// read the item table and one item's properties in turn for SECONDS, while one firmware
// update runs and the bus file changes every quarter second. Every request must succeed and
// the update must end as updated.
//
// Usage: zulcan-web-load PORT SECONDS CLIENTS BUS_FILE UPDATE_ITEM
// Prints requests, requests per second and latency percentiles; exit status 1 on any failed
// request, an update that did not end as updated, or a bus file it could not write. Loopback
// only; every loop ends at the deadline.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

struct Tally {
  std::vector<double> latencyMs;
  long failures = 0;
  std::string firstFailure;
};

std::string encoded(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Rewrites the bus file through a temporary one, so the simulator never reads half of it.
bool writeFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".load";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
      return false;
    }
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

void client(int port, Clock::time_point deadline, const std::vector<std::string>& paths,
            unsigned seed, Tally& tally) {
  httplib::Client http("127.0.0.1", port);
  http.set_keep_alive(true);
  http.set_tcp_nodelay(true);
  http.set_connection_timeout(10);
  http.set_read_timeout(30);
  std::size_t next = seed % paths.size();
  bool table = true;
  while (Clock::now() < deadline) {
    const std::string& path = table ? "/api/items" : paths[next];
    if (!table) {
      next = (next + 1) % paths.size();
    }
    table = !table;
    const auto start = Clock::now();
    const httplib::Result result = http.Get(path.c_str());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool good = result && result->status == 200 && !result->body.empty() &&
                      (result->body[0] == '[' || result->body[0] == '{');
    if (good) {
      tally.latencyMs.push_back(ms);
    } else {
      if (tally.failures++ == 0) {
        tally.firstFailure =
            path + ": " +
            (result ? "status " + std::to_string(result->status) + " " + result->body.substr(0, 200)
                    : "error " + httplib::to_string(result.error()));
      }
    }
  }
}

double percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) {
    return 0;
  }
  const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s PORT SECONDS CLIENTS BUS_FILE UPDATE_ITEM\n", argv[0]);
    return 2;
  }
  const int port = std::stoi(argv[1]);
  const int seconds = std::stoi(argv[2]);
  const int clients = std::stoi(argv[3]);
  const std::string busFile = argv[4];
  const std::string updateItem = argv[5];

  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(30);
  const httplib::Result items = http.Get("/api/items");
  if (!items || items->status != 200) {
    std::fprintf(stderr, "web-load: the console does not list its items\n");
    return 1;
  }
  std::vector<std::string> paths;
  for (const Json& item : Json::parse(items->body)) {
    paths.push_back("/api/items/" + encoded(item["name"].get<std::string>()));
  }
  const httplib::Result started =
      http.Post(("/api/items/" + encoded(updateItem) + "/firmware?force=1").c_str(),
                std::string(64 << 10, '\x5a'), "application/octet-stream");
  if (!started || started->status != 202) {
    std::fprintf(stderr, "web-load: the firmware update did not start: %s\n",
                 started ? started->body.c_str() : httplib::to_string(started.error()).c_str());
    return 1;
  }

  const auto begin = Clock::now();
  const auto deadline = begin + std::chrono::seconds(seconds);
  std::vector<Tally> tallies(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back(client, port, deadline, std::cref(paths), static_cast<unsigned>(i),
                         std::ref(tallies[static_cast<std::size_t>(i)]));
  }
  // The bus changes under the load: a device comes and goes and changes its ID.
  const std::string bus = readFile(busFile);
  int changes = 0;
  bool busWritten = true;
  for (int turn = 0; Clock::now() < deadline; ++turn) {
    const bool present = turn % 2 == 0;
    busWritten =
        busWritten && writeFile(busFile, bus + "\n[Device99]\nName = Churn\nType = Drive\nID = " +
                                             std::to_string(30 + turn % 7) +
                                             "\nPresent = " + (present ? "True" : "False") + "\n");
    ++changes;
    std::this_thread::sleep_until(
        std::min(deadline, Clock::now() + std::chrono::milliseconds(250)));
  }
  for (std::thread& t : threads) {
    t.join();
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();

  // The update must have ended, as updated; it may take a little beyond the load.
  std::string state;
  for (const auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
    const httplib::Result update = http.Get("/api/firmware");
    if (update && update->status == 200) {
      state = Json::parse(update->body)["state"].get<std::string>();
      if (state != "running") {
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  std::vector<double> all;
  long failures = 0;
  std::string firstFailure;
  for (Tally& tally : tallies) {
    all.insert(all.end(), tally.latencyMs.begin(), tally.latencyMs.end());
    if (tally.failures > 0 && firstFailure.empty()) {
      firstFailure = tally.firstFailure;
    }
    failures += tally.failures;
  }
  std::sort(all.begin(), all.end());
  std::printf("clients %d, %.1f s, bus changes %d\n", clients, elapsed, changes);
  std::printf("requests %zu, failed %ld, %.0f requests/s\n", all.size() + failures, failures,
              static_cast<double>(all.size()) / elapsed);
  std::printf("latency ms: p50 %.2f, p90 %.2f, p99 %.2f, max %.2f\n", percentile(all, 0.50),
              percentile(all, 0.90), percentile(all, 0.99), all.empty() ? 0.0 : all.back());
  std::printf("firmware update: %s\n", state.c_str());
  int status = 0;
  if (failures > 0) {
    std::fprintf(stderr, "web-load: %ld requests failed; the first: %s\n", failures,
                 firstFailure.c_str());
    status = 1;
  }
  if (state != "updated") {
    std::fprintf(stderr, "web-load: the firmware update ended as \"%s\", not updated\n",
                 state.c_str());
    status = 1;
  }
  if (!busWritten) {
    std::fprintf(stderr, "web-load: could not rewrite the bus file %s\n", busFile.c_str());
    status = 1;
  }
  return status;
}
