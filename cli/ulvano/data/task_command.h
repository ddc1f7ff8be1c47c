// tasks result ID: fetching the result of a call that became a task.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "ulvano/client/client.h"
#include "ulvano/main/arguments.h"

namespace ulvano::data {

void taskCommand(const client::cancellation& cancel, const client::client& c,
                 const cli::arguments& args, std::ostream& out, std::ostream& err);

// The task id as one path segment.
std::string escapeSegment(std::string_view id);

}  // namespace ulvano::data
