// The scheduler of a batch: one thread, one exchange pool, a queue in input order, and the
// ledger written as each outcome arrives.
#include "ulvano/commands/batch/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string_view>
#include <unordered_set>

#include "ulvano/base/exit_code.h"
#include "ulvano/base/failures.h"
#include "ulvano/base/text/wording.h"
#include "ulvano/service/answers.h"
#include "ulvano/service/credits.h"
#include "ulvano/service/failure_of.h"
#include "ulvano/service/protocol.h"
#include "ulvano/service/retry_after.h"

namespace ulvano::batch {

namespace {

using clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest the service's request to slow down is followed, and how often progress is redrawn.
constexpr milliseconds longestWait{60000};
constexpr milliseconds redrawEvery{250};
// Where no terminal shows the line, how often a line of progress is written instead.
constexpr milliseconds logEvery{10000};
// A service that stops answering: every exchange ends with no answer at all (connections refused
// or lost) for this long, and at least so many times, stops the run.
constexpr milliseconds silenceLimit{10000};
constexpr int silentEnds = 4;
constexpr milliseconds silentPause{1000};
// How many calls that failed, or whose answer is missing, are named one by one.
constexpr std::size_t namedCalls = 10;
// How long the service is asked to hold a task fetch open for a run that is still going.
constexpr const char* fetchWait = "30";

// The exit statuses of failures that the same call meets again: no such endpoint, a bad parameter.
bool lasting(int exit) { return exit == exitStatus::noEndpoint || exit == exitStatus::refused; }

std::int64_t thousandths(std::int64_t credits) {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max() / 4000;
  return std::min(credits, most) * 1000;
}

}  // namespace

// One exchange the run has in hand: a price quote, the paid call, or the fetch of its task.
struct batchRun::job {
  enum class kind { quote, call, fetch } what = kind::call;
  std::size_t call = 0;
  std::uint32_t lineNumber = 0;
  text::fingerprint key;
  std::string task;  // the id of the task it became
  callLine line;
  std::unique_ptr<keptAnswer> kept;
  service::request sent;  // what the service is asked
  std::optional<http::tracer> traced;
  http::request req;          // the same, ready for the pool
  int attempts = 0;           // tries that came back with nothing done
  std::int64_t reserved = 0;  // thousandths of a Credit held for it
  bool worstKnown = false;    // reserved is the call's worst case: its cap or its quote's max
  bool reservedYet = false;
  bool resent = false;  // its outcome was unknown before: a failure of this try leaves it so
  clock::time_point readyAt;
  // Of a call that asks for more than one page: the page this job is about, the cursor it sends
  // (none on the first), the fingerprints of every cursor its pages gave so far, and why its pages
  // stop, for the line that says so.
  std::uint32_t page = 1;
  std::optional<std::string> cursor;
  std::unordered_set<std::uint64_t> cursors;
  chainStop stop = chainStop::none;
  bool afterAnswer = false;  // its call stands answered by the page before, until this one's outcome
  bool paged() const { return line.pages != 1; }
};

batchRun::batchRun(const http::cancellation& cancel, const service::client& c, callFile& calls, ledger& book,
                   runSettings settings)
    : cancel_(cancel),
      client_(c),
      calls_(calls),
      table_(calls.table()),
      pages_(calls.table().size()),
      paged_(!calls.pagedEndpoints().empty()),
      book_(book),
      settings_(std::move(settings)) {
  counts_[static_cast<int>(stage::fresh)] = table_.size();
  random_ = std::random_device{}();
}

batchRun::~batchRun() = default;

void batchRun::setStage(std::size_t call, stage s, int exit, std::uint32_t items, const std::string& name) {
  const auto index = static_cast<std::uint32_t>(call);
  callRecord record = table_.get(index);
  --counts_[static_cast<int>(record.stage)];
  ++counts_[static_cast<int>(s)];
  if (record.stage == stage::answered) items_ -= record.items;
  record.stage = s;
  record.exit = static_cast<std::uint8_t>(exit);
  if (s == stage::answered) {
    items_ += items;
    record.items = items;
  }
  if (s == stage::answered || s == stage::missing || (s == stage::task && !name.empty())) {
    record.nameAt = table_.keepName(name);
    record.nameLength = static_cast<std::uint16_t>(name.size());
  }
  table_.put(index, record);
}

namespace {

// How far a call has gone, as the ledger shows it: a line never moves a call back, so that no
// failure of a later fetch, resend or gateway makes a call that was charged, answered or made a
// task sendable again, nor one whose first sending is unknown.
int rankOf(stage s) {
  switch (s) {
    case stage::fresh:
      return 0;
    case stage::failed:
    case stage::skipped:
      return 1;
    case stage::unknown:
      return 2;
    case stage::task:
      return 3;
    case stage::charged:
    case stage::missing:
    case stage::answered:
      break;
  }
  return 4;
}

}  // namespace

void batchRun::readLedger() {
  // Calls whose last line is "sending": the outcome of that try is still to come.
  std::unordered_set<std::uint32_t> pending;
  // The worst case of each call whose last try's charge is not told yet, in thousandths.
  std::unordered_map<std::uint32_t, std::int64_t> worst;
  // Pages whose answer is no longer whole: the call's pages go no further.
  std::vector<std::pair<std::uint32_t, std::string>> missingPages;
  auto raise = [&](std::uint32_t call, stage s, int exit) {
    const int now = rankOf(table_.get(call).stage);
    if (now <= rankOf(s) && now < rankOf(stage::answered)) setStage(call, s, exit);
  };
  book_.read([&](const outcome& o) {
    const auto found = table_.find(text::fingerprintOf(o.key));
    if (!found) return;  // a call no longer in the input, or of another shard
    const std::uint32_t call = *found;
    if (o.charged) chargedBefore_ += *o.charged;
    if (o.page && !pageLine(call, o)) return;
    const std::string& s = o.status;
    // A try that began and never told its end went out, and may have run.
    if (pending.erase(call) > 0 && (s == status::sending || s == status::unknown))
      raise(call, stage::unknown, exitStatus::failure);
    if (s == status::sending) {
      pending.insert(call);
      if (o.worst) worst[call] = thousandths(*o.worst);
      return;
    }
    if (s == status::unsent) {
      // That try never went out: the call stands where it stood.
    } else if (s == status::answered) {
      struct stat st {};
      const std::string path = settings_.outDir + "/" + o.file;
      const bool whole = !o.file.empty() && ::stat(path.c_str(), &st) == 0 && o.bytes && st.st_size == *o.bytes;
      // Charged, and not there: it is not paid for again, and the run does not count it answered.
      if (o.page) {
        const auto items = static_cast<std::uint64_t>(std::max<std::int64_t>(o.items.value_or(0), 0));
        setStage(call, stage::answered, 0, 0, o.file);
        pages_.answered(call, o.file, items, o.nextCursor, stopNamed(o.stop));
        pageItems_ += static_cast<std::int64_t>(items);
        ++pagesDone_;
        if (!whole) missingPages.emplace_back(call, o.file);
      } else if (whole) {
        setStage(call, stage::answered, 0, o.items ? static_cast<std::uint32_t>(*o.items) : 0, o.file);
      } else {
        setStage(call, stage::missing, exitStatus::failure, 0, o.file);
      }
    } else if (s == status::task || !o.task.empty()) {
      // A task is fetched, never sent again, whatever happened to a fetch of it.
      if (rankOf(table_.get(call).stage) < rankOf(stage::task))
        setStage(call, stage::task, exitStatus::notFinished, 0, o.task);
    } else if (s == status::charged) {
      raise(call, stage::charged, o.exit);
    } else if (s == status::failed || s == status::skipped) {
      raise(call, s == status::failed ? stage::failed : stage::skipped, o.exit);
    } else {
      raise(call, stage::unknown, exitStatus::failure);
    }
    const stage now = table_.get(call).stage;
    if (now != stage::unknown && now != stage::task) worst.erase(call);
  });
  if (const std::optional<std::uint32_t> call = mendCutLine()) {
    pending.erase(*call);
    worst.erase(*call);
  }
  for (const std::uint32_t call : pending) raise(call, stage::unknown, exitStatus::failure);
  for (const auto& [call, file] : missingPages) {
    if (table_.get(call).stage != stage::answered) continue;
    const chainRecord r = pages_.get(call);
    pageItems_ -= static_cast<std::int64_t>(r.items);
    setStage(call, stage::missing, exitStatus::failure, 0, file);
  }
  // A budget is the out-dir's: what earlier runs were charged counts, and a call whose charge was
  // never told may have cost its worst case.
  spent_ = thousandths(chargedBefore_);
  for (const auto& [call, held] : worst) {
    const stage now = table_.get(call).stage;
    if (now != stage::unknown && now != stage::task) continue;
    heldBefore_.emplace(call, held);
    spent_ += held;
  }
}

std::optional<std::uint32_t> batchRun::callAt(std::uint32_t line) const {
  // The calls are in input order: their first lines ascend.
  std::uint32_t low = 0;
  std::uint32_t high = table_.size();
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (table_.get(middle).line < line)
      low = middle + 1;
    else
      high = middle;
  }
  if (low < table_.size() && table_.get(low).line == line) return low;
  return std::nullopt;
}

