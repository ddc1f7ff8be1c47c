// The table of commands, the options each accepts, and the dispatcher.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "ulvano/client/client.h"
#include "ulvano/main/arguments.h"

namespace ulvano::cli {

// Command word to the space-separated names of the options it accepts.
extern const std::map<std::string, std::string, std::less<>> commandOptions;
void execute(const client::cancellation& cancel, const client::client& c, const arguments& args,
             std::ostream& out, std::ostream& err);

void searchCommand(const client::cancellation& cancel, const client::client& c,
                   const arguments& args, std::ostream& out);

}  // namespace ulvano::cli
