// The free catalog commands: status, schema, providers and search. Each writes the service's
// answer as received, less the white space around it.
#pragma once

#include <ostream>

#include "ulvano/commands/arguments.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/service/client.h"

namespace ulvano::commands {

void statusCommand(const http::cancellation& cancel, const service::client& c, const arguments& args, std::ostream& out,
                   std::ostream& err);
void schemaCommand(const http::cancellation& cancel, const service::client& c, const arguments& args, std::ostream& out,
                   std::ostream& err);
void providersCommand(const http::cancellation& cancel, const service::client& c, const arguments& args,
                      std::ostream& out, std::ostream& err);
void searchCommand(const http::cancellation& cancel, const service::client& c, const arguments& args, std::ostream& out,
                   std::ostream& err);

}  // namespace ulvano::commands
