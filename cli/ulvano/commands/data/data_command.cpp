// data and quote: name the endpoint, gather its parameters from options and --json, make one
// call, and hand the answer on. Every check of the command line runs before the request.
#include <optional>
#include <string>

#include "ulvano/base/failures.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/output.h"
#include "ulvano/base/text/wording.h"
#include "ulvano/commands/data/parameters.h"
#include "ulvano/commands/data/summaries.h"
#include "ulvano/commands/delivery/show.h"
#include "ulvano/commands/handlers.h"
#include "ulvano/service/credits.h"

namespace ulvano::data {

namespace {

// Adds the members of the --json object to the parameters that options gave; an option of the
// same name wins. Only plain values can become query parameters.
void mergeMembers(const parameterObject& object, http::queryParameters& params) {
  for (const auto& [name, member] : object.members) {
    if (params.count(name)) continue;
    if (member.type == jsonMember::array || member.type == jsonMember::object || member.type == jsonMember::null)
      throw usageError("--json holds an array, object or null in " + text::quoted(name) +
                       ": give every parameter in --json, or none of them");
    params[name] = {member.text};
  }
}

// The call a data or quote command line asks for; throws usageError before anything is sent.
service::endpointCall callOf(const commands::arguments& args, const std::string& endpoint) {
  service::endpointCall call;
  call.endpoint = endpoint;
  call.query = commands::genericQuery(args, {"provider", "wait"});
  const commands::optionValue maxPrice = args.option("max-price");
  if (maxPrice.present) {
    call.maxPriceUSD = service::usdOfCredits(maxPrice.value);
    if (!call.maxPriceUSD) throw usageError("--max-price is a number of Credits, such as 20");
  }

  http::queryParameters params;
  for (const auto& f : args.flags)
    if (f.parameter) params[f.name].push_back(f.value);

  const commands::optionValue json = args.option("json");
  if (json.present) {
    parameterObject object = readObject(json.value);
    if (params.empty()) {
      // The object travels whole, as the user wrote it, whatever its members hold.
      call.body = std::move(object.body);
      return call;
    }
    mergeMembers(object, params);
  }
  for (auto& [name, values] : params) call.query[name] = std::move(values);
  return call;
}

}  // namespace

void dataCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                 std::ostream& out, std::ostream& err) {
  // The words begin with the command word, data or quote.
  std::vector<std::string> endpointWords;
  if (!args.words.empty()) endpointWords.assign(args.words.begin() + 1, args.words.end());
  std::string endpoint = commands::capabilityOf(endpointWords);
  bool quoteMode = (!args.words.empty() && args.words.front() == "quote") || args.option("dry-run").present;
  std::string outPath = args.option("out").value;
  if (quoteMode && !outPath.empty()) throw usageError("--out does not apply to a quote");

  const service::endpointCall call = callOf(args, endpoint);
  if (!quoteMode) {
    delivery::answerDelivery sink(outPath);
    delivery::sendAndShow(
        sink, [&] { return c.data(cancel, call, &sink); }, endpoint, out, err);
    return;
  }
  const http::answer answer = c.quote(cancel, call);
  text::writeBody(out, answer.body);
  try {
    err << text::oneLine(quoteSummary(answer, endpoint)) << "\n";
  } catch (...) {
    // The quote was written; a summary that cannot be shown does not undo it.
  }
}

}  // namespace ulvano::data
