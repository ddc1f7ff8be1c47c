// What becomes of the answer of a data call or a task fetch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "ulvano/base/failures.h"
#include "ulvano/commands/data/answer_body.h"
#include "ulvano/commands/data/answer_file.h"
#include "ulvano/http/answer.h"
#include "ulvano/http/body_sink.h"

namespace ulvano::data {

// The delivery of one answer. 202 with a task: body to out, then pendingError. 200: the body
// goes, as it arrives, to memory (up to 64 KiB, for standard output) or to its file; at the end
// it goes to out, or the file gets its name and an envelope goes to out; then the call summary
// goes to err. Anything else: failureOf.
class answerDelivery : public http::bodySink {
 public:
  answerDelivery(std::string endpoint, std::string outPath);

  // Everything local the delivery may need, checked before the request is sent, so that a paid
  // answer is not lost to it: --out's directory and file, or else the spill directory.
  void beforeSend() override;

  bool accepts(int status, const http::headerFields& header) override;
  void write(std::string_view piece) override;

  // The exchange has ended: a are its status and head, and its body unless this took it.
  void deliver(const http::answer& a, std::ostream& out, std::ostream& err);

  // After a status-200 head the call has been charged: " (charged N credits; request ID)", for a
  // local failure to end with, so that the charge can be claimed. Empty before.
  std::string chargeNote() const;

  // What a finished answer's delivery found, for a caller that keeps a record of it.
  struct delivered {
    std::string file;  // the path written to; empty when the body went to standard output
    std::string requestID;
    std::uint64_t bytes = 0;
    std::optional<std::size_t> items;
    callMeta meta;
  };
  // Valid once deliver has delivered a finished answer.
  const delivered& result() const { return result_; }

 private:
  void resolveOut();
  void openFile();
  std::string text(bodySpan span) const;
  std::string name(const std::string& requestID);
  void deliverFinished(std::ostream& out, std::ostream& err);

  std::string endpoint_;
  std::string outPath_;  // as given
  std::string target_;   // the file --out names, its links followed
  bool resolved_ = false;
  bool direct_ = false;  // --out is no regular file: written as a whole at the end
  bool charged_ = false;
  http::headerFields header_;
  std::string body_;  // the body while it is small enough for standard output
  answerFile file_;
  std::string spillDir_;
  answerReader reader_;
  bool broken_ = false;  // the body is not JSON: the rest is read and thrown away
  std::string metaRequestID_;
  delivered result_;
};

// The answer of send(), for the delivery given to it: an interrupt after a status-200 head names
// the charge, as any other local failure does.
template <class Send>
http::answer sendFor(const answerDelivery& delivery, Send send) {
  try {
    return send();
  } catch (const cancelledError& e) {
    if (delivery.chargeNote().empty()) throw;
    throw cancelledError(e.what() + delivery.chargeNote());
  }
}

// The delivery of an answer received whole.
void deliver(const http::answer& a, const std::string& endpoint, const std::string& outPath, std::ostream& out,
             std::ostream& err);

}  // namespace ulvano::data
