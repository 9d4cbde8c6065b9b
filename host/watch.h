// The watch command: the item table, refreshed until a stop signal, and every change of any
// column as one line. On a terminal the table is redrawn with the latest changes below it; into
// a file or a pipe the table is printed once and then one time-stamped line per change.
#pragma once

#include <string>
#include <vector>

#include "host/context.h"
#include "host/items.h"

namespace zulcan::host {

// The changes from `before` to `after`, one line each. The plug-in never drops an entry and
// appends new ones, so rows are compared place by place: a rename shows as a new name in the
// same place, a device seen for the first time as a new row at the end.
std::vector<std::string> describeChanges(const std::vector<ItemRow>& before,
                                         const std::vector<ItemRow>& after);

int runWatch(const Context& context);

}  // namespace zulcan::host
