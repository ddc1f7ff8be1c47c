// A call the sandbox refuses, and the failure answer that tells the client why.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/lib/exchange.h"

namespace ulvano::sandbox {

struct upstreamWords {
  int status = 0;
  std::string code;
  std::string message;
};

// Thrown anywhere inside the service; the request's handler turns it into the answer.
struct refusal {
  int status = 400;
  std::string code;
  std::string message;
  std::string param;
  std::string provider;
  bool charged = false;
  std::optional<upstreamWords> upstream;
  std::string retryAfter;
  std::vector<std::pair<std::string, std::string>> headers;  // further headers, such as the cost
};

refusal invalidRequest(std::string message, std::string param = {});
refusal notFoundRefusal(std::string code, std::string message);  // 404
refusal capabilityNotFound(const std::string& capability);

// The failure answer: the code in "X-Router-Error", the request id in "X-Router-Request-Id",
// the provider in "X-Router-Provider", and the body {"error":{...}}.
response failureAnswer(const refusal& r, const std::string& requestId);

}  // namespace ulvano::sandbox