std::optional<std::uint32_t> batchRun::mendCutLine() {
  // A line that a full disk or a kill cut short says a call was answered: when the answer it
  // names is there whole, the call is answered, and the line is written again whole.
  std::optional<outcome> o = book_.cutOutcome();
  // A page's line is left cut: its page stands as sent, with its outcome unknown.
  if (!o || o->status != status::answered || !o->bytes || o->page) return std::nullopt;
  const std::string own = "answers/" + std::to_string(o->line);
  const bool named = o->file.rfind(own, 0) == 0 && o->file.size() > own.size() &&
                     (o->file[own.size()] == '-' || o->file[own.size()] == '.') &&
                     o->file.find('/', own.size()) == std::string::npos;
  struct stat st {};
  const std::string path = settings_.outDir + "/" + o->file;
  if (!named || ::stat(path.c_str(), &st) != 0 || st.st_size != *o->bytes) return std::nullopt;
  const std::optional<std::uint32_t> call = callAt(o->line);
  if (!call || rankOf(table_.get(*call).stage) >= rankOf(stage::answered)) return std::nullopt;
  setStage(*call, stage::answered, 0, o->items ? static_cast<std::uint32_t>(*o->items) : 0, o->file);
  if (o->charged) chargedBefore_ += *o->charged;
  o->key = calls_.read(table_.get(*call)).key;
  o->exit = 0;
  book_.append(*o);
  return call;
}

