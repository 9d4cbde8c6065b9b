// Tables for people: columns aligned by the width the text takes on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zulcan::host {

// Rows of cells; cells hold display text (escape values with escaped() first).
using Table = std::vector<std::vector<std::wstring>>;

// One line per row in the locale's encoding, columns two spaces apart, no trailing blanks.
std::vector<std::string> tableLines(const Table& rows);
// Prints tableLines to standard output, each after `indent` spaces.
void printTable(const Table& rows, std::size_t indent = 0);

}  // namespace zulcan::host
