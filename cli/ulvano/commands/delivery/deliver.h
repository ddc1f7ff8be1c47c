// What becomes of the answer of a data call or a task fetch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "ulvano/base/failures.h"
#include "ulvano/base/files/directory.h"
#include "ulvano/base/files/private_file.h"
#include "ulvano/commands/delivery/out_target.h"
#include "ulvano/commands/delivery/rescue.h"
#include "ulvano/commands/delivery/spill.h"
#include "ulvano/http/answer.h"
#include "ulvano/http/body_sink.h"
#include "ulvano/service/answer_body.h"

namespace ulvano::data {

// The delivery of one answer. 202 with a task: body to out, then pendingError. 200: the body
// goes, as it arrives, to memory (up to 64 KiB, for standard output) or to its file; at the end
// it goes to out, or the file gets its name and an envelope goes to out; then the call summary
// goes to err. Anything else: failureOf.
//
// A status-200 answer has been paid for, so it is always kept: when anything fails after its
// head, what arrived is kept in the rescue place (rescue.h), and the failure line names that file,
// the charge and the request id.
class answerDelivery : public http::bodySink {
 public:
  answerDelivery(std::string endpoint, std::string outPath);

  // Everything local the delivery needs, settled before the request is sent, so that a paid
  // answer is not lost to it: --out's file and directory, or else the place of the spill
  // directory, held open (the directory itself is made only when an answer goes there).
  void beforeSend() override;

  bool accepts(int status, const http::headerFields& header) override;
  void write(std::string_view piece) override;

  // The exchange has ended: a is its status and head, and its body unless this took it.
  void deliver(const http::answer& a, std::ostream& out, std::ostream& err);

  // For a handler of the failure that ended the exchange: before a status-200 head, rethrows it;
  // after, keeps what arrived and throws the line that says where, with the charge, the failure
  // nested.
  [[noreturn]] void failed(const std::exception& cause);

  // After a status-200 head: " (charged N credits; request R)", or " (request R; the call may have
  // been charged)" when the service did not say what it charged. Empty before.
  std::string chargeNote() const;

  // What a finished answer's delivery found, for a caller that keeps a record of it.
  struct delivered {
    std::string file;  // the path written to; empty when the body went to standard output
    std::string requestID;
    std::uint64_t bytes = 0;
    std::optional<std::size_t> items;
    service::callMeta meta;
  };
  // Valid once deliver has delivered a finished answer.
  const delivered& result() const { return result_; }

 private:
  enum class kept { whole, partial };
  void prepare();
  void openFile();
  // Where a piece of the body goes: memory while it fits standard output, else the file.
  void store(std::string_view piece);
  std::string text(service::bodySpan span) const;
  std::string name(const std::string& requestID, std::ostream& out);
  void deliverFinished(std::ostream& out, std::ostream& err);
  std::string requestID() const;
  // Keeps the answer (or what arrived of it) unless path says where it is kept already, and throws
  // the cause's line with where it is and the charge. Called inside the cause's handler.
  [[noreturn]] void keepAndFail(const std::string& cause, kept what, std::string path = "");

  std::string endpoint_;
  std::string outPath_;  // as given
  bool prepared_ = false;
  bool charged_ = false;
  http::headerFields header_;
  std::unique_ptr<outTarget> out_;
  spillPlace spill_;
  std::string body_;  // the body while it is small enough for standard output
  files::privateFile file_;
  rescuePlace rescue_{spill_};
  std::string movedBecause_;  // why the file went to the rescue place while the body arrived
  service::answerReader reader_;
  std::string metaRequestID_;
  delivered result_;
};

// The answer of send(), for the delivery given to it: a failure after a status-200 head keeps what
// arrived and names the charge.
template <class Send>
http::answer sendFor(answerDelivery& delivery, Send send) {
  try {
    return send();
  } catch (const std::exception& e) {
    delivery.failed(e);
  }
}

// The delivery of an answer received whole, the way into delivery for tests that hold an answer in
// hand; the commands deliver through answerDelivery as the body arrives.
void deliver(const http::answer& a, const std::string& endpoint, const std::string& outPath, std::ostream& out,
             std::ostream& err);

}  // namespace ulvano::data
