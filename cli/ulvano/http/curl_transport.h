// The libcurl transport with its TLS handshake bound given, so that tests need not wait the
// production ten seconds; newCurlTransport() is this with ten seconds.
#pragma once

#include <chrono>
#include <memory>

#include "ulvano/http/transport.h"

namespace ulvano::http {

std::shared_ptr<transport> newCurlTransport(std::chrono::milliseconds handshakeLimit);

}  // namespace ulvano::http
