// The top of the program: help and version, parsing, the client from the caller's surroundings,
// then execute. The help text's usage lines are the command table's. Help, version and every command-line failure are
// answered before a client exists, so they never touch the network library.
#include "ulvano/main/run.h"

#include <cstdlib>
#include <optional>

#include "ulvano/base/text/output.h"
#include "ulvano/commands/arguments.h"
#include "ulvano/commands/table.h"
#include "ulvano/http/trace.h"
#include "ulvano/main/complete.h"
#include "ulvano/main/screen.h"
#include "ulvano/service/client.h"

namespace ulvano::cli {

namespace {

const char* const helpTitle = "ulvano — Ulvano Data: read public data by platform and action (docs/ulvano-data.md)\n";

const char* const helpNotes =
    R"help(  (search, schema, providers, quote and status are free. data is paid. tasks result is free to ask,
   and charges the call it belongs to once, when its run has ended.
   --NAME VALUE is a parameter of the endpoint, as "ulvano schema" lists them; they go in the query
   string. --json is the whole parameter object, sent as the JSON body; given with --NAME VALUE, those
   win. A parameter named like one of the options above goes in --json.
   quote is data --dry-run: what the call would sell for; nothing runs. --max-price refuses a call
   estimated above that many Credits (1,000 Credits = $1); nothing runs, nothing is charged.
   --wait is how long the server waits for a slow run before it answers with a task instead.
   An answer over 64 KB, or any answer with --out, goes to a file (mode 0600); stdout then has
   {meta, page, file, bytes, items, preview}.)

ULVANO_API_KEY is the Ulvano key (ulv_live_… or ulv_test_…); it is never printed.
ULVANO_URL defaults to https://api.ulvano.com/router.
JSON is written to stdout; the summary of a call and failures to stderr.
Exit codes: 0 ok, 1 other failure, 2 usage, 3 no or invalid key, 4 no such endpoint, 5 request refused
(a parameter, the provider), 12 spend limit reached, 13 not enough Credits, 14 over --max-price,
20 provider failed and nothing was charged, 21 provider failed and it was charged, 22 not finished
(the task is on stdout), 23 too many requests, 30 the thing asked for does not exist.
)help";

// The usage lines of the command table, indented by two; a command's later lines stand under the
// first "[" of its first.
std::string usageText() {
  std::string text;
  for (const commands::command& row : commands::commandTable()) {
    const std::size_t under = row.usage.front().find('[');
    for (std::size_t i = 0; i < row.usage.size(); ++i) {
      text += std::string(i == 0 || under == std::string_view::npos ? 2 : 2 + under, ' ');
      text += row.usage[i];
      text += '\n';
    }
  }
  return text;
}

}  // namespace

const std::string& helpText() {
  static const std::string text = helpTitle + usageText() + helpNotes;
  return text;
}

const char* const version = "0.9.1";
const char* const defaultBaseURL = "https://api.ulvano.com/router";

namespace {

void writeText(std::ostream& out, const std::string& text) {
  out << text;
  out.flush();
  text::checkWritten(out);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

surroundings processSurroundings() {
  surroundings from;
  from.baseURL = environment("ULVANO_URL");
  from.apiKey = environment("ULVANO_API_KEY");
  from.http = http::newCurlTransport();
  from.debug = http::traceWanted(std::getenv("ULVANO_DEBUG"));
  from.term = environment("TERM");
  return from;
}

void run(const http::cancellation& cancel, const std::vector<std::string>& words, const surroundings& from,
         std::ostream& out, std::ostream& err) {
  const std::string base = from.baseURL.empty() ? std::string(defaultBaseURL) : from.baseURL;
  if (!words.empty() && words.front() == completeWord) {
    // The shell's completion scripts call this on every TAB: it must stay silent, so a base URL
    // that cannot be used only leaves the catalog out.
    std::optional<service::client> c;
    try {
      c = service::newClient(base, from.apiKey, from.http);
    } catch (const std::exception&) {
    }
    complete(cancel, c ? &*c : nullptr, {words.begin() + 1, words.end()}, out);
    return;
  }
  if (words.empty() || words.front() == "--help" || words.front() == "help") {
    writeText(out, helpText());
    return;
  }
  if (words.front() == "--version") {
    writeText(out, std::string(version) + "\n");
    return;
  }
  const commands::arguments args = commands::parse(words);
  if (args.words.empty()) throw usageError("missing command; run ulvano --help");
  commands::commandNamed(args.words.front());  // an unknown command is told before the base URL

  screen where(out, err, {from.outIsTerminal, from.errIsTerminal, from.term});
  service::client c = service::newClient(base, from.apiKey, where.watching(from.http));
  if (from.debug) c.trace = &where.err();
  commands::execute(cancel, c, args, where.out(), where.err(), where.progress());
  where.finish();
}

}  // namespace ulvano::cli
