// The service client: base-URL rules, authentication, and one typed call per thing the service
// offers. Every call is one request through send; which path and headers a call takes is
// decided here and nowhere else.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "ulvano/http/answer.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/http/query.h"
#include "ulvano/http/trace.h"
#include "ulvano/http/transport.h"

namespace ulvano::service {

// One request of the service, besides what every request carries: the key, Accept, and
// Content-Type with a body.
struct request {
  std::string method = "GET";
  std::string path;  // below the base URL, with its query
  std::optional<std::string> body;
  std::map<std::string, std::string> headers;  // each replaces a fixed one of the same name
  // Takes the body as it arrives when it accepts the head.
  http::bodySink* sink = nullptr;
  // A paid call: an interrupt that may have come too late to stop it says so.
  bool paid = false;
  // What a waiting line calls it: the endpoint, or the task by the ID the user gave.
  std::string label{};
};

// A call of an endpoint, as data, quote and batch make it.
struct endpointCall {
  std::string endpoint;                    // PLATFORM/ACTION, whose characters need no escaping in a path
  http::queryParameters query;             // the endpoint's parameters and the routing options
  std::optional<std::string> body;         // the whole parameter object, sent by POST
  std::optional<std::string> maxPriceUSD;  // a call estimated above it is refused, unrun
  // The same for every sending of one call, so that a service that honours it runs the call once
  // however often it is sent.
  std::optional<std::string> idempotencyKey;
};

struct client {
  std::string base;  // as configured, less every trailing "/"
  std::string key;   // trimmed; may be empty, send refuses then
  std::shared_ptr<http::transport> http;
  std::ostream* trace = nullptr;  // where each exchange is traced, if anywhere

  // One request of base + path; any status is an answer.
  http::answer send(const http::cancellation& cancel, request r) const;

  // The request send would make of r, checked (a missing key throws credentialError), with the
  // sink's own checks made and the trace written: for a caller that drives many exchanges at once
  // through a pool. r's body moves into it, since a body may be as long as an input line; the rest
  // of r stays, to name a failure. r, and traced, which holds the request's tracer when there is a
  // trace, must outlive the exchange.
  http::request prepare(request& r, std::optional<http::tracer>& traced) const;
  // A failure of the exchange of r, thrown as send throws it: one before the head is prefixed
  // with the method and path, and keeps its cause inside.
  [[noreturn]] static void fail(const request& r, const std::exception_ptr& failure);
  // The same failure, given rather than thrown: for a caller that records it and goes on.
  static std::exception_ptr exchangeFailure(const request& r, const std::exception_ptr& failure);

  // The requests of the calls below, for such a caller; the call's body moves into its request.
  static request quoteRequest(endpointCall call);
  static request dataRequest(endpointCall call, http::bodySink* sink);
  static request taskRequest(std::string_view id, const http::queryParameters& query, http::bodySink* sink);

  // The free catalog. Each gives its status-200 answer and throws failureOf for any other.
  http::answer status(const http::cancellation& cancel) const;
  http::answer schema(const http::cancellation& cancel, std::string_view endpoint) const;
  // Every provider when endpoint is empty.
  http::answer providers(const http::cancellation& cancel, std::string_view endpoint) const;
  http::answer search(const http::cancellation& cancel, const http::queryParameters& query) const;
  // What the call would cost; nothing runs. Its status-200 answer, or failureOf.
  http::answer quote(const http::cancellation& cancel, const endpointCall& call) const;

  // The paid call, and the result of a call that became a task (free to ask). Any status is an
  // answer, for the sink's delivery to read.
  http::answer data(const http::cancellation& cancel, const endpointCall& call, http::bodySink* sink) const;
  http::answer taskResult(const http::cancellation& cancel, std::string_view id, const http::queryParameters& query,
                          http::bodySink* sink) const;
};

// Throws usageError for a base URL it refuses. The transport defaults to libcurl.
client newClient(const std::string& base, const std::string& key, std::shared_ptr<http::transport> http = nullptr);

}  // namespace ulvano::service
