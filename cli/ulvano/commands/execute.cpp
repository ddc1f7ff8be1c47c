// The table of commands, the options each accepts, the dispatcher and the catalog commands.
#include "ulvano/commands/execute.h"

#include "ulvano/commands/batch/batch_command.h"
#include "ulvano/commands/data/data_command.h"
#include "ulvano/commands/data/task_command.h"
#include "ulvano/http/query.h"

namespace ulvano::commands {

const std::map<std::string, std::string, std::less<>> commandOptions = {
    {"search", "platform category provider limit cursor"},
    {"schema", ""},
    {"providers", ""},
    {"quote", "json provider max-price"},
    {"data", "json provider wait dry-run max-price out"},
    {"tasks", "wait out"},
    {"status", ""},
    {"batch", batch::batchOptions},
};

namespace {

// For data and quote every name that is not one of their own options is an endpoint parameter,
// so quote refuses only the options of data that it has no use for.
bool applies(std::string_view command, std::string_view accepted, std::string_view name) {
  if (names(accepted, name)) return true;
  if (command == "data" || command == "quote") return !names(dataOptions, name) && !booleanOptions.contains(name);
  return false;
}

std::vector<std::string> afterCommand(const arguments& args) { return {args.words.begin() + 1, args.words.end()}; }

}  // namespace

void execute(const http::cancellation& cancel, const service::client& c, const arguments& args, std::ostream& out,
             std::ostream& err) {
  if (args.words.empty()) throw usageError("missing command; run ulvano --help");
  const std::string& command = args.words.front();
  const auto entry = commandOptions.find(command);
  if (entry == commandOptions.end()) throw usageError("unknown command " + command + "; run ulvano --help");

  for (const auto& f : args.flags)
    if (!applies(command, entry->second, f.name)) throw usageError("--" + f.name + " does not apply to " + command);

  if (command == "tasks") {
    data::taskCommand(cancel, c, args, out, err);
  } else if (command == "schema") {
    // An endpoint name holds only characters that need no escaping in a path.
    c.catalog(cancel, "/data/v1/_schema/" + capabilityOf(afterCommand(args)), out);
  } else if (command == "search") {
    searchCommand(cancel, c, args, out);
  } else if (command == "batch") {
    batch::batchCommand(cancel, c, args, out, err);
  } else if (command == "status") {
    if (args.words.size() > 1) throw usageError("status takes no arguments");
    c.catalog(cancel, "/_router/status", out);
  } else if (command == "providers") {
    if (args.words.size() == 1) {
      c.catalog(cancel, "/data/v1/_providers", out);
    } else {
      const std::string name = capabilityOf(afterCommand(args));
      c.catalog(cancel, "/data/v1/_providers?" + http::encodeQuery({{"capability", {name}}}), out);
    }
  } else {
    data::dataCommand(cancel, c, args, out, err);
  }
}

void searchCommand(const http::cancellation& cancel, const service::client& c, const arguments& args,
                   std::ostream& out) {
  http::queryParameters query;
  if (args.words.size() > 1) {
    std::string q;
    for (std::size_t i = 1; i < args.words.size(); ++i) {
      if (i > 1) q += ' ';
      q += args.words[i];
    }
    query["q"] = {q};
  }
  for (const char* name : {"platform", "category", "provider", "limit", "cursor"}) {
    const optionValue o = args.option(name);
    if (o.present) query[name] = {o.value};
  }
  std::string path = "/data/v1/_search";
  if (!query.empty()) path += "?" + http::encodeQuery(query);
  c.catalog(cancel, path, out);
}

}  // namespace ulvano::commands
