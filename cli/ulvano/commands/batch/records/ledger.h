// The ledger of a batch, DIR/ledger.jsonl: one JSON line for each outcome of a call, appended with
// one write as the outcome arrives, so that a process killed at any moment loses no line it
// finished; synced to disk every few seconds and at the end. It is the run's memory: a run reads
// it first, and a call it shows answered, charged or on its way is not paid for again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ulvano/base/text/fingerprint.h"

namespace ulvano::batch {

// The words of a ledger line's status.
namespace status {
inline constexpr const char* sending = "sending";    // the request is going out; no outcome yet
inline constexpr const char* answered = "answered";  // the answer is kept whole in its file
inline constexpr const char* task = "task";          // the service runs it as a task: fetch, never resend
inline constexpr const char* failed = "failed";      // a failure that charged nothing: sent again next run
inline constexpr const char* charged = "charged";    // a failure after the call was charged: never resent
inline constexpr const char* skipped = "skipped";    // not sent, for the budget
inline constexpr const char* unknown = "unknown";    // sent, and what became of it is not known
inline constexpr const char* unsent = "unsent";      // a try that never went out, as the run stopped
}  // namespace status

// One line about one call.
struct outcome {
  std::uint32_t line = 0;  // the call's first line in the input
  std::string key;         // its canonical key
  std::string status;
  int exit = 0;  // the exit status the call alone would have ended with
  std::string request;
  std::string task;
  std::optional<std::int64_t> estimated;  // Credits
  std::optional<std::int64_t> charged;    // Credits
  // On a line of sending: the worst case the budget held for it, in Credits rounded up, which an
  // outcome never told may have cost.
  std::optional<std::int64_t> worst;
  std::string file;                   // the answer's file, relative to the out-dir
  std::optional<std::int64_t> bytes;  // its size
  std::optional<std::int64_t> items;
  std::string reason;  // the failure's message
  // Of a call that asks for more than one page: the page, from 1; the cursor sent (none on the
  // first page); on an answer, the nextCursor it gave (none: null or missing); and on the line
  // that ended the call's pages in its run, why (one of the words of pageStop).
  std::optional<std::uint32_t> page;
  std::optional<std::string> cursor;
  std::optional<std::string> nextCursor;
  std::string stop;

  // The page the line is about: a line without one is about a call's only page.
  std::uint32_t pageNumber() const { return page.value_or(1); }
};

// Why a call's pages stopped, as the ledger says it.
namespace pageStop {
inline constexpr const char* end = "end";          // the list ended: hasMore false, no nextCursor, or no items
inline constexpr const char* pages = "pages";      // the pages asked for are answered
inline constexpr const char* budget = "budget";    // the next page's worst case did not fit
inline constexpr const char* loop = "loop";        // the service gave back a cursor the call had sent
inline constexpr const char* failure = "failure";  // a page failed, or its outcome is not known
}  // namespace pageStop

class ledger {
 public:
  // Opens or makes the ledger (mode 0600) and locks it for this run: a second run on the same
  // out-dir fails at once. A last line that a killed process or a full disk left unfinished is
  // cut off, and kept as cutLine().
  explicit ledger(const std::string& path);
  // Opens the ledger only to read it: no lock, no change, so that it can be read while its run
  // appends to it (a last line under way is not read).
  struct readOnly {};
  ledger(const std::string& path, readOnly);
  ~ledger();
  ledger(const ledger&) = delete;
  ledger& operator=(const ledger&) = delete;

  // Every call line so far, in order. Throws when a line other than the last cannot be read.
  void read(const std::function<void(const outcome&)>& each) const;

  // The text that keeps the calls of this out-dir apart from the same calls sent from another.
  const std::string& salt() const { return salt_; }

  // A ledger that cannot be written (a full disk, say) fails with what to free.
  void append(const outcome& o) { append(o, o.key); }
  // The same with the call's key given apart, in place of o's: a key may be as long as its input
  // line, and is written from where it lies.
  void append(const outcome& o, std::string_view key);
  // A line about the run itself, such as why it stopped.
  void note(const std::string& event, const std::string& reason, int exit);

  // Syncs when the last sync is a few seconds old; sync() does it now.
  void syncIfDue();
  void sync();

  const std::string& path() const { return path_; }
  // The unfinished last line the ledger had when it was opened, cut off since: as much of its
  // call's outcome as is there whole. Its key is never there: it is the last member.
  std::optional<outcome> cutOutcome() const;

 private:
  void settle();
  std::string keyAt(std::uint64_t offset, std::uint32_t call, const std::string& where) const;
  // One line, from its pieces in order, by one write.
  void write(std::initializer_list<std::string_view> pieces);

  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;  // where the next line goes
  // Where this run wrote each long key in full, by key and line: a later line of the same call
  // points there.
  std::map<std::pair<text::fingerprint, std::uint32_t>, std::uint64_t> longKeys_;
  std::string salt_;
  std::string cut_;
  std::chrono::steady_clock::time_point synced_;
  bool dirty_ = false;
};

}  // namespace ulvano::batch
