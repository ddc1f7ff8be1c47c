// The report of a job: each shard's ledger read into one table of every call of the input, by the
// same rules a run reads its own with, then the calls counted by shard in one pass in input order.
#include "ulvano/commands/batch/report.h"

#include <sys/stat.h>

#include <vector>

#include "ulvano/base/exit_code.h"
#include "ulvano/base/failures.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/output.h"
#include "ulvano/base/text/wording.h"
#include "ulvano/commands/batch/records/ledger.h"
#include "ulvano/commands/batch/run.h"
#include "ulvano/commands/batch/shards.h"
#include "ulvano/service/credits.h"

namespace ulvano::batch {

namespace {

// The pages an answered line stands for: a call is answered in one page.
std::int64_t pagesOf(const outcome& o) { return o.status == status::answered ? 1 : 0; }

struct shardCount {
  std::uint32_t calls = 0, answered = 0, missing = 0, failed = 0, skipped = 0, unknown = 0, tasks = 0, unsent = 0;
  std::int64_t pages = 0, charged = 0, items = 0;
  std::string ledger;  // its path; empty when there is none yet
};

// A shard's line names its ledger; the job's line, for shards, names none.
std::string lineOf(const std::string& label, const shardCount& n, bool namesLedger = true) {
  return label + ": " + text::plural(n.calls, "call") + ", " + std::to_string(n.answered) + " answered, " +
         (n.missing > 0 ? std::to_string(n.missing) + " answered but missing, " : std::string()) +
         std::to_string(n.failed) + " failed, " + std::to_string(n.skipped) + " skipped, " + std::to_string(n.unknown) +
         " unknown, " + text::plural(n.tasks, "task") + " still running, " + std::to_string(n.unsent) + " not sent, " +
         text::plural(n.pages, "page") + ", " + text::plural(n.charged, "credit") + " charged ($" +
         service::usdOfCredits(std::to_string(n.charged)).value_or("?") + "), " + text::plural(n.items, "item") +
         (!namesLedger       ? std::string()
          : n.ledger.empty() ? ", no ledger yet"
                             : ", ledger " + n.ledger);
}

void add(shardCount& to, const shardCount& n) {
  to.calls += n.calls;
  to.answered += n.answered;
  to.missing += n.missing;
  to.failed += n.failed;
  to.skipped += n.skipped;
  to.unknown += n.unknown;
  to.tasks += n.tasks;
  to.unsent += n.unsent;
  to.pages += n.pages;
  to.charged += n.charged;
  to.items += n.items;
}

}  // namespace

void reportJob(const http::cancellation& cancel, const service::client& c, callFile& calls, const std::string& file,
               const std::string& outDir, itemsFile* items, std::ostream& out, std::ostream& err) {
  const jobLayout layout = layoutOf(outDir);
  const bool sharded = layout.count != 0;
  const std::uint32_t count = sharded ? layout.count : 1;
  auto folderOf = [&](std::uint32_t shard) { return sharded ? outDir + "/" + shardFolder({shard, count}) : outDir; };

  // Each shard's ledger puts its calls' standing in the one table; no shard's ledger names a call
  // of another.
  std::vector<shardCount> shards(count);
  callTable& table = calls.table();
  for (std::uint32_t shard = 1; shard <= count; ++shard) {
    const std::string path = folderOf(shard) + "/ledger.jsonl";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    ledger book(path, ledger::readOnly{});
    runSettings settings;
    settings.outDir = folderOf(shard);
    batchRun reading(cancel, c, calls, book, settings);
    shardCount& n = shards[shard - 1];
    n.ledger = path;
    n.charged = reading.standing().charged;
    // The ledger may have grown since: only the pages of calls the reading found answered count.
    book.read([&](const outcome& o) {
      const auto call = table.find(text::fingerprintOf(o.key));
      const stage now = call ? table.get(*call).stage : stage::fresh;
      if (now == stage::answered || now == stage::missing) n.pages += pagesOf(o);
    });
  }

  int lastExit = exitStatus::ok;
  for (std::uint32_t call = 0; call < table.size(); ++call) {
    const callRecord record = table.get(call);
    shardCount& n = shards[shardOf(record.key, count) - 1];
    ++n.calls;
    switch (record.stage) {
      case stage::answered:
        ++n.answered;
        n.items += record.items;
        continue;
      case stage::missing:
        ++n.missing;
        break;
      case stage::failed:
      case stage::charged:
        ++n.failed;
        break;
      case stage::skipped:
        ++n.skipped;
        break;
      case stage::unknown:
        ++n.unknown;
        break;
      case stage::task:
        ++n.tasks;
        break;
      case stage::fresh:
        ++n.unsent;
        break;
    }
    lastExit = record.stage == stage::skipped ? exitStatus::spendLimit
               : record.stage == stage::fresh ? exitStatus::failure
                                              : record.exit;
  }

  shardCount total;
  for (std::uint32_t shard = 1; shard <= count; ++shard) {
    if (sharded)
      out << lineOf("shard " + std::to_string(shard) + "/" + std::to_string(count), shards[shard - 1]) << "\n";
    add(total, shards[shard - 1]);
  }
  total.ledger = sharded ? std::string() : shards[0].ledger;
  out << lineOf("total", total, !sharded) << "\n" << std::flush;
  text::checkWritten(out);

  if (items) {
    std::uint32_t next = 0;
    items->write([&](std::string& answer) {
      while (next < table.size()) {
        const callRecord record = table.get(next++);
        if (record.stage != stage::answered) continue;
        answer = folderOf(shardOf(record.key, count)) + "/" + table.name(record);
        return true;
      }
      return false;
    });
  }

  const std::uint32_t without = total.calls - total.answered;
  const std::string verdict =
      "batch " + file + ": " +
      (without == 0 ? std::string("every call has an answer")
                    : std::to_string(without) + " of " + text::plural(total.calls, "call") + " without an answer");
  if (without > 0) throw recordedError(verdict, lastExit == exitStatus::ok ? exitStatus::failure : lastExit);
  try {
    err << "ulvano: " << text::oneLine(verdict) << "\n" << std::flush;
  } catch (...) {
  }
}

}  // namespace ulvano::batch