std::string batchRun::answerFile(std::size_t call) const {
  const callRecord record = table_.get(static_cast<std::uint32_t>(call));
  if (record.stage != stage::answered) return {};
  return table_.name(record);
}

batchRun::callPages batchRun::pagesOf(std::size_t call) const {
  const auto index = static_cast<std::uint32_t>(call);
  const callRecord record = table_.get(index);
  const bool answered = record.stage == stage::answered || record.stage == stage::missing;
  const chainRecord r = paged_ ? pages_.get(index) : chainRecord{};
  if (!r.paged) return {answered ? 1u : 0u, answered ? record.items : 0, false};
  return {r.answered, static_cast<std::int64_t>(r.items), answered && r.stop == chainStop::none};
}

tally batchRun::run() {
  readLedger();
  began_ = clock::now();
  backoffUntil_ = began_;
  logged_ = began_;
  pool_ = client_.http->pool(settings_.jobs);
  try {
    sendAll();
    book_.sync();
  } catch (...) {
    // The ledger cannot be written (a full disk): nothing more is sent, since nothing more could
    // be recorded, and the calls in flight are left to the next run, as unknown.
    stopped_ = std::current_exception();
    stopping_ = true;
    for (const auto& [id, j] : running_) pool_->abandon(id);
    running_.clear();
    waiting_.clear();
    blocked_.clear();
  }
  if (settings_.progress) settings_.progress("");
  tally t = tallied();
  t.failedNamed = failuresNamed();
  t.missingNamed = missingNamed();
  return t;
}

tally batchRun::standing() {
  readLedger();
  return tallied();
}

std::vector<std::string> batchRun::answerFiles(std::size_t call) const {
  const auto index = static_cast<std::uint32_t>(call);
  const chainRecord r = paged_ ? pages_.get(index) : chainRecord{};
  std::vector<std::string> names;
  if (!r.paged) {
    if (std::string one = answerFile(call); !one.empty()) names.push_back(std::move(one));
    return names;
  }
  // A call with a page missing gives no items, as a call whose answer is missing gives none.
  if (table_.get(index).stage == stage::missing) return names;
  for (const std::uint64_t at : pages_.files(r)) names.push_back(pages_.fileAt(at));
  return names;
}

std::vector<std::string> batchRun::missingNamed() const {
  std::vector<std::string> named;
  for (std::uint32_t call = 0; call < table_.size() && named.size() < namedCalls; ++call) {
    const callRecord record = table_.get(call);
    if (record.stage != stage::missing) continue;
    const std::string file = table_.name(record);
    named.push_back("line " + std::to_string(record.line) + ": " +
                    (file.empty() ? std::string("its answer") : settings_.outDir + "/" + file));
  }
  return named;
}

std::vector<std::string> batchRun::failuresNamed() const {
  std::vector<std::uint32_t> first;  // the first calls that failed, in input order
  for (std::uint32_t call = 0; call < table_.size() && first.size() < namedCalls; ++call) {
    const stage s = table_.get(call).stage;
    if (s == stage::failed || s == stage::charged) first.push_back(call);
  }
  std::vector<std::string> reasons(first.size());
  if (first.empty()) return reasons;
  try {
    // Why each failed is in the ledger: its last failure's reason.
    book_.read([&](const outcome& o) {
      if (o.status != status::failed && o.status != status::charged) return;
      const auto found = table_.find(text::fingerprintOf(o.key));
      const auto at = found ? std::find(first.begin(), first.end(), *found) : first.end();
      if (at != first.end()) reasons[static_cast<std::size_t>(at - first.begin())] = o.reason;
    });
  } catch (const std::exception&) {
    // The calls are named without their reasons; the final line counts them all the same.
  }
  for (std::size_t i = 0; i < first.size(); ++i)
    reasons[i] = "line " + std::to_string(table_.get(first[i]).line) + (reasons[i].empty() ? "" : ": " + reasons[i]);
  return reasons;
}

