// data and quote: the paid call and its price-only twin.
#pragma once

#include <ostream>

#include "ulvano/client/client.h"
#include "ulvano/main/arguments.h"

namespace ulvano::data {

void dataCommand(const client::cancellation& cancel, const client::client& c,
                 const cli::arguments& args, std::ostream& out, std::ostream& err);

}  // namespace ulvano::data
