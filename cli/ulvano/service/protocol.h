// The service's wire protocol, spelled once: the paths of its calls below the base URL and the
// names of the headers it reads and sends. Nothing else in the program writes them out.
#pragma once

#include <string_view>

namespace ulvano::service {

inline constexpr std::string_view statusPath = "/_router/status";
// An endpoint's calls are dataPath + PLATFORM/ACTION; the catalog and tasks live beside them.
inline constexpr std::string_view dataPath = "/data/v1/";
inline constexpr std::string_view schemaPath = "/data/v1/_schema/";
inline constexpr std::string_view providersPath = "/data/v1/_providers";
inline constexpr std::string_view searchPath = "/data/v1/_search";
inline constexpr std::string_view tasksPath = "/data/v1/_tasks/";

// Headers of an answer.
inline constexpr std::string_view requestIDHeader = "X-Router-Request-Id";
inline constexpr std::string_view providerHeader = "X-Router-Provider";
inline constexpr std::string_view costHeader = "X-Router-Cost";  // dollars charged, such as 0.025
inline constexpr std::string_view balanceHeader = "X-Router-Balance";
inline constexpr std::string_view errorHeader = "X-Router-Error";
inline constexpr std::string_view retryAfterHeader = "Retry-After";

// Headers of a request.
inline constexpr std::string_view costModeHeader = "X-Router-Cost-Mode";
inline constexpr std::string_view maxPriceHeader = "X-Router-Max-Price-USD";
inline constexpr std::string_view idempotencyKeyHeader = "Idempotency-Key";

}  // namespace ulvano::service
