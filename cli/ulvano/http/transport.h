// The seam between the client and the network: one exchange of a request for an answer.
// The production transport speaks HTTP(S) through libcurl; tests may substitute their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ulvano/http/answer.h"
#include "ulvano/http/body_sink.h"
#include "ulvano/http/cancellation.h"

namespace ulvano::http {

class tracer;

struct request {
  std::string method;
  std::string url;  // absolute
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;  // exactly these, in this order
  bodySink* sink = nullptr;                                  // takes the body as it arrives when it accepts the head
  // A paid call: an interrupt once the whole request went out says that it may still be charged.
  bool paid = false;
  // Where the exchange is traced, when ULVANO_DEBUG asks for it.
  const tracer* trace = nullptr;
  // Where the count of body bytes received so far is kept, for someone watching the exchange.
  std::atomic<std::uint64_t>* received = nullptr;
  // What the request is for, as someone waiting for it is told: set by whoever makes it.
  std::string label{};
};

// A failure before the answer's status and headers were in hand. The client prefixes it with
// the method and path; a failure after the head (reading the body, the cap) is any other
// exception and passes up unchanged. A cancellation before the head is thrown nested in it.
struct headFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The failure of an exchange cut short by a cancellation. Before the head the client adds the
// method and path, and the cancellation stays recognisable inside; after it the failure goes up
// as it is. A paid call whose request went out may still run and be charged, and says so.
[[noreturn]] void throwCancelled(bool headInHand, bool mayBeCharged = false);

class exchangePool;

class transport {
 public:
  virtual ~transport() = default;
  // Throws headFailure, or any other exception once the head was received.
  virtual answer exchange(const cancellation& cancel, const request& req) = 0;
  // Up to jobs exchanges at once, for one caller that drives them (exchange_pool.h). By default
  // they run one after another through exchange.
  virtual std::unique_ptr<exchangePool> pool(std::size_t jobs);
};

// libcurl, initialised lazily on the first exchange, so that a run that never sends a request
// never loads TLS.
std::shared_ptr<transport> newCurlTransport();

}  // namespace ulvano::http
