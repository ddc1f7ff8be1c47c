// batch FILE: many paid calls in one run, within a budget, never paid twice.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "ulvano/commands/arguments.h"
#include "ulvano/service/client.h"

namespace ulvano::batch {

// The options of batch; resend-unknown takes no value.
inline constexpr const char* batchOptions = "jobs max-spend max-price out-dir items retries shard resend-unknown";

// progress, when set, shows a line of progress at a terminal (empty text clears it).
void batchCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                  std::ostream& out, std::ostream& err, const std::function<void(const std::string&)>& progress = {});

}  // namespace ulvano::batch
