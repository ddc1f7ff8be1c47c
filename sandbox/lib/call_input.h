// Reading what a data call asks for: its endpoint parameters (from the query of a GET or the JSON
// body of a POST), checked against the endpoint's schema, and the routing choices provider and
// wait, which are never endpoint parameters.
#pragma once

#include <optional>
#include <string>

#include "sandbox/lib/catalog.h"
#include "sandbox/lib/exchange.h"

namespace ulvano::sandbox {

struct callInput {
  paramValues params;    // defaults filled in
  std::string provider;  // empty: the endpoint's first provider
  std::optional<std::string> wait;
};

// Throws a refusal: "param_not_supported" for a name the endpoint does not know,
// "invalid_request" for a missing, repeated or malformed value or a body that is not an object.
callInput readCall(const endpointSpec& endpoint, const request& req);

// Seconds to wait, from 0 to the most the service waits; throws "invalid_request" otherwise.
int waitSeconds(const std::string& text);
constexpr int mostWaitSeconds = 300;

}  // namespace ulvano::sandbox
