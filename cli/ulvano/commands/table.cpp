// The rows of the table, and the lookups that everything else makes in it.
#include "ulvano/commands/table.h"

#include <algorithm>

#include "ulvano/commands/handlers.h"

namespace ulvano::commands {

namespace {

// An option that more than one command takes is written once, so that it reads the same in each.
constexpr option platform{"platform", true, "only endpoints of this platform"};
constexpr option category{"category", true, "only endpoints of this category"};
constexpr option provider{"provider", true, "a provider, as ulvano providers lists them"};
constexpr option limit{"limit", true, "how many endpoints a page lists"};
constexpr option cursor{"cursor", true, "the cursor of the previous page"};
constexpr option json{"json", true, "the parameter object: JSON or @FILE", valueKind::jsonOrFile};
constexpr option wait{"wait", true, "seconds the service waits before it answers with a task"};
constexpr option dryRun{"dry-run", false, "only ask the price, as quote does"};
constexpr option maxPrice{"max-price", true, "refuse a call estimated above this many Credits"};
constexpr option outFile{"out", true, "write the answer to this file", valueKind::file};
constexpr option jobs{"jobs", true, "calls in flight at once, 1 to 64"};
constexpr option maxSpend{"max-spend", true, "the most the run may be charged, in Credits"};
constexpr option outDir{"out-dir", true, "where the answers and the ledger go", valueKind::folder};
constexpr option items{"items", true, "every item of every answer, one JSON line each, to this file", valueKind::file};
constexpr option retries{"retries", true, "times a call is asked again after a 429 or 503"};
constexpr option shard{"shard", true, "only shard K of N of the calls: K/N"};
constexpr option resendUnknown{"resend-unknown", false, "send again the calls whose outcome is not known"};
constexpr option retryFailed{"retry-failed", false, "send again the calls that failed for good (a bad parameter)"};
constexpr option quiet{"quiet", false, "no progress lines"};

}  // namespace

const std::vector<command>& commandTable() {
  // A usage line after a command's first stands under the first "[" of its first line.
  static const std::vector<command> table = {
      {"search",
       {"search [WORD]... [--platform P] [--category C] [--provider P] [--limit N] [--cursor C]"},
       {platform, category, provider, limit, cursor},
       "find endpoints in the catalog (free)",
       operands::words,
       catalog::searchCommand},
      {"schema",
       {"schema PLATFORM/ACTION"},
       {},
       "the parameters of an endpoint (free)",
       operands::endpoint,
       catalog::schemaCommand},
      {"providers",
       {"providers [PLATFORM/ACTION]"},
       {},
       "who serves an endpoint, and at what price (free)",
       operands::endpoint,
       catalog::providersCommand},
      {"quote",
       {"quote PLATFORM ACTION [--NAME VALUE]... [--json JSON|@FILE] [--provider P] [--max-price CREDITS]"},
       {json, provider, maxPrice},
       "what a call would cost; nothing runs (free)",
       operands::call,
       data::dataCommand,
       {wait.name, dryRun.name, outFile.name}},
      {"data",
       {"data PLATFORM ACTION [--NAME VALUE]... [--json JSON|@FILE] [--provider P] [--wait SECONDS]",
        "[--dry-run] [--max-price CREDITS] [--out FILE]"},
       {json, provider, wait, dryRun, maxPrice, outFile},
       "run a paid call",
       operands::call,
       data::dataCommand},
      {"tasks",
       {"tasks result ID [--wait SECONDS] [--out FILE]"},
       {wait, outFile},
       "the result of a call that became a task",
       operands::task,
       tasks::taskCommand},
      {"batch",
       {"batch FILE [--jobs N] [--max-spend CREDITS] [--max-price CREDITS] [--out-dir DIR] [--items FILE] "
        "[--retries N] [--shard K/N] [--resend-unknown] [--retry-failed] [--quiet]"},
       {jobs, maxSpend, maxPrice, outDir, items, retries, shard, resendUnknown, retryFailed, quiet},
       "many paid calls from a JSON Lines file, within a budget, never paid twice",
       operands::file,
       batch::batchCommand},
      {"status", {"status"}, {}, "the service's status (free)", operands::none, catalog::statusCommand},
  };
  return table;
}

const option* command::optionNamed(std::string_view optionName) const {
  const auto found =
      std::find_if(options.begin(), options.end(), [&](const option& o) { return o.name == optionName; });
  return found == options.end() ? nullptr : &*found;
}

bool command::takesParameter(std::string_view optionName) const {
  return takes == operands::call && optionNamed(optionName) == nullptr &&
         std::find(refuses.begin(), refuses.end(), optionName) == refuses.end();
}

bool command::accepts(const flag& f) const { return f.parameter || optionNamed(f.name) != nullptr; }

namespace {

const command* findIn(const std::vector<command>& table, std::string_view name) {
  for (const command& row : table)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace

const command* findCommand(std::string_view name) { return findIn(commandTable(), name); }

const command& commandNamed(std::string_view name) {
  if (const command* row = findCommand(name)) return *row;
  throw usageError("unknown command " + std::string(name) + "; run ulvano --help");
}

readAs readingOf(const command* row, std::string_view name, const std::vector<command>& table) {
  if (row != nullptr) {
    if (const option* o = row->optionNamed(name)) return o->takesValue ? readAs::value : readAs::bare;
    if (row->takesParameter(name)) return readAs::parameter;
  }
  // Before the command word, after a word that names no command, or refused by the command, a name
  // is read as the rows that take it read it: such a line is refused whichever way it is read,
  // and so it reports the same failure first ("--dry-run does not apply to tasks", not "needs a
  // value").
  for (const command& other : table) {
    const option* o = other.optionNamed(name);
    if (o != nullptr && !o->takesValue) return readAs::bare;
  }
  return readAs::value;
}

namespace {

optionReading readingIn(const std::vector<command>& table) {
  return [&table](const std::string* commandWord, std::string_view name) {
    return readingOf(commandWord == nullptr ? nullptr : findIn(table, *commandWord), name, table);
  };
}

}  // namespace

arguments parse(const std::vector<std::string>& words, const std::vector<command>& table) {
  return readWords(words, readingIn(table), false);
}

arguments parseTyped(const std::vector<std::string>& words) {
  return readWords(words, readingIn(commandTable()), true);
}

void execute(const http::cancellation& cancel, const service::client& c, const arguments& args, std::ostream& out,
             std::ostream& err) {
  if (args.words.empty()) throw usageError("missing command; run ulvano --help");
  const command& row = commandNamed(args.words.front());
  for (const auto& f : args.flags)
    if (!row.accepts(f)) throw usageError("--" + f.name + " does not apply to " + std::string(row.name));
  row.run(cancel, c, args, out, err);
}

}  // namespace ulvano::commands
