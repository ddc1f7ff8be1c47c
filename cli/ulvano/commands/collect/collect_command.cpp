// collect PLATFORM ACTION: the call of its command line written as the one line of a batch, and
// that batch run, so that one query followed to its end keeps every promise a batch keeps: the
// budget, the ledger, and never paying twice after an interrupt.
#include <set>

#include "ulvano/base/failures.h"
#include "ulvano/base/json/members.h"
#include "ulvano/base/json/write/writer.h"
#include "ulvano/commands/batch/batch_command.h"
#include "ulvano/commands/batch/input/calls.h"
#include "ulvano/commands/data/parameters.h"
#include "ulvano/commands/handlers.h"

namespace ulvano::collect {

namespace {

// The params object: the members of --json that no --NAME VALUE names, as written, then each
// --NAME VALUE as a string, in the order given; empty when there are none.
std::string paramsOf(const collectOptions& o) {
  std::set<std::string> named;
  for (const auto& [name, value] : o.parameters) named.insert(name);
  std::string params;
  const auto add = [&](std::string_view name, std::string_view value) {
    params += params.empty() ? "{" : ",";
    json::appendJSONString(params, name);
    params += ':';
    params += value;
  };
  if (o.json) {
    json::readMembers(data::readObject(*o.json).body, [&](std::string_view name, std::string_view value) {
      if (!named.contains(std::string(name))) add(name, value);
    });
  }
  for (const auto& [name, value] : o.parameters) {
    std::string text;
    json::appendJSONString(text, value);
    add(name, text);
  }
  if (!params.empty()) params += '}';
  return params;
}

std::string lineOf(const collectOptions& o) {
  std::string line = "{\"endpoint\":";
  json::appendJSONString(line, o.endpoint);
  if (const std::string params = paramsOf(o); !params.empty()) line += ",\"params\":" + params;
  if (o.provider) {
    line += ",\"provider\":";
    json::appendJSONString(line, *o.provider);
  }
  if (o.pages && o.pages->all)
    line += ",\"pages\":\"all\"";
  else if (o.pages && o.pages->n != 1)
    line += ",\"pages\":" + std::to_string(o.pages->n);
  return line + "}\n";
}

}  // namespace

collectOptions collectOptions::of(const commands::arguments& args) {
  collectOptions o;
  std::vector<std::string> endpointWords;
  if (!args.words.empty()) endpointWords.assign(args.words.begin() + 1, args.words.end());
  o.endpoint = commands::capabilityOf(endpointWords);
  for (const auto& f : args.flags)
    if (f.parameter) o.parameters.emplace_back(f.name, f.value);
  return o;
}

void collectOptions::needsOutDir(const collectOptions& o) {
  if (o.outDir.value_or("").empty())
    throw usageError("collect needs --out-dir: the folder where its answers and its ledger go");
}

void collectCommand(const http::cancellation& cancel, const service::client& c, const collectOptions& o,
                    std::ostream& out, std::ostream& err, text::statusLine* progress) {
  batch::batchOptions b;
  b.maxSpend = o.maxSpend;
  b.maxPrice = o.maxPrice;
  b.retries = o.retries;
  b.shard = o.shard;
  b.resendUnknown = o.resendUnknown;
  b.items = o.items;
  b.outDir = o.outDir;
  const batch::descriptor input{batch::inputOf(lineOf(o))};
  batch::runBatch(cancel, c, b, {input.fd, "collect " + o.endpoint, "collect", "collect " + o.endpoint, true}, out, err,
                  progress);
}

}  // namespace ulvano::collect
