// How a single call (data, tasks result) shows what became of its answer: the answer, or the
// envelope of its file, on standard output and the call's summary on standard error; a task's
// answer on standard output, then pendingError; a failure thrown as the failure it is.
#pragma once

#include <exception>
#include <ostream>
#include <string>

#include "ulvano/commands/delivery/deliver.h"
#include "ulvano/http/answer.h"

namespace ulvano::delivery {

// Shows the outcome of the answer a, which ended the exchange of delivery. endpoint names the call
// in the summary; empty when the answer names it alone.
void show(answerDelivery& delivery, const http::answer& a, const std::string& endpoint, std::ostream& out,
          std::ostream& err);

// The answer of send(), which hands delivery to the exchange, shown: a failure of the exchange
// after a status-200 head keeps what arrived and names the charge.
template <class Send>
void sendAndShow(answerDelivery& delivery, Send send, const std::string& endpoint, std::ostream& out,
                 std::ostream& err) {
  http::answer a;
  try {
    a = send();
  } catch (const std::exception&) {
    std::rethrow_exception(delivery.failed(std::current_exception()).error);
  }
  show(delivery, a, endpoint, out, err);
}

// The delivery of an answer received whole, shown: the way into delivery for tests that hold an
// answer in hand; the commands deliver through answerDelivery as the body arrives.
void deliver(const http::answer& a, const std::string& endpoint, const std::string& outPath, std::ostream& out,
             std::ostream& err);

}  // namespace ulvano::delivery
