// One libcurl transfer of a request, whoever drives it: the easy handle dressed as every exchange
// needs it (proxy, trust store, headers, no redirects), the callbacks that read the head and take
// the body, and the end of the transfer turned into an answer or a failure. The single exchange
// and the pool of many each drive transfers through a multi handle of their own.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>

#include "ulvano/http/curl/curl_transport.h"
#include "ulvano/http/curl/tls_failure.h"
#include "ulvano/http/trace.h"
#include "ulvano/http/transport.h"

namespace ulvano::http {

// libcurl's global set-up, once per process, on the first transfer.
void initialiseCurl();

class curlTransfer {
 public:
  using clock = std::chrono::steady_clock;

  // Throws headFailure when libcurl cannot be set up, and a plain failure for a URL that does not
  // parse. The request, its body and its sink must outlive the transfer.
  explicit curlTransfer(const request& req);
  ~curlTransfer();
  curlTransfer(const curlTransfer&) = delete;
  curlTransfer& operator=(const curlTransfer&) = delete;

  CURL* easy() const { return easy_; }

  // How long the TLS handshake may still take: nothing when no handshake is under way, zero or
  // less once it has taken too long.
  std::optional<std::chrono::milliseconds> handshakeLeft(std::chrono::milliseconds limit) const;
  // Once the head is in, how long the body may still stay silent: zero or less once it has been
  // silent too long; nothing before the head, whose wait is the server's to end.
  std::optional<std::chrono::milliseconds> silenceLeft(std::chrono::milliseconds limit);

  // How the transfer ended, when it did not end with libcurl's own verdict.
  enum class stop { none, cancelled, handshakeTooLong, silent };

  // The answer, or the failure the transfer ended in: headFailure before the head (a cancellation
  // nested in it), any other failure after it. Traces the end when asked to.
  answer finish(CURLcode outcome, stop how, const curlBounds& bounds);
  // The same, with the failure handed back instead of thrown.
  std::exception_ptr finish(CURLcode outcome, stop how, const curlBounds& bounds, answer& into);

  // The whole request was handed to the connection.
  bool requestSent() const;
  bool headInHand() const { return p_.headInHand; }
  // A failure of libcurl's multi interface, for the message of the end.
  void noteMultiFailure(CURLMcode code);

  // What the callbacks learn during the transfer.
  struct progress {
    answer result;
    bodySink* sink = nullptr;
    bool sinkTakes = false;    // the sink accepted the head and takes the body
    std::size_t received = 0;  // decoded body bytes, wherever they went
    bool headInHand = false;   // the final header block has ended
    bool overCap = false;
    std::exception_ptr callbackFailure;
    std::optional<clock::time_point> handshakeStart;
    bool requestStarted = false;  // the connection, TLS and any proxy tunnel included, is ready
    const tracer* trace = nullptr;
    std::atomic<std::uint64_t>* watched = nullptr;
  };

 private:
  void addHeader(const std::string& line);
  void release();

  const request& req_;
  progress p_;
  std::optional<clock::time_point> quietSince_;  // since the head, or the last byte of the body
  curl_off_t arrived_ = 0;
  tlsPeer peer_;
  bool tlsToProxy_ = false;               // a TLS failure may then be the proxy's, which libcurl reports alike
  char errorText_[CURL_ERROR_SIZE] = "";  // outlives the handle, which may write to it to the end
  CURL* easy_ = nullptr;
  CURLU* url_ = nullptr;
  curl_slist* headers_ = nullptr;
};

}  // namespace ulvano::http
