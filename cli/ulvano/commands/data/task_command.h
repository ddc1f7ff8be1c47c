// tasks result ID: fetching the result of a call that became a task.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "ulvano/commands/arguments.h"
#include "ulvano/service/client.h"

namespace ulvano::data {

void taskCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                 std::ostream& out, std::ostream& err);

// The task id as one path segment.
std::string escapeSegment(std::string_view id);

}  // namespace ulvano::data
