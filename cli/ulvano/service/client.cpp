// The service client: which base URLs it accepts, how a request is dressed, and what becomes of
// a failure before the answer arrives. The network itself is behind the transport.
#include "ulvano/service/client.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "ulvano/base/failures.h"
#include "ulvano/base/text/output.h"
#include "ulvano/http/header_name.h"
#include "ulvano/http/trace.h"
#include "ulvano/http/url.h"
#include "ulvano/service/failure_of.h"

namespace ulvano::service {
namespace {

constexpr const char* notAbsolute = "ULVANO_URL must be an absolute URL without credentials, query or fragment";
constexpr const char* notSecure = "ULVANO_URL requires HTTPS (HTTP is allowed only on loopback)";

bool isLoopbackName(const http::urlParts& url) {
  std::string_view name = url.host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  return name == "localhost" || name == "127.0.0.1" || name == "::1";
}

// A CR or LF in a header would start a header line of its own.
bool holdsControl(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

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

}  // namespace

client newClient(const std::string& base, const std::string& key, std::shared_ptr<http::transport> http) {
  const std::optional<http::urlParts> url = http::parseURL(base);
  // A bare "?" or "#" counts too: every request path would land inside the query or fragment.
  if (!url || url->host.empty() || url->hasUserInfo || url->hasQuery || url->hasFragment) {
    throw usageError(notAbsolute);
  }
  if (url->scheme != "https" && !(url->scheme == "http" && isLoopbackName(*url))) {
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

http::request client::prepare(const std::string& method, const std::string& path,
                              const std::optional<std::string>& body,
                              const std::map<std::string, std::string>& extraHeaders, http::bodySink* sink,
                              bool paid) const {
  if (key.empty()) throw credentialError("set ULVANO_API_KEY to an Ulvano key");
  if (holdsControl(key)) {
    throw credentialError("ULVANO_API_KEY holds a character that cannot be sent in a header");
  }
  for (const auto& [name, value] : extraHeaders) {
    if (holdsControl(value)) {
      throw std::runtime_error(method + " " + path + ": the header " + name + " holds a character that cannot be sent");
    }
  }

  http::request req{method, base + path, body, {}, sink, paid, trace};
  if (!http::parseURL(req.url)) throw std::runtime_error(method + " " + path + ": the request URL does not parse");
  setHeader(req.headers, "Authorization", "Bearer " + key);
  setHeader(req.headers, "Accept", "application/json");
  if (body) setHeader(req.headers, "Content-Type", "application/json");
  for (const auto& [name, value] : extraHeaders) setHeader(req.headers, name, value);

  if (sink != nullptr) sink->beforeSend();
  if (trace != nullptr) http::traceRequest(*trace, req);
  return req;
}

void client::fail(const std::string& method, const std::string& path, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const http::headFailure& f) {
    // Nested, so that a cancellation underneath can still be recognised.
    std::throw_with_nested(std::runtime_error(method + " " + path + ": " + f.what()));
  }
}

http::answer client::send(const http::cancellation& cancel, const std::string& method, const std::string& path,
                          const std::optional<std::string>& body,
                          const std::map<std::string, std::string>& extraHeaders, http::bodySink* sink,
                          bool paid) const {
  const http::request req = prepare(method, path, body, extraHeaders, sink, paid);
  try {
    return http->exchange(cancel, req);
  } catch (...) {
    fail(method, path, std::current_exception());
  }
}

void client::catalog(const http::cancellation& cancel, const std::string& path, std::ostream& out) const {
  const http::answer a = send(cancel, "GET", path);
  if (a.status != 200) throw failureOf(a);
  text::writeBody(out, a.body);
}

}  // namespace ulvano::service