void batchRun::sendAll() {
  for (;;) {
    if (cancel_.cancelled() && !interrupted_) {
      // The first interrupt: nothing more goes out, and the calls in flight may end.
      interrupted_ = true;
      stopping_ = true;
      graceEnd_ = clock::now() + settings_.grace;
    }
    if (interrupted_ && (cancel_.count() > 1 || clock::now() >= graceEnd_)) {
      abandonAll();
      break;
    }
    if (stopping_) {
      waiting_.clear();
      blocked_.clear();
    }
    fill();
    // Calls not yet looked at wait while every job holds back, and end the run only once stopped.
    const bool more = !stopping_ && position_ < table_.size();
    if (running_.empty() && waiting_.empty() && blocked_.empty() && !more) break;
    // After the interrupt the cancellation is always readable: it only bounds the waits then.
    auto ends = pool_->wait(nextWake(), interrupted_ ? -1 : cancel_.wakeFd());
    for (auto& end : ends) ended(end);
    book_.syncIfDue();
    showProgress();
  }
}

tally batchRun::tallied() const {
  tally t;
  t.calls = table_.size();
  t.answered = counts_[static_cast<int>(stage::answered)];
  t.missing = counts_[static_cast<int>(stage::missing)];
  t.failed = counts_[static_cast<int>(stage::failed)] + counts_[static_cast<int>(stage::charged)];
  t.unknown = counts_[static_cast<int>(stage::unknown)];
  t.tasks = counts_[static_cast<int>(stage::task)];
  t.skipped = counts_[static_cast<int>(stage::skipped)];
  t.unsent = counts_[static_cast<int>(stage::fresh)];
  t.charged = chargedBefore_ + chargedNow_;
  t.chargedNow = chargedNow_;
  t.items = items_ + pageItems_;
  t.stopped = stopped_;
  t.interrupted = interrupted_;
  for (std::uint32_t call = table_.size(); call-- > 0 && t.answered < t.calls;) {
    const callRecord record = table_.get(call);
    if (record.stage == stage::answered) continue;
    t.lastExit = record.stage == stage::fresh || record.stage == stage::skipped ? exitStatus::spendLimit : record.exit;
    break;
  }
  if (paged_) tallyPages(t);
  return t;
}

milliseconds batchRun::nextWake() const {
  const auto now = clock::now();
  auto until = now + redrawEvery;
  if (interrupted_) until = std::min(until, std::min(graceEnd_, now + milliseconds(50)));
  for (const auto& j : waiting_) until = std::min(until, std::max(j->readyAt, backoffUntil_));
  return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(until - now));
}

void batchRun::fill() {
  while (!stopping_ && running_.size() < settings_.jobs && clock::now() >= backoffUntil_) {
    std::unique_ptr<job> j = nextJob();
    if (!j) return;
    if (!launch(j)) return;  // held back for the budget
  }
}

std::unique_ptr<batchRun::job> batchRun::nextJob() {
  const auto now = clock::now();
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if ((*it)->readyAt > now) continue;
    std::unique_ptr<job> j = std::move(*it);
    waiting_.erase(it);
    return j;
  }
  if (!blocked_.empty()) {
    std::unique_ptr<job> j = std::move(blocked_.front());
    blocked_.pop_front();
    return j;
  }
  while (position_ < table_.size()) {
    const std::size_t call = position_++;
    const callRecord record = table_.get(static_cast<std::uint32_t>(call));
    auto j = std::make_unique<job>();
    j->call = call;
    j->lineNumber = record.line;
    j->key = record.key;
    switch (record.stage) {
      case stage::answered:
        if (paged_ && pages_.get(static_cast<std::uint32_t>(call)).paged) break;  // its pages may go on
        continue;
      case stage::charged:
      case stage::missing:
        continue;
      case stage::failed:
        // A failure that the same call would meet again is not sent again unless asked.
        if (!settings_.retryFailed && lasting(record.exit)) continue;
        break;
      case stage::unknown:
        if (!settings_.resendUnknown) continue;
        j->resent = true;
        break;
      case stage::task:
        j->what = job::kind::fetch;
        j->task = table_.name(record);
        if (const auto held = heldBefore_.find(j->call); held != heldBefore_.end()) {
          // Its worst case is held for it until its answer tells the charge.
          spent_ -= held->second;
          reserved_ += held->second;
          j->reserved = held->second;
          j->reservedYet = true;
          heldBefore_.erase(held);
        }
        break;
      default:
        break;
    }
    j->line = calls_.read(record);
    resumePages(*j);
    if (record.stage == stage::answered) {
      // Answered pages are never asked again: only pages after them, when the call's pages go on.
      const chainRecord r = pages_.get(static_cast<std::uint32_t>(call));
      const bool ended = r.stop != chainStop::none && r.stop != chainStop::pages;
      const bool done = j->line.pages != allPages && r.answered >= j->line.pages;
      if (ended || done || !j->cursor) continue;
      j->afterAnswer = true;
    }
    return j;
  }
  return nullptr;
}

