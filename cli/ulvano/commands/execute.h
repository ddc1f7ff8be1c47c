// The table of commands, the options each accepts, and the dispatcher.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "ulvano/commands/arguments.h"
#include "ulvano/service/client.h"

namespace ulvano::commands {

// Command word to the space-separated names of the options it accepts.
extern const std::map<std::string, std::string, std::less<>> commandOptions;
void execute(const http::cancellation& cancel, const service::client& c, const arguments& args, std::ostream& out,
             std::ostream& err);

void searchCommand(const http::cancellation& cancel, const service::client& c, const arguments& args,
                   std::ostream& out);

}  // namespace ulvano::commands
