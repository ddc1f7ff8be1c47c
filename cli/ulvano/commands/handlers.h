// The handlers of the table's rows. Each is defined in its command's folder, which stands above
// the table; they are declared here, beside it, so that the table names them without including
// anything of the folders above it, and no folder includes another to reach a handler.
#pragma once

#include <ostream>

#include "ulvano/commands/arguments.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/service/client.h"

namespace ulvano::commands {

// What a handler is given: the cancellation, the client, the command line as its row read it, and
// standard output and error.
using handlerFunction = void(const http::cancellation& cancel, const service::client& c, const arguments& args,
                             std::ostream& out, std::ostream& err);

}  // namespace ulvano::commands

namespace ulvano::catalog {

// The free catalog commands: each writes the service's answer as received, less the white space
// around it.
commands::handlerFunction statusCommand, schemaCommand, providersCommand, searchCommand;

}  // namespace ulvano::catalog

namespace ulvano::data {

// data and quote: the paid call and its price-only twin.
commands::handlerFunction dataCommand;

}  // namespace ulvano::data

namespace ulvano::tasks {

// tasks result ID: fetching the result of a call that became a task.
commands::handlerFunction taskCommand;

}  // namespace ulvano::tasks

namespace ulvano::batch {

// batch FILE: many paid calls in one run, within a budget, never paid twice. Progress goes to
// err's status line when it has one (a terminal).
commands::handlerFunction batchCommand;

}  // namespace ulvano::batch