// The budget holds each call's worst case from before it is sent until its charge is known. A
// call whose worst case cannot fit even once the calls in flight are done is skipped; one that
// may fit then waits for them.
batchRun::room batchRun::reserve(job& j) {
  if (!settings_.maxSpend || j.reservedYet) return room::fits;
  const std::string& cap = j.line.maxPrice ? *j.line.maxPrice : settings_.maxPrice.value_or("");
  if (!cap.empty()) {
    const std::optional<service::credits> amount = service::creditsIn(cap);
    j.reserved = amount ? amount->thousandths() : 0;
  } else if (!j.worstKnown) {
    j.what = job::kind::quote;  // its worst case is what the service's quote says
    return room::fits;
  }
  // With nothing in flight or waiting, nothing will free the budget: what does not fit now never will.
  const bool settled = running_.empty() && waiting_.empty();
  if (spent_ + j.reserved > *settings_.maxSpend || (settled && spent_ + reserved_ + j.reserved > *settings_.maxSpend)) {
    verdict v;
    v.exit = exitStatus::spendLimit;
    v.reason = "not sent: its worst case, " + text::withCommas((j.reserved + 999) / 1000) +
               " credits, does not fit in what is left of --max-spend";
    j.stop = chainStop::budget;
    record(j, status::skipped, v);
    setStage(j.call, stage::skipped, exitStatus::spendLimit);
    return room::none;
  }
  if (spent_ + reserved_ + j.reserved > *settings_.maxSpend) return room::later;
  reserved_ += j.reserved;
  j.reservedYet = true;
  return room::fits;
}

bool batchRun::launch(std::unique_ptr<job>& j) {
  if (j->what != job::kind::fetch) {
    switch (reserve(*j)) {
      case room::fits:
        break;
      case room::none:
        return true;
      case room::later:
        blocked_.push_back(std::move(j));
        return false;
    }
  }
  send(std::move(j));
  return true;
}

void batchRun::send(std::unique_ptr<job> j) {
  const callLine& line = j->line;
  if (j->what != job::kind::quote) {
    j->kept = std::make_unique<keptAnswer>(settings_.outDir, j->lineNumber, j->paged() ? j->page : 0);
  }
  if (j->what == job::kind::fetch) {
    j->sent = service::client::taskRequest(j->task, {{"wait", {fetchWait}}}, j->kept.get());
  } else {
    service::endpointCall c;
    c.endpoint = line.endpoint;
    if (!line.provider.empty()) c.query["provider"] = {line.provider};
    c.body = j->cursor ? withCursor(line.params, *j->cursor) : line.params;
    const std::optional<std::string>& cap = line.maxPrice ? line.maxPrice : settings_.maxPrice;
    if (cap) c.maxPriceUSD = service::usdOfCredits(*cap);
    // The same call from the same out-dir always carries the same key, so that a service that
    // honours it answers a call sent again without charging it twice.
    c.idempotencyKey = book_.salt() + "-" + j->key.hex() + (j->page > 1 ? "-p" + std::to_string(j->page) : "");
    j->sent = j->what == job::kind::quote ? service::client::quoteRequest(std::move(c))
                                          : service::client::dataRequest(std::move(c), j->kept.get());
  }

  try {
    j->req = client_.prepare(j->sent, j->traced);
    if (j->what == job::kind::call) record(*j, status::sending, verdict{});
    const std::uint64_t id = pool_->start(j->req);
    running_.emplace(id, std::move(j));
  } catch (...) {
    // Nothing went out. A missing key, or an out-dir that cannot be written, fails every call
    // alike; whatever it was, a task stays a task.
    verdict v = notSent(std::current_exception());
    v.endsRun = true;
    if (j->what == job::kind::fetch) return stop(v);
    apply(std::move(j), std::move(v));
  }
}

