// The run of a batch: the calls of the input sent through one exchange pool, up to `jobs` at a
// time, each answer kept through the single-call delivery, each outcome in the ledger as it
// arrives. It reads the ledger first and never pays twice for a call; it keeps within a budget by
// reserving each call's worst case before sending it; it waits out the service's requests to slow
// down, all jobs together; and on an interrupt it stops sending and lets the calls in flight end.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ulvano/commands/batch/input/calls.h"
#include "ulvano/commands/batch/pages/page_chain.h"
#include "ulvano/commands/batch/progress.h"
#include "ulvano/commands/batch/records/kept_answer.h"
#include "ulvano/commands/batch/records/ledger.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/http/exchange_pool.h"
#include "ulvano/service/client.h"

namespace ulvano::batch {

struct runSettings {
  std::string name = "batch";  // the command's, which begins its line of progress
  std::size_t jobs = 4;
  std::optional<std::int64_t> maxSpend;  // thousandths of a Credit; none: no budget
  std::optional<std::string> maxPrice;   // Credits, for every call that names none of its own
  int retries = 3;
  bool resendUnknown = false;
  bool retryFailed = false;  // also the calls that failed for good: no such endpoint, a bad parameter
  std::string outDir;
  // Shows a line of progress, or clears it when given empty text; unset where no one watches.
  std::function<void(const std::string&)> progress;
  // Writes a line of progress, every few seconds, where no line can be shown in place.
  std::function<void(const std::string&)> progressLine;
  // How long calls in flight may finish after an interrupt.
  std::chrono::milliseconds grace{5000};
};

// Where the calls stand at the end of a run: of the input (or its shard), earlier runs included.
struct tally {
  std::uint32_t calls = 0;
  std::uint32_t answered = 0, failed = 0, skipped = 0, unknown = 0;
  // Answered and charged, and the answer no longer whole in its file; the first few named.
  std::uint32_t missing = 0;
  std::vector<std::string> missingNamed;
  std::uint32_t unsent = 0;  // not sent, as the run stopped before them
  std::uint32_t tasks = 0;   // tasks not yet finished: fetched by a later run, free
  // The first calls that failed, each "line N: REASON".
  std::vector<std::string> failedNamed;
  std::int64_t charged = 0;     // Credits, by the service's own account, every run on the out-dir
  std::int64_t chargedNow = 0;  // of those, this run's
  std::int64_t items = 0;
  // Why the run stopped before its end, when a failure that every later call would meet did it.
  std::exception_ptr stopped;
  bool interrupted = false;
  // The exit status of the last call without an answer, in input order.
  int lastExit = 0;
  // When a call asks for more than one page: the pages answered, and the calls by why their pages
  // stopped, by chainStop.
  bool paged = false;
  std::int64_t pages = 0;
  std::uint32_t stops[chainStops] = {};
};

class batchRun {
 public:
  batchRun(const http::cancellation& cancel, const service::client& c, callFile& calls, ledger& book,
           runSettings settings);
  ~batchRun();

  tally run();
  // Where the calls stand by the ledger alone, as a run would find them before it sends; nothing
  // is sent or written.
  tally standing();

  // The answer's file of a call under the out-dir; empty unless it is answered.
  std::string answerFile(std::size_t call) const;
  // The answers' files of each answered page of a call, in page order.
  std::vector<std::string> answerFiles(std::size_t call) const;
  // The pages of a call answered so far and their items; whether its pages go on in a later run.
  struct callPages {
    std::uint32_t pages = 0;
    std::int64_t items = 0;
    bool goesOn = false;
  };
  callPages pagesOf(std::size_t call) const;

 private:
  struct job;
  enum class room { fits, later, none };

  void readLedger();
  // The call whose first line is line.
  std::optional<std::uint32_t> callAt(std::uint32_t line) const;
  // The call of the ledger's cut last line, answered again when its answer is whole.
  std::optional<std::uint32_t> mendCutLine();
  void sendAll();
  tally tallied() const;
  // The first calls that failed, or whose answer is missing, in input order: "line N: ...".
  std::vector<std::string> failuresNamed() const;
  std::vector<std::string> missingNamed() const;
  // Every end of an exchange: a service that stops answering at all stops the run.
  void heard(const http::exchangeEnd& end);
  // Moves a call to stage s; for an answered call, items and the answer's file; for a task, its id.
  void setStage(std::size_t call, stage s, int exit, std::uint32_t items = 0, const std::string& name = {});
  void fill();
  std::unique_ptr<job> nextJob();
  bool launch(std::unique_ptr<job>& j);
  room reserve(job& j);
  void send(std::unique_ptr<job> j);
  void ended(http::exchangeEnd& end);
  void quoteEnded(std::unique_ptr<job> j, http::exchangeEnd& end);
  void apply(std::unique_ptr<job> j, verdict v);
  void again(std::unique_ptr<job> j, const verdict& v, bool serviceAsked);
  void record(const job& j, const char* status, const verdict& v);
  void keepTask(job& j);
  // A ledger line about a page: false when it is about a page before the one the call stands at.
  bool pageLine(std::uint32_t call, const outcome& o);
  // Where a call's pages go on from, for its next job.
  void resumePages(job& j);
  // The answered page's record in the call's pages; whether the next page is to be sent.
  bool nextPage(job& j, const verdict& v, const service::pageAnswer& page);
  void tallyPages(tally& t) const;
  void stop(const verdict& v);
  void abandonAll();
  // At most once a redraw period.
  void showProgress();
  progressFigures figuresAt(std::chrono::steady_clock::time_point at) const;
  std::chrono::milliseconds nextWake() const;

  const http::cancellation& cancel_;
  const service::client& client_;
  callFile& calls_;
  callTable& table_;
  pageTable pages_;
  bool paged_ = false;  // a line of the input, or of the ledger, is about pages
  ledger& book_;
  runSettings settings_;
  std::unique_ptr<http::exchangePool> pool_;

  std::size_t position_ = 0;  // the next call of the input to look at

  std::unordered_map<std::uint64_t, std::unique_ptr<job>> running_;
  std::vector<std::unique_ptr<job>> waiting_;  // to be sent again, each when its time comes
  std::deque<std::unique_ptr<job>> blocked_;   // wait for the calls in flight to free the budget

  // What every run on the out-dir spent, in thousandths of a Credit: the charges told, and the
  // worst case of each call whose charge was never told.
  std::int64_t spent_ = 0;
  // Of those worst cases, the ones of tasks and unknown calls of earlier runs, by call.
  std::unordered_map<std::uint32_t, std::int64_t> heldBefore_;
  std::int64_t reserved_ = 0;  // the worst case of calls in flight or waiting
  std::int64_t chargedBefore_ = 0;
  std::int64_t chargedNow_ = 0;  // Credits
  std::uint32_t answeredNow_ = 0;
  std::uint32_t counts_[8] = {};  // calls by stage
  std::int64_t items_ = 0;        // of the answered calls of one page
  std::int64_t pageItems_ = 0;    // of the answered pages of calls of more
  std::int64_t pagesDone_ = 0;    // those pages

  std::chrono::steady_clock::time_point began_;
  std::chrono::steady_clock::time_point backoffUntil_;
  std::chrono::steady_clock::time_point graceEnd_;
  std::chrono::steady_clock::time_point shown_;
  std::chrono::steady_clock::time_point logged_;
  bool stopping_ = false;
  bool interrupted_ = false;
  std::exception_ptr stopped_;
  std::uint64_t random_;
  int silent_ = 0;  // exchanges in a row that ended with no answer at all
  std::chrono::steady_clock::time_point silentSince_;
};

}  // namespace ulvano::batch
