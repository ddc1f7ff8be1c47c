// The libcurl transport with its bounds given, so that tests need not wait the production ones;
// newCurlTransport() is this with the defaults.
#pragma once

#include <chrono>
#include <memory>

#include "ulvano/http/transport.h"

namespace ulvano::http {

struct curlBounds {
  // The TLS handshake alone: libcurl's own bound would cover lookup and TCP connect as well.
  std::chrono::milliseconds handshake = std::chrono::seconds(10);
  // Once the answer's head is in, the longest wait for the next byte of its body. The wait for
  // the head itself is not bounded: a slow run is the server's to end.
  std::chrono::milliseconds silence = std::chrono::seconds(120);
};

std::shared_ptr<transport> newCurlTransport(const curlBounds& bounds);

}  // namespace ulvano::http
