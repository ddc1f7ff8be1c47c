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
service::endpointCall callOf(const dataOptions& o) {
  service::endpointCall call;
  call.endpoint = o.endpoint;
  if (o.provider) call.query["provider"] = {*o.provider};
  if (o.wait) call.query["wait"] = {*o.wait};
  if (o.maxPrice) call.maxPriceUSD = o.maxPrice->usd();

  http::queryParameters params = o.parameters;
  if (o.json) {
    parameterObject object = readObject(*o.json);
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

dataOptions dataOptions::of(const commands::arguments& args) {
  dataOptions o;
  // The words begin with the command word, data or quote.
  std::vector<std::string> endpointWords;
  if (!args.words.empty()) endpointWords.assign(args.words.begin() + 1, args.words.end());
  o.endpoint = commands::capabilityOf(endpointWords);
  o.quote = !args.words.empty() && args.words.front() == "quote";
  for (const auto& f : args.flags)
    if (f.parameter) o.parameters[f.name].push_back(f.value);
  return o;
}

void dataOptions::outIsPaid(const dataOptions& o) {
  if ((o.quote || o.dryRun) && !o.out.value_or("").empty()) throw usageError("--out does not apply to a quote");
}

void dataCommand(const http::cancellation& cancel, const service::client& c, const dataOptions& o, std::ostream& out,
                 std::ostream& err) {
  const std::string& endpoint = o.endpoint;
  const bool quoteMode = o.quote || o.dryRun;
  const service::endpointCall call = callOf(o);
  if (!quoteMode) {
    delivery::answerDelivery sink(o.out.value_or(""));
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
