// batch FILE: the command line checked, the whole input read and checked, the out-dir made, the
// ledger opened; then the run, the items, and the final line, whose exit status is that of the
// failure that stopped the run or of the last call without an answer.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "ulvano/base/exit_code.h"
#include "ulvano/base/failures.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/status_line.h"
#include "ulvano/base/text/wording.h"
#include "ulvano/commands/batch/calls.h"
#include "ulvano/commands/batch/items.h"
#include "ulvano/commands/batch/ledger.h"
#include "ulvano/commands/batch/run.h"
#include "ulvano/commands/handlers.h"
#include "ulvano/service/credits.h"

namespace ulvano::batch {

namespace {

// A whole number from low to high, or nothing.
std::optional<long> numberIn(const std::string& text, long low, long high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return std::nullopt;
  return n;
}

shardChoice shardOf(const std::string& text) {
  const std::size_t slash = text.find('/');
  const auto count = slash == std::string::npos ? std::nullopt : numberIn(text.substr(slash + 1), 1, 1000000);
  const auto index = count ? numberIn(text.substr(0, slash), 1, *count) : std::nullopt;
  if (!index) throw usageError("--shard is K/N, shard K of N, such as 2/4");
  return {static_cast<std::uint32_t>(*index), static_cast<std::uint32_t>(*count)};
}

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
void nameCalls(std::ostream& err, const std::vector<std::string>& named, std::size_t all, const char* after) {
  for (const std::string& call : named) err << "ulvano: batch: " << text::oneLine(call + after) << "\n";
  if (all > named.size()) err << "ulvano: batch: \u2026 and " << all - named.size() << " more; see the ledger\n";
}

struct closer {
  int fd = -1;
  ~closer() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void batchCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                  std::ostream&, std::ostream& err) {
  if (args.words.size() != 2) throw usageError("batch takes FILE, JSON Lines of calls (- for standard input)");
  const std::string& file = args.words[1];

  runSettings settings;
  if (const auto o = args.option("jobs"); o.present) {
    const auto n = numberIn(o.value, 1, 64);
    if (!n) throw usageError("--jobs is how many calls go at once, from 1 to 64");
    settings.jobs = static_cast<std::size_t>(*n);
  }
  if (const auto o = args.option("max-spend"); o.present) {
    settings.maxSpend = milliCredits(o.value);
    if (!settings.maxSpend) throw usageError("--max-spend is a number of Credits, such as 5000");
  }
  if (const auto o = args.option("max-price"); o.present) {
    if (!service::usdOfCredits(o.value)) throw usageError("--max-price is a number of Credits, such as 20");
    settings.maxPrice = o.value;
  }
  if (const auto o = args.option("retries"); o.present) {
    const auto n = numberIn(o.value, 0, 100);
    if (!n) throw usageError("--retries is how many times a call is asked again, from 0 to 100");
    settings.retries = static_cast<int>(*n);
  }
  shardChoice shard;
  if (const auto o = args.option("shard"); o.present) shard = shardOf(o.value);
  settings.resendUnknown = args.option("resend-unknown").present;
  settings.retryFailed = args.option("retry-failed").present;
  const std::string itemsPath = args.option("items").value;
  const auto outDirOption = args.option("out-dir");
  if (file == "-" && outDirOption.value.empty()) throw usageError("batch - needs --out-dir");
  settings.outDir = outDirOption.value.empty() ? defaultOutDir(file) : outDirOption.value;
  while (settings.outDir.size() > 1 && settings.outDir.back() == '/') settings.outDir.pop_back();

  // Everything is read and checked before the out-dir is made.
  const std::string shownName = file == "-" ? std::string("standard input") : file;
  closer input{openInput(file, shownName, cancel)};
  std::optional<callFile> calls;
  calls.emplace(input.fd, shownName, shard);
  std::optional<itemsFile> itemsTo;
  if (!itemsPath.empty()) itemsTo.emplace(itemsPath, input.fd, settings.outDir);

  makeDirectory(settings.outDir);
  makeDirectory(settings.outDir + "/answers");
  ledger book(settings.outDir + "/ledger.jsonl");
  if (args.option("quiet").present) {
    // No progress at all.
  } else if (text::statusLine* line = text::statusLineOf(err)) {
    settings.progress = [line](const std::string& text) { line->show(text); };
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
    std::size_t next = 0;
    items = itemsTo->write([&](std::string& answer) {
      for (; next < calls->table().size(); ++next) {
        const std::string name = run.answerFile(next);
        if (name.empty()) continue;
        answer = settings.outDir + "/" + name;
        ++next;
        return true;
      }
      return false;
    });
  }

  std::string charges = text::plural(t.charged, "credit") + " charged";
  if (settings.maxSpend) charges += " of " + creditsText(*settings.maxSpend);
  charges += " ($" + service::usdOfCredits(std::to_string(t.charged)).value_or("?") + ")";
  if (settings.maxSpend) charges += ", " + std::to_string(t.chargedNow) + " in this run";
  const std::string summary = "batch " + file + ": " + std::to_string(t.answered) + " answered, " +
                              (t.missing > 0 ? std::to_string(t.missing) + " answered but missing, " : std::string()) +
                              std::to_string(t.failed) + " failed, " + std::to_string(t.skipped) + " skipped, " +
                              std::to_string(t.unknown) + " unknown" +
                              (t.tasks > 0 ? ", " + text::plural(t.tasks, "task") + " still running" : std::string()) +
                              (t.unsent > 0 ? ", " + std::to_string(t.unsent) + " not sent" : std::string()) + ", " +
                              charges + ", " + text::plural(items, "item") + ", ledger " + book.path();
  try {
    nameCalls(err, t.failedNamed, t.failed, "");
    nameCalls(err, t.missingNamed, t.missing, ": the answer was charged and is missing or cut; it is not sent again");
    if (t.stopped) {
      try {
        std::rethrow_exception(t.stopped);
      } catch (const std::exception& e) {
        err << "ulvano: batch stopped: " << text::oneLine(e.what()) << "\n";
      }
    }
    if (t.tasks > 0) {
      err << "ulvano: batch: still running as tasks: " << text::plural(t.tasks, "call")
          << "; the same command fetches them later, free\n";
    }
    if (t.unknown > 0 && !settings.resendUnknown) {
      err << "ulvano: batch: sent, outcome not known: " << text::plural(t.unknown, "call")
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
      err << "ulvano: batch interrupted"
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
