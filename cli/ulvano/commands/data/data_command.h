// data and quote: the paid call and its price-only twin.
#pragma once

#include <ostream>

#include "ulvano/commands/arguments.h"
#include "ulvano/service/client.h"

namespace ulvano::data {

void dataCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                 std::ostream& out, std::ostream& err);

}  // namespace ulvano::data
