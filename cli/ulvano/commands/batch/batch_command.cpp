// batch FILE: the command line checked, the whole input read and checked, the out-dir made, the
// ledger opened; then the run, the items, and the final line, whose exit status is that of the
// failure that stopped the run or of the last call without an answer.
#include "ulvano/commands/batch/batch_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "ulvano/base/exit_code.h"
#include "ulvano/base/failures.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/status_line.h"
#include "ulvano/base/text/wording.h"
#include "ulvano/commands/batch/input/calls.h"
#include "ulvano/commands/batch/job/report.h"
#include "ulvano/commands/batch/job/shards.h"
#include "ulvano/commands/batch/records/items.h"
#include "ulvano/commands/batch/records/ledger.h"
#include "ulvano/commands/batch/run.h"
#include "ulvano/commands/handlers.h"
#include "ulvano/service/answers.h"
#include "ulvano/service/credits.h"

namespace ulvano::batch {

namespace {

// FILE's name without its extension, and ".out".
std::string defaultOutDir(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  const std::size_t dot = file.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? file.substr(0, dot) : file) + ".out";
}

// Made with mode 0700 when missing; its parent must be there.
void makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return;
  const int code = errno;
  struct stat st {};
  if (code == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw files::fileError("mkdir", path, code == EEXIST ? ENOTDIR : code);
}

// Thousandths of a Credit as Credits: 5000, 12.5.
std::string creditsText(std::int64_t thousandths) {
  std::string text = std::to_string(thousandths / 1000);
  if (const std::int64_t part = thousandths % 1000; part != 0) {
    std::string digits = std::to_string(1000 + part).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// A line for each of the first calls named, then one for the rest.
void nameCalls(std::ostream& err, const std::string& name, const std::vector<std::string>& named, std::size_t all,
               const char* after) {
  for (const std::string& call : named) err << "ulvano: " << name << ": " << text::oneLine(call + after) << "\n";
  if (all > named.size())
    err << "ulvano: " << name << ": \u2026 and " << all - named.size() << " more; see the ledger\n";
}

// Pages are asked only where they can end, and only of endpoints that take a cursor: both are
// usage failures of the line that first asks, before anything is sent.
// The call of a command line is told in the words of its options.
void checkPages(const http::cancellation& cancel, const service::client& c, const callFile& calls, bool budget,
                bool oneCall) {
  const auto where = [&](std::uint32_t line) {
    return oneCall ? std::string() : calls.shownName() + " line " + std::to_string(line) + ": ";
  };
  if (calls.firstAllPages() != 0 && !budget)
    throw usageError(where(calls.firstAllPages()) + (oneCall ? "--pages all" : "pages \"all\"") +
                     " needs --max-spend: the end of a list is not known until it is reached");
  for (const auto& [endpoint, line] : calls.pagedEndpoints()) {
    const std::vector<service::schemaParameter> params = service::readSchemaParameters(c.schema(cancel, endpoint).body);
    if (std::none_of(params.begin(), params.end(), [](const auto& p) { return p.name == "cursor"; }))
      throw usageError(where(line) + endpoint + " has no cursor parameter: it cannot be read a page after another");
  }
}

// Pages answered, and the calls by why their pages stopped: "12 pages answered (stopped: 1 at the
// end, 1 for the budget)".
std::string pagesText(const tally& t) {
  static constexpr const char* why[chainStops] = {
      "", "at the end", "at the pages asked for", "for the budget", "at a loop", "for a failure"};
  std::string text = text::plural(t.pages, "page") + " answered";
  std::string stops;
  for (std::size_t s = 1; s < chainStops; ++s) {
    if (t.stops[s] == 0) continue;
    stops += (stops.empty() ? "" : ", ") + std::to_string(t.stops[s]) + " " + why[s];
  }
  if (!stops.empty()) text += " (stopped: " + stops + ")";
  return text;
}

}  // namespace

batchOptions batchOptions::of(const commands::arguments& args) {
  if (args.words.size() != 2) throw usageError("batch takes FILE, JSON Lines of calls (- for standard input)");
  batchOptions o;
  o.file = args.words[1];
  return o;
}

void batchOptions::outDirForInput(const batchOptions& o) {
  if (o.file == "-" && o.outDir.value_or("").empty()) throw usageError("batch - needs --out-dir");
}

void batchOptions::reportSendsNothing(const batchOptions& o) {
  if (!o.report) return;
  const std::pair<bool, const char*> sending[] = {
      {o.jobs.has_value(), "jobs"},          {o.maxSpend.has_value(), "max-spend"},
      {o.maxPrice.has_value(), "max-price"}, {o.retries.has_value(), "retries"},
      {o.shard.has_value(), "shard"},        {o.resendUnknown, "resend-unknown"},
      {o.retryFailed, "retry-failed"},       {o.quiet, "quiet"},
  };
  for (const auto& [given, name] : sending)
    if (given)
      throw usageError(std::string("--") + name +
                       " does not go with --report: it sends nothing, and reads every shard; it takes --out-dir and "
                       "--items");
}

void batchCommand(const http::cancellation& cancel, const service::client& c, const batchOptions& o, std::ostream& out,
                  std::ostream& err, text::statusLine* progress) {
  const std::string shownName = o.file == "-" ? std::string("standard input") : o.file;
  descriptor input{openInput(o.file, shownName, cancel)};
  runBatch(cancel, c, o, {input.fd, shownName, "batch", "batch " + o.file, false}, out, err, progress);
}

void runBatch(const http::cancellation& cancel, const service::client& c, const batchOptions& o, const batchInput& in,
              std::ostream& out, std::ostream& err, text::statusLine* progress) {
  const std::string& file = o.file;
  runSettings settings;
  if (o.jobs) settings.jobs = static_cast<std::size_t>(*o.jobs);
  if (o.maxSpend) settings.maxSpend = o.maxSpend->thousandths();
  if (o.maxPrice) settings.maxPrice = o.maxPrice->text;
  if (o.retries) settings.retries = static_cast<int>(*o.retries);
  settings.name = in.name;
  std::optional<shardChoice> sharded;
  if (o.shard && o.shard->automatic) {
    sharded = shardFromScheduler([](const char* name) { return std::getenv(name); });
  } else if (o.shard) {
    sharded = shardChoice{o.shard->k, o.shard->n};
  }
  const shardChoice shard = sharded.value_or(shardChoice{});
  // The budget is the job's: each shard holds to its part of it.
  if (sharded && settings.maxSpend) settings.maxSpend = shareOf(*settings.maxSpend, shard.count);
  settings.resendUnknown = o.resendUnknown;
  settings.retryFailed = o.retryFailed;
  const std::string itemsPath = o.items.value_or("");
  const std::string outDirOption = o.outDir.value_or("");
  std::string jobDir = outDirOption.empty() ? defaultOutDir(file) : outDirOption;
  while (jobDir.size() > 1 && jobDir.back() == '/') jobDir.pop_back();
  settings.outDir = sharded ? jobDir + "/" + shardFolder(shard) : jobDir;

  // Everything is read and checked before the out-dir is made.
  std::optional<callFile> calls;
  calls.emplace(in.fd, in.shownName, shard);
  std::optional<itemsFile> itemsTo;
  if (!itemsPath.empty()) itemsTo.emplace(itemsPath, in.fd, jobDir);
  if (o.report) return reportJob(cancel, c, *calls, file, jobDir, itemsTo ? &*itemsTo : nullptr, out, err);
  checkPages(cancel, c, *calls, settings.maxSpend.has_value(), in.oneCall);

  checkLayout(jobDir, sharded);
  makeDirectory(jobDir);
  if (sharded) {
    makeDirectory(settings.outDir);
    // A shard of another count may have begun at the same moment.
    checkLayout(jobDir, sharded);
  }
  makeDirectory(settings.outDir + "/answers");
  ledger book(settings.outDir + "/ledger.jsonl");
  if (o.quiet) {
    // No progress at all.
  } else if (progress != nullptr) {
    settings.progress = [progress](const std::string& text) { progress->show(text); };
  } else {
    settings.progressLine = [&err](const std::string& text) {
      try {
        err << text << "\n" << std::flush;
      } catch (...) {
        // Progress that cannot be written is no failure of the run.
      }
    };
  }

  batchRun run(cancel, c, *calls, book, settings);
  const tally t = run.run();

  std::int64_t items = t.items;
  if (itemsTo) {
    // Every page of a call, in page order, then the next call's.
    std::size_t next = 0;
    std::vector<std::string> pages;
    std::size_t page = 0;
    items = itemsTo->write([&](std::string& answer) {
      while (page == pages.size()) {
        if (next == calls->table().size()) return false;
        pages = run.answerFiles(next++);
        page = 0;
      }
      answer = settings.outDir + "/" + pages[page++];
      return true;
    });
  }

  std::string charges = text::plural(t.charged, "credit") + " charged";
  if (settings.maxSpend) charges += " of " + creditsText(*settings.maxSpend);
  if (settings.maxSpend && sharded)
    charges += ", shard " + std::to_string(shard.index) + "/" + std::to_string(shard.count) + "'s share of " +
               creditsText(o.maxSpend->thousandths());
  charges += " ($" + service::usdOfCredits(std::to_string(t.charged)).value_or("?") + ")";
  if (settings.maxSpend) charges += ", " + std::to_string(t.chargedNow) + " in this run";
  const std::string summary = in.title + ": " + std::to_string(t.answered) + " answered, " +
                              (t.missing > 0 ? std::to_string(t.missing) + " answered but missing, " : std::string()) +
                              std::to_string(t.failed) + " failed, " + std::to_string(t.skipped) + " skipped, " +
                              std::to_string(t.unknown) + " unknown" +
                              (t.tasks > 0 ? ", " + text::plural(t.tasks, "task") + " still running" : std::string()) +
                              (t.unsent > 0 ? ", " + std::to_string(t.unsent) + " not sent" : std::string()) + ", " +
                              (t.paged ? pagesText(t) + ", " : std::string()) + charges + ", " +
                              text::plural(items, "item") + ", ledger " + book.path();
  try {
    nameCalls(err, in.name, t.failedNamed, t.failed, "");
    nameCalls(err, in.name, t.missingNamed, t.missing,
              ": the answer was charged and is missing or cut; it is not sent again");
    if (t.stopped) {
      try {
        std::rethrow_exception(t.stopped);
      } catch (const std::exception& e) {
        err << "ulvano: " << in.name << " stopped: " << text::oneLine(e.what()) << "\n";
      }
    }
    if (t.tasks > 0) {
      err << "ulvano: " << in.name << ": still running as tasks: " << text::plural(t.tasks, "call")
          << "; the same command fetches them later, free\n";
    }
    if (t.unknown > 0 && !settings.resendUnknown) {
      err << "ulvano: " << in.name << ": sent, outcome not known: " << text::plural(t.unknown, "call")
          << "; --resend-unknown sends them again\n";
    }
  } catch (...) {
  }
  if (t.stopped) {
    try {
      std::rethrow_exception(t.stopped);
    } catch (...) {
      std::throw_with_nested(std::runtime_error(summary));
    }
  }
  if (t.interrupted) {
    try {
      err << "ulvano: " << in.name << " interrupted"
          << (t.unsent > 0 ? ": " + text::plural(t.unsent, "call") + " not sent; the same command sends them"
                           : std::string())
          << "\n";
    } catch (...) {
    }
    throw recordedError(summary, exitCode(cancelledError("interrupted")));
  }
  if (t.answered < t.calls) throw recordedError(summary, t.lastExit);
  try {
    err << "ulvano: " << text::oneLine(summary) << "\n" << std::flush;
  } catch (...) {
  }
}

}  // namespace ulvano::batch
