/*
 * Computes each column's width as the widest cell's terminal width over all rows, then pads every
 * cell but a row's last to that width plus two spaces, converting the text to the locale's
 * encoding; printTable prints those lines after an indent.
 */
#include "host/table.h"

#include <algorithm>
#include <cstdio>

#include "host/text.h"

namespace zulcan::host {

std::vector<std::string> tableLines(const Table& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may have different lengths; widths grows to the longest row, and a short row only pads
    // the cells it has.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
  }
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += toLocale(row[i]);
      if (i + 1 < row.size()) {
        // For example, a column 5 wide and a cell "Pump" 4 wide gives 3 spaces. The last cell gets
        // no padding, so lines have no trailing blanks.
        line.append(widths[i] - displayWidth(row[i]) + 2, ' ');
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void printTable(const Table& rows, std::size_t indent) {
  const std::string margin(indent, ' ');
  for (const std::string& line : tableLines(rows)) {
    std::printf("%s%s\n", margin.c_str(), line.c_str());
  }
}

}  // namespace zulcan::host
