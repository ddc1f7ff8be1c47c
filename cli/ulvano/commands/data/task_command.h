// tasks result ID: fetching the result of a call that became a task.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "ulvano/commands/arguments.h"
#include "ulvano/service/client.h"

namespace ulvano::data {

struct taskOptions {
  std::string id;
  std::optional<std::string> wait, out;

  // The task's ID; throws usageError for words other than result ID.
  static taskOptions of(const commands::arguments& args);
};

void taskCommand(const http::cancellation& cancel, const service::client& c, const taskOptions& o, std::ostream& out,
                 std::ostream& err);

}  // namespace ulvano::data