void batchRun::ended(http::exchangeEnd& end) {
  const auto it = running_.find(end.id);
  if (it == running_.end()) return;
  std::unique_ptr<job> j = std::move(it->second);
  running_.erase(it);
  heard(end);
  if (j->what == job::kind::quote) return quoteEnded(std::move(j), end);
  verdict v = judge(end, *j->kept, j->sent);
  apply(std::move(j), std::move(v));
}

void batchRun::quoteEnded(std::unique_ptr<job> j, http::exchangeEnd& end) {
  verdict v;
  if (end.failure) {
    v = notSent(end.headInHand ? end.failure : service::client::exchangeFailure(j->sent, end.failure));
    // A quote is free: one that went astray is asked again.
    v.how = verdict::fate::retry;
    return again(std::move(j), v, false);
  }
  if (end.result.status != 200) {
    v = notSent(std::make_exception_ptr(service::failureOf(end.result)));
    if (end.result.status == 429 || end.result.status == 503) {
      v.how = verdict::fate::retry;
      v.wait = service::retryAfter(end.result.header.first(service::retryAfterHeader));
      return again(std::move(j), v, true);
    }
    return apply(std::move(j), std::move(v));
  }
  const service::quoteAnswer q = service::readQuote(end.result.body);
  if (!q.max) {
    v.exit = exitStatus::spendLimit;
    v.reason = "not sent: the quote has no upper bound; give it a max_price, or pass --max-price";
    j->stop = chainStop::budget;
    record(*j, status::skipped, v);
    setStage(j->call, stage::skipped, exitStatus::spendLimit);
    return;
  }
  if (stopping_) return;
  j->what = job::kind::call;
  j->reserved = thousandths(*q.max);
  j->worstKnown = true;
  // Sent as soon as the budget lets it, ahead of calls not yet quoted.
  launch(j);
}

void batchRun::record(const job& j, const char* s, const verdict& v) {
  outcome o;
  o.line = j.lineNumber;
  o.status = s;
  o.exit = v.exit;
  o.request = v.request;
  o.task = j.what == job::kind::fetch ? j.task : v.task;
  o.estimated = v.estimated;
  o.charged = v.charged;
  o.file = v.file;
  o.bytes = v.bytes;
  o.items = v.items;
  o.reason = v.reason;
  if (j.reservedYet && std::string_view(s) == status::sending) o.worst = (j.reserved + 999) / 1000;
  if (j.paged()) {
    o.page = j.page;
    o.cursor = j.cursor;
    if (std::string_view(s) == status::answered) o.nextCursor = service::readPage(v.page.value_or("")).nextCursor;
    if (std::string_view(s) != status::sending) o.stop = stopWord(j.stop);
  }
  book_.append(o, j.line.key);
}

void batchRun::again(std::unique_ptr<job> j, const verdict& v, bool serviceAsked) {
  // What happened to this try is an outcome too: a run killed while the call waits to go again
  // must know that nothing was charged. A quote or a fetch leaves nothing to record: it is free.
  const bool last = j->attempts >= settings_.retries;
  if (last) j->stop = chainStop::failure;
  if (j->what == job::kind::call) record(*j, stopping_ && !last ? status::unsent : status::failed, v);
  if (stopping_ || last) {
    if (j->what == job::kind::fetch) return keepTask(*j);
    if (j->reservedYet) reserved_ -= j->reserved;
    // A call the run stopped before it could try again stands where it stood.
    if (last) setStage(j->call, j->resent ? stage::unknown : stage::failed, v.exit);
    if (last && j->what == job::kind::quote) record(*j, status::failed, v);
    return;
  }
  ++j->attempts;
  // Retry-After as the service gave it, or a wait that doubles with each try; a little more at
  // random, so that jobs waiting together do not come back in one burst.
  milliseconds wait = v.wait ? *v.wait : milliseconds(500) * (1 << std::min(j->attempts, 7));
  random_ = random_ * 6364136223846793005ULL + 1442695040888963407ULL;
  const auto spread = static_cast<std::uint64_t>(std::min(wait, longestWait).count() / 10 + 100);
  wait = std::min(wait + milliseconds(static_cast<std::int64_t>((random_ >> 33) % spread)), longestWait);
  j->readyAt = clock::now() + wait;
  // When the service asks for it, every job waits, not only the one it answered.
  if (serviceAsked) backoffUntil_ = std::max(backoffUntil_, j->readyAt);
  waiting_.push_back(std::move(j));
}

