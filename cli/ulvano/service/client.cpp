// The service client: which base URLs it accepts, how a request is dressed, the path and headers
// of each call, and what becomes of a failure before the answer arrives. The network itself is
// behind the transport.
#include "ulvano/service/client.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "ulvano/base/failures.h"
#include "ulvano/base/text/unicode.h"
#include "ulvano/http/header_name.h"
#include "ulvano/http/host.h"
#include "ulvano/http/trace.h"
#include "ulvano/http/url.h"
#include "ulvano/service/failure_of.h"
#include "ulvano/service/protocol.h"

namespace ulvano::service {
namespace {

constexpr const char* notAbsolute = "ULVANO_URL must be an absolute URL without credentials, query or fragment";
constexpr const char* notSecure = "ULVANO_URL requires HTTPS (HTTP is allowed only on loopback)";

void setHeader(std::vector<std::pair<std::string, std::string>>& headers, const std::string& name,
               const std::string& value) {
  for (auto& header : headers) {
    if (http::sameHeaderName(header.first, name)) {
      header = {name, value};
      return;
    }
  }
  headers.emplace_back(name, value);
}

std::string withQuery(std::string path, const http::queryParameters& query) {
  if (!query.empty()) path += "?" + http::encodeQuery(query);
  return path;
}

// A GET of the free catalog, called by its path below the data prefix (or the base, for the
// router's own); any status but 200 is a failure.
http::answer catalogGet(const client& c, const http::cancellation& cancel, std::string_view path,
                        const http::queryParameters& query = {}) {
  request r;
  r.path = withQuery(std::string(path), query);
  r.label = path.substr(path.starts_with(dataPath) ? dataPath.size() : 1);
  http::answer a = c.send(cancel, std::move(r));
  if (a.status != 200) throw failureOf(a);
  return a;
}

// The request of an endpoint call. The parameter object goes whole as the body, by POST.
request callRequest(endpointCall& call) {
  request r;
  if (call.body) {
    r.method = "POST";
    r.body = std::move(call.body);
  }
  r.path = withQuery(std::string(dataPath) + call.endpoint, call.query);
  r.label = call.endpoint;
  if (call.maxPriceUSD) r.headers[std::string(maxPriceHeader)] = *call.maxPriceUSD;
  return r;
}

}  // namespace

client newClient(const std::string& base, const std::string& key, std::shared_ptr<http::transport> http) {
  const std::optional<http::urlParts> url = http::parseURL(base);
  // A bare "?" or "#" counts too: every request path would land inside the query or fragment.
  if (!url || url->host.empty() || url->hasUserInfo || url->hasQuery || url->hasFragment) {
    throw usageError(notAbsolute);
  }
  if (url->scheme != "https" && !(url->scheme == "http" && http::mayUsePlainHTTP(url->host))) {
    throw usageError(notSecure);
  }

  client c;
  c.base = base;
  while (!c.base.empty() && c.base.back() == '/') c.base.pop_back();
  c.key = std::string(text::trimSpace(key));
  // Only constructed here: libcurl and TLS load on the first request, not for a usage failure.
  c.http = http ? std::move(http) : http::newCurlTransport();
  return c;
}

http::request client::prepare(request& r, std::optional<http::tracer>& traced) const {
  if (key.empty()) throw credentialError("set ULVANO_API_KEY to an Ulvano key");
  if (!http::sendableHeaderValue(key)) {
    throw credentialError("ULVANO_API_KEY holds a character that cannot be sent in a header");
  }
  for (const auto& [name, value] : r.headers) {
    if (!http::sendableHeaderValue(value)) {
      throw std::runtime_error(r.method + " " + r.path + ": the header " + name +
                               " holds a character that cannot be sent");
    }
  }

  if (trace != nullptr) traced.emplace(*trace, key);
  http::request req{r.method, base + r.path, {}, {}, r.sink, r.paid, traced ? &*traced : nullptr, nullptr, r.label};
  req.body = std::move(r.body);
  if (!http::parseURL(req.url)) throw std::runtime_error(r.method + " " + r.path + ": the request URL does not parse");
  setHeader(req.headers, "Authorization", "Bearer " + key);
  setHeader(req.headers, "Accept", "application/json");
  if (req.body) setHeader(req.headers, "Content-Type", "application/json");
  for (const auto& [name, value] : r.headers) setHeader(req.headers, name, value);

  if (r.sink != nullptr) r.sink->beforeSend();
  if (traced) traced->request(req);
  return req;
}

void client::fail(const request& r, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const http::headFailure& f) {
    // Nested, so that a cancellation underneath can still be recognised.
    std::throw_with_nested(std::runtime_error(r.method + " " + r.path + ": " + f.what()));
  }
}

std::exception_ptr client::exchangeFailure(const request& r, const std::exception_ptr& failure) {
  try {
    fail(r, failure);
  } catch (...) {
    return std::current_exception();
  }
}

http::answer client::send(const http::cancellation& cancel, request r) const {
  std::optional<http::tracer> traced;
  const http::request req = prepare(r, traced);
  try {
    return http->exchange(cancel, req);
  } catch (...) {
    fail(r, std::current_exception());
  }
}

request client::quoteRequest(endpointCall call) {
  request r = callRequest(call);
  r.headers[std::string(costModeHeader)] = "quote";
  return r;
}

request client::dataRequest(endpointCall call, http::bodySink* sink) {
  request r = callRequest(call);
  if (call.idempotencyKey) r.headers[std::string(idempotencyKeyHeader)] = *call.idempotencyKey;
  r.sink = sink;
  r.paid = true;
  return r;
}

request client::taskRequest(std::string_view id, const http::queryParameters& query, http::bodySink* sink) {
  request r;
  r.path = withQuery(std::string(tasksPath) + http::escapeSegment(id), query);
  r.label = "task " + std::string(id);
  r.sink = sink;
  return r;
}

http::answer client::status(const http::cancellation& cancel) const { return catalogGet(*this, cancel, statusPath); }

http::answer client::schema(const http::cancellation& cancel, std::string_view endpoint) const {
  // An endpoint name holds only characters that need no escaping in a path.
  return catalogGet(*this, cancel, std::string(schemaPath) + std::string(endpoint));
}

http::answer client::providers(const http::cancellation& cancel, std::string_view endpoint) const {
  http::queryParameters query;
  if (!endpoint.empty()) query["capability"] = {std::string(endpoint)};
  return catalogGet(*this, cancel, providersPath, query);
}

http::answer client::search(const http::cancellation& cancel, const http::queryParameters& query) const {
  return catalogGet(*this, cancel, searchPath, query);
}

http::answer client::quote(const http::cancellation& cancel, const endpointCall& call) const {
  http::answer a = send(cancel, quoteRequest(call));
  if (a.status != 200) throw failureOf(a);
  return a;
}

http::answer client::data(const http::cancellation& cancel, const endpointCall& call, http::bodySink* sink) const {
  return send(cancel, dataRequest(call, sink));
}

http::answer client::taskResult(const http::cancellation& cancel, std::string_view id,
                                const http::queryParameters& query, http::bodySink* sink) const {
  return send(cancel, taskRequest(id, query, sink));
}

}  // namespace ulvano::service
