// Where a body goes while it arrives, when it need not wait in memory for the transfer to end.
#pragma once

#include <string_view>

#include "ulvano/http/answer.h"

namespace ulvano::http {

class bodySink {
 public:
  virtual ~bodySink() = default;
  // Checks what the body will need, once the request is ready and before anything goes out, so
  // that a call is not paid for an answer that cannot be kept. Throws to stop the request.
  virtual void beforeSend() {}
  // The head is in hand: whether this sink takes the body. Otherwise it is kept in the answer.
  virtual bool accepts(int status, const headerFields& header) = 0;
  // The next piece of the decoded body. Throws to stop the transfer: the failure passes up as it
  // is.
  virtual void write(std::string_view piece) = 0;
};

// Hands an answer received whole to the sink of its request, for a transport that cannot stream:
// the body leaves the answer when the sink takes it. The tests' scripted transports are such
// transports; the libcurl ones stream.
void handOver(bodySink* sink, answer& a);
// Writes a body held whole to a sink that has accepted it, in the pieces a network would give.
void writeInPieces(bodySink& sink, std::string_view body);

}  // namespace ulvano::http