void batchRun::apply(std::unique_ptr<job> j, verdict v) {
  const std::size_t call = j->call;
  // Whatever the outcome but a try to come again, the call no longer stands at the page before.
  if (v.how != verdict::fate::retry) j->afterAnswer = false;
  auto release = [&] {
    if (j->reservedYet) reserved_ -= j->reserved;
    j->reservedYet = false;
  };
  auto pay = [&](std::optional<std::int64_t> credits) {
    // A charge not told is taken as the worst case the budget held for it.
    spent_ += credits ? thousandths(*credits) : j->reserved;
    if (credits) chargedNow_ += *credits;
  };
  switch (v.how) {
    case verdict::fate::answered: {
      const service::pageAnswer page = service::readPage(v.page.value_or(""));
      if (j->paged()) j->stop = stopAfter(page, v.items, j->page, j->line.pages, j->cursors);
      record(*j, status::answered, v);
      release();
      pay(v.charged);
      ++answeredNow_;
      if (!j->paged()) {
        setStage(call, stage::answered, 0, v.items ? static_cast<std::uint32_t>(*v.items) : 0, v.file);
        break;
      }
      setStage(call, stage::answered, 0, 0, v.file);
      if (!nextPage(*j, v, page)) break;
      // The next page goes before calls not yet begun, as soon as a job is free.
      waiting_.insert(waiting_.begin(), std::move(j));
      return;
    }
    case verdict::fate::task:
      if (j->what == job::kind::call) {
        j->task = v.task;
        v.exit = exitStatus::notFinished;
        record(*j, status::task, v);
        setStage(call, stage::task, exitStatus::notFinished, 0, v.task);
      }
      // Fetched at once; the service holds the fetch open until the run ends or its wait does.
      j->what = job::kind::fetch;
      if (stopping_) {
        keepTask(*j);
        break;
      }
      j->readyAt = clock::now();
      waiting_.insert(waiting_.begin(), std::move(j));
      return;
    case verdict::fate::retry:
      return again(std::move(j), v, v.slowDown);
    case verdict::fate::unknown:
      if (j->what == job::kind::fetch) return again(std::move(j), v, false);  // a fetch is free to ask again
      j->stop = chainStop::failure;
      record(*j, status::unknown, v);
      setStage(call, stage::unknown, v.exit);
      // Whatever it cost, it may have cost the whole of its worst case.
      release();
      spent_ += j->reserved;
      break;
    case verdict::fate::charged:
    case verdict::fate::failed:
      if (j->what == job::kind::fetch) {
        // The task ran and stays one: a later run fetches it, free. Its charge is told with its
        // answer.
        v.charged.reset();
        record(*j, status::task, v);
        keepTask(*j);
        break;
      }
      j->stop = chainStop::failure;
      if (v.how == verdict::fate::failed) {
        record(*j, status::failed, v);
        release();
        setStage(call, j->resent ? stage::unknown : stage::failed, v.exit);
        break;
      }
      record(*j, status::charged, v);
      release();
      pay(v.charged);
      setStage(call, stage::charged, v.exit);
      break;
  }
  if (v.endsRun) stop(v);
}

void batchRun::heard(const http::exchangeEnd& end) {
  if (stopping_) return;
  if (end.headInHand || !end.failure) {
    silent_ = 0;
    return;
  }
  const auto now = clock::now();
  if (silent_++ == 0) silentSince_ = now;
  // Nothing new goes out for a while, all jobs together, so that a service that is down meets a
  // few tries, not every call of the input.
  if (silent_ > 1) backoffUntil_ = std::max(backoffUntil_, now + silentPause);
  if (silent_ < silentEnds || now - silentSince_ < silenceLimit) return;
  std::string cause;
  try {
    std::rethrow_exception(end.failure);
  } catch (const std::exception& e) {
    cause = e.what();
  }
  verdict v;
  v.exit = exitStatus::failure;
  v.reason = "the service does not answer: every connection for " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silenceLimit).count()) +
             " s was refused or lost (" + cause + "); run the same command again once it answers";
  v.failure = std::make_exception_ptr(std::runtime_error(v.reason));
  stop(v);
}

bool batchRun::pageLine(std::uint32_t call, const outcome& o) {
  // Pages an earlier run followed count, and their answers give items, whatever the input says now.
  paged_ = true;
  chainRecord r = pages_.get(call);
  if (!r.paged) {
    r.paged = true;
    pages_.put(call, r);
  }
  if (*o.page <= r.answered) return false;
  if (*o.page > r.answered + 1) {
    // Pages before it whose lines are not there: the next page sent is numbered after this one, so
    // that no page is asked again under the number, and the key, of another.
    r.answered = *o.page - 1;
    pages_.put(call, r);
  }
  // The first line about the page after an answered one: the call stands at that page, not sent.
  if (r.answered > 0 && table_.get(call).stage == stage::answered) setStage(call, stage::fresh, 0);
  return true;
}

