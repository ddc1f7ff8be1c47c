// The free catalog commands, status, schema, providers and search: each checks its words, then
// makes one free call and writes the answer as received, less the white space around it.
#include "ulvano/base/text/output.h"
#include "ulvano/commands/handlers.h"

namespace ulvano::catalog {

namespace {

std::vector<std::string> afterCommand(const commands::arguments& args) {
  return {args.words.begin() + 1, args.words.end()};
}

}  // namespace

void statusCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                   std::ostream& out, std::ostream&) {
  if (args.words.size() > 1) throw usageError("status takes no arguments");
  text::writeBody(out, c.status(cancel).body);
}

void schemaCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                   std::ostream& out, std::ostream&) {
  text::writeBody(out, c.schema(cancel, commands::capabilityOf(afterCommand(args))).body);
}

void providersCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                      std::ostream& out, std::ostream&) {
  const std::string endpoint = args.words.size() == 1 ? std::string() : commands::capabilityOf(afterCommand(args));
  text::writeBody(out, c.providers(cancel, endpoint).body);
}

searchOptions searchOptions::of(const commands::arguments& args) {
  searchOptions o;
  o.words = afterCommand(args);
  return o;
}

// The words are the text looked for, joined by blanks.
void searchCommand(const http::cancellation& cancel, const service::client& c, const searchOptions& o,
                   std::ostream& out, std::ostream&) {
  http::queryParameters query;
  const std::pair<const char*, const std::optional<std::string>*> filters[] = {
      {"platform", &o.platform}, {"category", &o.category}, {"provider", &o.provider},
      {"limit", &o.limit},       {"cursor", &o.cursor},
  };
  for (const auto& [name, value] : filters)
    if (*value) query[name] = {**value};
  if (!o.words.empty()) {
    std::string q;
    for (std::size_t i = 0; i < o.words.size(); ++i) {
      if (i > 0) q += ' ';
      q += o.words[i];
    }
    query["q"] = {q};
  }
  text::writeBody(out, c.search(cancel, query).body);
}

}  // namespace ulvano::catalog
