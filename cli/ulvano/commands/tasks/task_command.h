// tasks result ID: fetching the result of a call that became a task.
#pragma once

#include <ostream>

#include "ulvano/commands/arguments.h"
#include "ulvano/service/client.h"

namespace ulvano::data {

void taskCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                 std::ostream& out, std::ostream& err);

}  // namespace ulvano::data