void batchRun::resumePages(job& j) {
  if (!paged_) return;
  chainRecord r = pages_.get(static_cast<std::uint32_t>(j.call));
  if (j.paged() && !r.paged) {
    // Counted with the calls of pages from now on, whatever becomes of its first.
    r.paged = true;
    pages_.put(static_cast<std::uint32_t>(j.call), r);
  }
  if (!r.paged || r.answered == 0) return;
  j.page = r.answered + 1;
  j.cursor = pages_.nextCursor(r);
  j.cursors = pages_.cursors(r);
}

bool batchRun::nextPage(job& j, const verdict& v, const service::pageAnswer& page) {
  const auto items = static_cast<std::uint64_t>(std::max<std::int64_t>(v.items.value_or(0), 0));
  pages_.answered(static_cast<std::uint32_t>(j.call), v.file, items, page.nextCursor, j.stop);
  pageItems_ += static_cast<std::int64_t>(items);
  ++pagesDone_;
  if (j.stop != chainStop::none || stopping_) return false;
  // The same call again, with the cursor the page gave: a paid call of its own in every respect.
  j.cursors.insert(cursorPrint(*page.nextCursor));
  j.cursor = page.nextCursor;
  ++j.page;
  j.what = job::kind::call;
  j.task.clear();
  j.kept.reset();
  j.traced.reset();
  j.attempts = 0;
  j.reserved = 0;
  j.worstKnown = false;
  j.reservedYet = false;
  j.resent = false;
  j.afterAnswer = true;
  j.readyAt = clock::now();
  return true;
}

void batchRun::tallyPages(tally& t) const {
  t.paged = true;
  for (std::uint32_t call = 0; call < table_.size(); ++call) {
    const stage s = table_.get(call).stage;
    const chainRecord r = pages_.get(call);
    if (!r.paged) {
      if (s == stage::answered) ++t.pages;
      continue;
    }
    t.pages += r.answered;
    chainStop why = chainStop::none;
    if (s == stage::answered) {
      why = r.stop;
      // Its pages go on in a later run: not answered yet, and not sent.
      if (why == chainStop::none) {
        --t.answered;
        ++t.unsent;
      }
    } else if (s == stage::skipped) {
      why = chainStop::budget;
    } else if (s == stage::failed || s == stage::charged || s == stage::unknown) {
      why = chainStop::failure;
    }
    ++t.stops[static_cast<std::size_t>(why)];
  }
}

void batchRun::keepTask(job& j) {
  // The task stays, for a later run to fetch; what it costs may be all its worst case.
  if (!j.reservedYet) return;
  reserved_ -= j.reserved;
  spent_ += j.reserved;
  j.reservedYet = false;
}

void batchRun::stop(const verdict& v) {
  if (stopped_) return;
  stopped_ = v.failure;
  stopping_ = true;
  book_.note("stopped", v.reason, v.exit);
}

void batchRun::abandonAll() {
  for (auto& [id, j] : running_) pool_->abandon(id);
  while (!running_.empty()) {
    auto ends = pool_->wait(milliseconds(0), -1);
    if (ends.empty()) break;
    for (auto& end : ends) ended(end);
  }
  waiting_.clear();
  blocked_.clear();
}

void batchRun::showProgress() {
  const auto at = clock::now();
  const bool redraw = settings_.progress && at - shown_ >= redrawEvery;
  const bool log = settings_.progressLine && at - logged_ >= logEvery;
  if (!redraw && !log) return;
  const std::string text = progressText(figuresAt(at));
  if (redraw) {
    shown_ = at;
    settings_.progress(text);
  }
  if (log) {
    logged_ = at;
    settings_.progressLine(text);
  }
}

progressFigures batchRun::figuresAt(clock::time_point at) const {
  progressFigures f;
  f.calls = table_.size();
  f.answered = counts_[static_cast<int>(stage::answered)];
  // A call whose next page is on its way stands answered, and is not yet.
  if (paged_) {
    const auto going = [](const job& j) { return j.afterAnswer; };
    for (const auto& [id, j] : running_) f.answered -= going(*j);
    for (const auto& j : waiting_) f.answered -= going(*j);
    for (const auto& j : blocked_) f.answered -= going(*j);
    f.pages = pagesDone_;
  }
  f.failed = counts_[static_cast<int>(stage::failed)] + counts_[static_cast<int>(stage::charged)];
  f.credits = settings_.maxSpend ? chargedBefore_ + chargedNow_ : chargedNow_;
  if (settings_.maxSpend) f.budget = *settings_.maxSpend / 1000;
  f.items = items_ + pageItems_;
  f.seconds = std::chrono::duration<double>(at - began_).count();
  f.answeredNow = answeredNow_;
  f.name = settings_.name;
  return f;
}

}  // namespace ulvano::batch
