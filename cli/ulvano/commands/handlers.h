// The handlers of the table's rows and the options struct each fills. Each handler is defined in
// its command's folder, which stands above the table; handlers and structs are declared here,
// beside it, so that the table names them, and says which field each option fills, without
// including anything of the folders above it, and no folder includes another to reach a handler.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ulvano/base/text/status_line.h"
#include "ulvano/commands/arguments.h"
#include "ulvano/commands/options.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/http/query.h"
#include "ulvano/service/client.h"
#include "ulvano/service/credits.h"

namespace ulvano::commands {

// What a handler of a command without options is given: the cancellation, the client, the
// command line as its row read it, and standard output and error.
using handlerFunction = void(const http::cancellation& cancel, const service::client& c, const arguments& args,
                             std::ostream& out, std::ostream& err);

}  // namespace ulvano::commands

namespace ulvano::catalog {

// The free catalog commands: each writes the service's answer as received, less the white space
// around it.
commands::handlerFunction statusCommand, schemaCommand, providersCommand;

// search's filters, each sent as the query parameter of its name.
struct searchOptions {
  std::vector<std::string> words;  // the text looked for
  std::optional<std::string> platform, category, provider, limit, cursor;

  static searchOptions of(const commands::arguments& args);
};

void searchCommand(const http::cancellation& cancel, const service::client& c, const searchOptions& o,
                   std::ostream& out, std::ostream& err);

}  // namespace ulvano::catalog

namespace ulvano::data {

// data and quote: the paid call and its price-only twin.
struct dataOptions {
  std::string endpoint;              // PLATFORM/ACTION
  bool quote = false;                // the command word was quote
  http::queryParameters parameters;  // the endpoint's, from --NAME VALUE, in the order given
  std::optional<std::string> json, provider, wait, out;
  std::optional<service::credits> maxPrice;
  bool dryRun = false;

  // The endpoint and the parameters of the line; throws usageError for a wrong endpoint name.
  static dataOptions of(const commands::arguments& args);
  // A quote writes no file: throws usageError for a non-empty --out.
  static void outIsPaid(const dataOptions& o);
};

void dataCommand(const http::cancellation& cancel, const service::client& c, const dataOptions& o, std::ostream& out,
                 std::ostream& err);

}  // namespace ulvano::data

namespace ulvano::tasks {

// tasks result ID: fetching the result of a call that became a task.
struct taskOptions {
  std::string id;
  std::optional<std::string> wait, out;

  // The task's ID; throws usageError for words other than result ID.
  static taskOptions of(const commands::arguments& args);
};

void taskCommand(const http::cancellation& cancel, const service::client& c, const taskOptions& o, std::ostream& out,
                 std::ostream& err);

}  // namespace ulvano::tasks

namespace ulvano::batch {

// batch FILE: many paid calls in one run, within a budget, never paid twice.
struct batchOptions {
  std::string file;  // - for standard input
  std::optional<long> jobs, retries;
  std::optional<service::credits> maxSpend, maxPrice;
  std::optional<commands::kOfN> shard;
  bool resendUnknown = false, retryFailed = false, quiet = false;
  bool report = false;  // send nothing: say what the out-dir's ledgers hold
  std::optional<std::string> items, outDir;

  // The input's name; throws usageError for any other number of words.
  static batchOptions of(const commands::arguments& args);
  // Standard input has no name to make the out-dir's from: throws usageError without --out-dir.
  static void outDirForInput(const batchOptions& o);
  // --report sends nothing: throws usageError for an option of sending beside it.
  static void reportSendsNothing(const batchOptions& o);
};

// Progress goes to the progress line when there is one (a terminal), else a line every few seconds.
void batchCommand(const http::cancellation& cancel, const service::client& c, const batchOptions& o, std::ostream& out,
                  std::ostream& err, text::statusLine* progress);

}  // namespace ulvano::batch

namespace ulvano::collect {

// collect PLATFORM ACTION: one query followed page after page, run as a batch of that one call.
struct collectOptions {
  std::string endpoint;  // PLATFORM/ACTION
  // The endpoint's, from --NAME VALUE, in the order given.
  std::vector<std::pair<std::string, std::string>> parameters;
  std::optional<std::string> json, provider, items, outDir;
  std::optional<service::credits> maxPrice, maxSpend;
  std::optional<commands::pageCount> pages;
  std::optional<long> retries;
  std::optional<commands::kOfN> shard;
  bool resendUnknown = false;

  // The endpoint and the parameters of the line; throws usageError for a wrong endpoint name.
  static collectOptions of(const commands::arguments& args);
  // There is no input to name the out-dir after: throws usageError without --out-dir.
  static void needsOutDir(const collectOptions& o);
};

void collectCommand(const http::cancellation& cancel, const service::client& c, const collectOptions& o,
                    std::ostream& out, std::ostream& err, text::statusLine* progress);

}  // namespace ulvano::collect
