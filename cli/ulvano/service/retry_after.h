// How long the service asks a caller to wait before it asks again (its Retry-After header, in
// whole seconds; the date form is not one the service sends).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace ulvano::service {

// The wait that a Retry-After value asks for, or nothing when it is not a count of seconds.
std::optional<std::chrono::milliseconds> retryAfter(std::string_view value);

}  // namespace ulvano::service
