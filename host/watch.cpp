/*
 * Reports how the item list changes over time. runWatch polls collectItems at the refresh interval
 * and keeps the last listing it showed in `shown`. It hands each new listing to describeChanges,
 * which compares rows by position and cells by column, using itemCells and kColumns. On a terminal
 * each refresh redraws the table with up to ten time-stamped changes below it. Otherwise the first
 * good listing is printed as a table, followed by one stamped line per change. A failed listing
 * leaves `shown` untouched, so the next good listing is compared with the last one shown.
 */
#include "host/watch.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "host/messages.h"
#include "host/stop_signals.h"
#include "host/text.h"

namespace zulcan::host {

namespace {

// Column words for the change lines, in the order of itemCells.
constexpr const char* kColumns[] = {"name",     "present", "type",    "ID",
                                    "firmware", "rename",  "selftest"};

// Formats the current local time with a strftime pattern into a 32-byte buffer. Both patterns used
// here ("%H:%M:%S", "%Y-%m-%d %H:%M:%S") fit with room to spare.
std::string now(const char* format) {
  char text[32];
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

std::vector<std::string> describeChanges(const std::vector<ItemRow>& before,
                                         const std::vector<ItemRow>& after) {
  std::vector<std::string> lines;
  // Only rows of `after` are visited, so a row that exists only in `before` yields no line.
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::vector<std::wstring> cells = itemCells(after[i]);
    // Rows past the end of `before` are new. For example, with 2 rows before and 3 after, row
    // index 2 is reported as appeared.
    if (i >= before.size()) {
      lines.push_back(quoted(after[i].name) + " appeared: present " + toLocale(cells[1]) +
                      ", type " + toLocale(cells[2]) + ", ID " + toLocale(cells[3]));
      continue;
    }
    const std::vector<std::wstring> old = itemCells(before[i]);
    // `c` indexes both the cells and kColumns, so itemCells must return its cells in kColumns
    // order.
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c] == old[c]) {
        continue;
      }
      std::string line = quoted(after[i].name) + ": " + kColumns[c] + " ";
      // A name change shows both names quoted. Other columns show their cell texts converted to
      // the locale.
      if (c == 0) {
        line += quoted(before[i].name) + " -> " + quoted(after[i].name);
      } else {
        line += toLocale(old[c]) + " -> " + toLocale(cells[c]);
      }
      if (c == 1) {
        line += after[i].present ? " (back)" : " (vanished)";
      }
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

int runWatch(const Context& context) {
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  const auto refresh = std::chrono::milliseconds(context.options.refreshMs);
  std::vector<ItemRow> shown;
  std::vector<std::string> latest;  // a terminal keeps the latest ten changes on screen
  bool first = true;
  HRESULT lastFailure = S_OK;
  for (;;) {
    std::vector<ItemRow> items;
    const HRESULT hr = collectItems(context.expert, items);
    if (FAILED(hr)) {
      // Only a failure code different from the last one is reported, so a lasting failure gives
      // one message. A good listing resets lastFailure, so the same failure is reported again
      // after a recovery.
      if (hr != lastFailure) {
        failure("cannot list the items", hr);  // once, not at every refresh
      }
      lastFailure = hr;
    } else {
      lastFailure = S_OK;
      const std::vector<std::string> changes =
          first ? std::vector<std::string>() : describeChanges(shown, items);
      if (terminal) {
        for (const std::string& change : changes) {
          latest.push_back(now("%H:%M:%S") + "  " + change);
        }
        // With 12 stored lines, for example, the oldest two are erased and the latest ten stay.
        if (latest.size() > 10) {
          latest.erase(latest.begin(), latest.end() - 10);
        }
        // Cursor-home followed by erase-display makes each refresh redraw the whole screen.
        std::printf("\x1b[H\x1b[2J%s  zulcan-host watch (Ctrl-C ends)\n\n",
                    now("%H:%M:%S").c_str());
        printTable(itemTable(items));
        if (!latest.empty()) {
          std::printf("\n");
        }
        for (const std::string& line : latest) {
          std::printf("%s\n", line.c_str());
        }
      } else {
        const std::string stamp = now("%Y-%m-%d %H:%M:%S");
        if (first) {
          std::printf("%s  items:\n", stamp.c_str());
          printTable(itemTable(items), 2);
        }
        for (const std::string& change : changes) {
          std::printf("%s  %s\n", stamp.c_str(), change.c_str());
        }
      }
      // A failed write to stdout, such as a closed pipe or a full disk, ends the watch.
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return kExitRefused;  // the caller says what went wrong with the output
      }
      // `shown` moves on only after a good listing has been printed.
      shown = std::move(items);
      first = false;
    }
    // A positive result from the stop signals ends the watch with kExitOk; otherwise the loop
    // lists again after `refresh`.
    if (context.stops->waitBeyond(0, refresh) > 0) {
      return kExitOk;
    }
  }
}

}  // namespace zulcan::host
