// The service client: base-URL rules, authentication, one request per call, the free catalog call.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "ulvano/http/answer.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/http/transport.h"

namespace ulvano::service {

struct client {
  std::string base;  // as configured, less every trailing "/"
  std::string key;   // trimmed; may be empty, send refuses then
  std::shared_ptr<http::transport> http;
  std::ostream* trace = nullptr;  // where each exchange is traced, if anywhere

  // One request of base + path, with the key and the JSON headers; any status is an answer.
  // A sink that accepts the head takes the body as it arrives; a paid call says so when an
  // interrupt may have come too late to stop it.
  http::answer send(const http::cancellation& cancel, const std::string& method, const std::string& path,
                    const std::optional<std::string>& body = std::nullopt,
                    const std::map<std::string, std::string>& extraHeaders = {}, http::bodySink* sink = nullptr,
                    bool paid = false) const;

  // The request send would make, checked (a missing key throws credentialError), traced, and the
  // sink's own checks made: for a caller that hands it to an exchange pool.
  http::request prepare(const std::string& method, const std::string& path,
                        const std::optional<std::string>& body = std::nullopt,
                        const std::map<std::string, std::string>& extraHeaders = {}, http::bodySink* sink = nullptr,
                        bool paid = false) const;

  // A failure of the exchange of a prepared request, as send reports it: one before the head is
  // prefixed with the method and path, and keeps its cause inside.
  [[noreturn]] static void fail(const std::string& method, const std::string& path, std::exception_ptr failure);

  // A free GET whose 200 body goes to out; any other status throws failureOf(answer).
  void catalog(const http::cancellation& cancel, const std::string& path, std::ostream& out) const;
};

// Throws usageError for a base URL it refuses. The transport defaults to libcurl.
client newClient(const std::string& base, const std::string& key, std::shared_ptr<http::transport> http = nullptr);

}  // namespace ulvano::service
