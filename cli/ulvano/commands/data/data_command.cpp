// data and quote: name the endpoint, gather its parameters from options and --json, send one
// request, and hand the answer on. Every check of the command line runs before the request.
#include "ulvano/commands/data/data_command.h"

#include <map>
#include <optional>
#include <string>

#include "ulvano/base/failures.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/output.h"
#include "ulvano/commands/data/deliver.h"
#include "ulvano/commands/data/parameters.h"
#include "ulvano/commands/data/summaries.h"
#include "ulvano/service/failure_of.h"

namespace ulvano::data {

namespace {

struct request {
  std::string method = "GET";
  std::string path;
  std::optional<std::string> body;
  std::map<std::string, std::string> headers;
};

// Adds the members of the --json object to the parameters that options gave; an option of the
// same name wins. Only plain values can become query parameters.
void mergeMembers(const parameterObject& object, http::queryParameters& params) {
  for (const auto& [name, member] : object.members) {
    if (params.count(name)) continue;
    if (member.type == jsonMember::array || member.type == jsonMember::object || member.type == jsonMember::null)
      throw usageError("--json holds an array, object or null in " + data::quoted(name) +
                       ": give every parameter in --json, or none of them");
    params[name] = {member.text};
  }
}

// The request a data or quote command line asks for; throws usageError before anything is sent.
request buildRequest(const commands::arguments& args, const std::string& endpoint, bool quoteMode) {
  request req;
  http::queryParameters query = genericQuery(args, {"provider", "wait"});
  if (quoteMode) req.headers["X-Router-Cost-Mode"] = "quote";
  auto maxPrice = args.option("max-price");
  if (maxPrice.present) req.headers["X-Router-Max-Price-USD"] = creditsToUSD(maxPrice.value);

  http::queryParameters params;
  for (const auto& f : args.flags)
    if (!commands::names(commands::dataOptions, f.name)) params[f.name].push_back(f.value);

  auto json = args.option("json");
  if (json.present) {
    parameterObject object = readObject(json.value);
    if (params.empty()) {
      // The object travels whole, as the user wrote it, whatever its members hold.
      req.method = "POST";
      req.body = std::move(object.body);
    } else {
      mergeMembers(object, params);
    }
  }
  if (req.method == "GET")
    for (auto& [name, values] : params) query[name] = std::move(values);

  req.path = "/data/v1/" + endpoint;
  if (!query.empty()) req.path += "?" + http::encodeQuery(query);
  return req;
}

}  // namespace

void dataCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                 std::ostream& out, std::ostream& err) {
  // The words begin with the command word, data or quote.
  std::vector<std::string> endpointWords;
  if (!args.words.empty()) endpointWords.assign(args.words.begin() + 1, args.words.end());
  std::string endpoint = commands::capabilityOf(endpointWords);
  bool dryRun = args.option("dry-run").present;
  bool quoteMode = args.words.front() == "quote" || dryRun;
  std::string outPath = args.option("out").value;
  if (quoteMode && !outPath.empty()) throw usageError("--out does not apply to a quote");

  request req = buildRequest(args, endpoint, quoteMode);
  if (!quoteMode) {
    answerDelivery delivery(endpoint, outPath);
    const http::answer answer = sendFor(
        delivery, [&] { return c.send(cancel, req.method, req.path, req.body, req.headers, &delivery, !dryRun); });
    delivery.deliver(answer, out, err);
    return;
  }
  http::answer answer = c.send(cancel, req.method, req.path, req.body, req.headers);
  if (answer.status != 200) throw service::failureOf(answer);
  text::writeBody(out, answer.body);
  try {
    err << text::oneLine(quoteSummary(answer, endpoint)) << "\n";
  } catch (...) {
    // The quote was written; a summary that cannot be shown does not undo it.
  }
}

}  // namespace ulvano::data
