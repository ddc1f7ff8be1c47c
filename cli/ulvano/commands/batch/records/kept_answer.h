// What becomes of one call of a batch: its answer kept whole in the out-dir through the same
// delivery as data --out, named once its head tells the request id, and the end of its exchange
// read into the ledger's terms.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "ulvano/commands/delivery/deliver.h"
#include "ulvano/http/body_sink.h"
#include "ulvano/http/exchange_pool.h"
#include "ulvano/service/client.h"

namespace ulvano::batch {

// The body sink of one call: a status-200 body goes, as it arrives, to answers/LINE-REQUEST.json
// in the out-dir by way of an answerDelivery, which names the file only once the body is whole.
class keptAnswer : public http::bodySink {
 public:
  // outDir is the run's out-dir; files are named relative to it in the ledger.
  // A page after the first, or any page of a call that asks for several, is named with its page:
  // answers/12-p3-req-1.json; page 0 names none.
  keptAnswer(std::string outDir, std::uint32_t line, std::uint32_t page = 0);

  bool accepts(int status, const http::headerFields& header) override;
  void write(std::string_view piece) override;

  // The file's name under the out-dir, such as answers/12-req-1.json.
  const std::string& name() const { return name_; }
  delivery::answerDelivery* delivery() { return delivery_ ? &*delivery_ : nullptr; }

 private:
  std::string outDir_;
  std::uint32_t line_;
  std::uint32_t page_;
  std::string name_;
  std::optional<delivery::answerDelivery> delivery_;
};

// How an exchange of a call or of a task fetch ended, in the ledger's terms.
struct verdict {
  enum class fate {
    answered,  // kept whole
    task,      // the service runs it as a task
    retry,     // nothing happened: ask again, after wait when the service asked for one
    failed,    // a failure that charged nothing
    charged,   // a failure after the call was charged
    unknown,   // it went out, and what became of it is not known
  } how = fate::failed;
  std::exception_ptr failure;  // for every kind but answered and task
  int exit = 0;                // the exit status the call alone would have had
  std::string reason;          // the failure's message
  std::string request, task, file;
  std::optional<std::int64_t> estimated, charged, items, bytes;
  std::optional<std::string> page;                // an answer's "page" member, as received
  std::optional<std::chrono::milliseconds> wait;  // what Retry-After asked, for a retry
  bool slowDown = false;  // the service asked for a retry (429, 503): every call waits, not this one alone
  bool endsRun = false;   // a failure that every later call would meet: nothing more is sent
};

// The verdict on one end of the request r.
verdict judge(http::exchangeEnd& end, keptAnswer& kept, const service::request& r);

// A verdict for a failure that happened before anything was sent, such as a missing key.
verdict notSent(const std::exception_ptr& failure);

}  // namespace ulvano::batch
