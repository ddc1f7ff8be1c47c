// The libcurl pool: many transfers on one multi handle, which keeps their connections open and
// hands them from one transfer to the next (HTTP/2 multiplexes them where the server offers it),
// so that a run of many calls makes at most as many connections, and TLS handshakes, as it has
// calls in flight.
#pragma once

#include <chrono>
#include <memory>

#include "ulvano/http/curl/curl_transport.h"
#include "ulvano/http/exchange_pool.h"

namespace ulvano::http {

std::unique_ptr<exchangePool> newCurlPool(std::size_t jobs, const curlBounds& bounds);

}  // namespace ulvano::http
