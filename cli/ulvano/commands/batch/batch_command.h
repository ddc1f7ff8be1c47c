// batch FILE: many paid calls in one run, within a budget, never paid twice.
#pragma once

#include <ostream>
#include <string>

#include "ulvano/commands/arguments.h"
#include "ulvano/service/client.h"

namespace ulvano::batch {

// Progress goes to err's status line when it has one (a terminal).
void batchCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                  std::ostream& out, std::ostream& err);

}  // namespace ulvano::batch
