// The report of a job: each shard's ledger read into one table of every call of the input, by the
// same rules a run reads its own with, then the calls counted by shard in one pass in input order.
#include "ulvano/commands/batch/job/report.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "ulvano/base/exit_code.h"
#include "ulvano/base/failures.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/output.h"
#include "ulvano/base/text/wording.h"
#include "ulvano/commands/batch/job/shards.h"
#include "ulvano/commands/batch/records/ledger.h"
#include "ulvano/commands/batch/run.h"
#include "ulvano/service/credits.h"

namespace ulvano::batch {

namespace {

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
  // Each shard's reading stays for the pages and the answers' files of its calls.
  std::vector<std::unique_ptr<ledger>> books(count);
  std::vector<std::unique_ptr<batchRun>> readings(count);
  for (std::uint32_t shard = 1; shard <= count; ++shard) {
    const std::string path = folderOf(shard) + "/ledger.jsonl";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    books[shard - 1] = std::make_unique<ledger>(path, ledger::readOnly{});
    runSettings settings;
    settings.outDir = folderOf(shard);
    readings[shard - 1] = std::make_unique<batchRun>(cancel, c, calls, *books[shard - 1], settings);
    shards[shard - 1].ledger = path;
    shards[shard - 1].charged = readings[shard - 1]->standing().charged;
  }

  int lastExit = exitStatus::ok;
  for (std::uint32_t call = 0; call < table.size(); ++call) {
    const callRecord record = table.get(call);
    const std::uint32_t shard = shardOf(record.key, count);
    shardCount& n = shards[shard - 1];
    ++n.calls;
    const batchRun* reading = readings[shard - 1].get();
    const batchRun::callPages p = reading ? reading->pagesOf(call) : batchRun::callPages{};
    n.pages += p.pages;
    // A call whose pages go on in a later run has no answer yet, and its next page is not sent.
    const stage now = p.goesOn ? stage::fresh : record.stage;
    switch (now) {
      case stage::answered:
        ++n.answered;
        n.items += p.items;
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
    lastExit = now == stage::skipped ? exitStatus::spendLimit : now == stage::fresh ? exitStatus::failure : record.exit;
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
    std::vector<std::string> pages;  // the answers' files of the call at next - 1
    std::size_t page = 0;
    std::uint32_t folder = 0;
    items->write([&](std::string& answer) {
      while (page == pages.size()) {
        if (next == table.size()) return false;
        folder = shardOf(table.get(next).key, count);
        const batchRun* reading = readings[folder - 1].get();
        pages = reading ? reading->answerFiles(next) : std::vector<std::string>();
        ++next;
        page = 0;
      }
      answer = folderOf(folder) + "/" + pages[page++];
      return true;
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
