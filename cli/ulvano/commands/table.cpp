// The rows of the table, and the lookups that everything else makes in it.
#include "ulvano/commands/table.h"

#include <algorithm>

#include "ulvano/commands/handlers.h"

namespace ulvano::commands {

namespace {

// A count from low to high; wrong is what any other value is told.
option countOption(std::string_view name, std::string_view summary, countRange range, std::string_view wrong) {
  return {name, valueType::count, summary, wrong, range};
}

// An option that more than one command takes is written once, so that it reads the same in each;
// each row says which field of its command's options struct the value goes to.

// The catalog's filters.
const option platform{"platform", valueType::text, "only endpoints of this platform"};
const option category{"category", valueType::text, "only endpoints of this category"};
const option provider{"provider", valueType::text, "a provider, as ulvano providers lists them"};
const option limit{"limit", valueType::text, "how many endpoints a page lists"};
const option cursor{"cursor", valueType::text, "the cursor of the previous page"};

// A call's: data, quote and tasks.
const option json{"json", valueType::jsonOrFile, "the parameter object: JSON or @FILE"};
const option wait{"wait", valueType::text, "seconds the service waits before it answers with a task"};
const option dryRun{"dry-run", valueType::flag, "only ask the price, as quote does"};
const option maxPrice{"max-price", valueType::credits, "refuse a call estimated above this many Credits",
                      "--max-price is a number of Credits, such as 20"};
const option outFile{"out", valueType::file, "write the answer to this file"};

// A batch's.
const option jobs = countOption("jobs", "calls in flight at once, 1 to 64", {1, 64},
                                "--jobs is how many calls go at once, from 1 to 64");
const option retries = countOption("retries", "times a call is asked again after a 429 or 503", {0, 100},
                                   "--retries is how many times a call is asked again, from 0 to 100");
const option maxSpend{"max-spend", valueType::credits, "the most the run may be charged, in Credits",
                      "--max-spend is a number of Credits, such as 5000"};
const option shard{"shard", valueType::kOfN, "only shard K of N of the calls: K/N, or auto from the scheduler",
                   "--shard is K/N, shard K of N, such as 2/4, or auto"};
const option outDir{"out-dir", valueType::folder, "where the answers and the ledger go"};
const option items{"items", valueType::file, "every item of every answer, one JSON line each, to this file"};
const option resendUnknown{"resend-unknown", valueType::flag, "send again the calls whose outcome is not known"};
const option retryFailed{"retry-failed", valueType::flag,
                         "send again the calls that failed for good (a bad parameter)"};
const option quiet{"quiet", valueType::flag, "no progress lines"};
const option report{"report", valueType::flag, "send nothing: what every shard's ledger holds"};
const option pages{"pages", valueType::pages, "how many pages to follow, or all to the list's end",
                   "--pages is a number of pages from 1 up, or all"};

}  // namespace

const std::vector<command>& commandTable() {
  // A usage line after a command's first stands under the first "[" of its first line. A row lists
  // its options in the order they are read and checked; help and completion show the usage's order.
  static const std::vector<command> table = {
      {"search",
       {"search [WORD]... [--platform P] [--category C] [--provider P] [--limit N] [--cursor C]"},
       {platform.into(&catalog::searchOptions::platform), category.into(&catalog::searchOptions::category),
        provider.into(&catalog::searchOptions::provider), limit.into(&catalog::searchOptions::limit),
        cursor.into(&catalog::searchOptions::cursor)},
       "find endpoints in the catalog (free)",
       operands::words,
       runs<catalog::searchOptions, catalog::searchCommand>},
      {"schema",
       {"schema PLATFORM/ACTION"},
       {},
       "the parameters of an endpoint (free)",
       operands::endpoint,
       runsWords<catalog::schemaCommand>},
      {"providers",
       {"providers [PLATFORM/ACTION]"},
       {},
       "who serves an endpoint, and at what price (free)",
       operands::endpoint,
       runsWords<catalog::providersCommand>},
      {"quote",
       {"quote PLATFORM ACTION [--NAME VALUE]... [--json JSON|@FILE] [--provider P] [--max-price CREDITS]"},
       {provider.into(&data::dataOptions::provider), maxPrice.into(&data::dataOptions::maxPrice),
        json.into(&data::dataOptions::json)},
       "what a call would cost; nothing runs (free)",
       operands::call,
       runs<data::dataOptions, data::dataCommand>,
       {wait.name, dryRun.name, outFile.name}},
      {"data",
       {"data PLATFORM ACTION [--NAME VALUE]... [--json JSON|@FILE] [--provider P] [--wait SECONDS]",
        "[--dry-run] [--max-price CREDITS] [--out FILE]"},
       {dryRun.into(&data::dataOptions::dryRun), outFile.into(&data::dataOptions::out, data::dataOptions::outIsPaid),
        provider.into(&data::dataOptions::provider), wait.into(&data::dataOptions::wait),
        maxPrice.into(&data::dataOptions::maxPrice), json.into(&data::dataOptions::json)},
       "run a paid call",
       operands::call,
       runs<data::dataOptions, data::dataCommand>},
      {"tasks",
       {"tasks result ID [--wait SECONDS] [--out FILE]"},
       {outFile.into(&tasks::taskOptions::out), wait.into(&tasks::taskOptions::wait)},
       "the result of a call that became a task",
       operands::task,
       runs<tasks::taskOptions, tasks::taskCommand>},
      {"batch",
       {"batch FILE [--jobs N] [--max-spend CREDITS] [--max-price CREDITS] [--out-dir DIR] [--items FILE] "
        "[--retries N] [--shard K/N|auto] [--resend-unknown] [--retry-failed] [--quiet]",
        "[--report]"},
       {jobs.into(&batch::batchOptions::jobs), maxSpend.into(&batch::batchOptions::maxSpend),
        maxPrice.into(&batch::batchOptions::maxPrice), retries.into(&batch::batchOptions::retries),
        shard.into(&batch::batchOptions::shard), resendUnknown.into(&batch::batchOptions::resendUnknown),
        retryFailed.into(&batch::batchOptions::retryFailed), items.into(&batch::batchOptions::items),
        outDir.into(&batch::batchOptions::outDir, batch::batchOptions::outDirForInput),
        quiet.into(&batch::batchOptions::quiet),
        report.into(&batch::batchOptions::report, batch::batchOptions::reportSendsNothing)},
       "many paid calls from a JSON Lines file, within a budget, never paid twice",
       operands::file,
       runsShowing<batch::batchOptions, batch::batchCommand>},
      {"collect",
       {"collect PLATFORM ACTION [--NAME VALUE]... [--json JSON|@FILE] [--provider P] [--max-price CREDITS] "
        "[--pages N|all] [--max-spend CREDITS] [--out-dir DIR] [--items FILE] [--retries N] [--shard K/N|auto] "
        "[--resend-unknown]"},
       {pages.into(&collect::collectOptions::pages), maxSpend.into(&collect::collectOptions::maxSpend),
        maxPrice.into(&collect::collectOptions::maxPrice), retries.into(&collect::collectOptions::retries),
        shard.into(&collect::collectOptions::shard), resendUnknown.into(&collect::collectOptions::resendUnknown),
        items.into(&collect::collectOptions::items), provider.into(&collect::collectOptions::provider),
        json.into(&collect::collectOptions::json),
        outDir.into(&collect::collectOptions::outDir, collect::collectOptions::needsOutDir)},
       "follow one query page after page, within a budget, never paid twice",
       operands::call,
       runsShowing<collect::collectOptions, collect::collectCommand>},
      {"status", {"status"}, {}, "the service's status (free)", operands::none, runsWords<catalog::statusCommand>},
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
    if (const option* o = row->optionNamed(name)) return o->takesValue() ? readAs::value : readAs::bare;
    if (row->takesParameter(name)) return readAs::parameter;
    // Refused by the command, a name is read by the rule of every command line: a value follows it,
    // but for --dry-run ("--dry-run does not apply to tasks", not "needs a value"). What another
    // command makes of it changes nothing: "search --quiet" needs a value, whatever batch's --quiet.
    return name == dryRun.name ? readAs::bare : readAs::value;
  }
  // Before the command word, or after a word that names no command, a name is read as the rows that
  // take it read it, so that "ulvano --resend-unknown batch FILE" reads as it says.
  for (const command& other : table) {
    const option* o = other.optionNamed(name);
    if (o != nullptr && !o->takesValue()) return readAs::bare;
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
             std::ostream& err, text::statusLine* progress) {
  if (args.words.empty()) throw usageError("missing command; run ulvano --help");
  const command& row = commandNamed(args.words.front());
  for (const auto& f : args.flags)
    if (!row.accepts(f)) throw usageError("--" + f.name + " does not apply to " + std::string(row.name));
  row.run(row, cancel, c, args, out, err, progress);
}

}  // namespace ulvano::commands
