// The free catalog commands: status, schema, providers and search. Each writes the service's
// answer as received, less the white space around it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
// search's filters, each sent as the query parameter of its name.
struct searchOptions {
  std::vector<std::string> words;  // the text looked for
  std::optional<std::string> platform, category, provider, limit, cursor;

  static searchOptions of(const arguments& args);
};

void searchCommand(const http::cancellation& cancel, const service::client& c, const searchOptions& o,
                   std::ostream& out, std::ostream& err);

}  // namespace ulvano::commands
