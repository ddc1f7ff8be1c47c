// The exit status of a failure. A kind counts wherever it stands in the chain of wrapped causes,
// so a cancellation or a usage failure keeps its status when something wraps it.
#include "ulvano/base/exit_code.h"

#include <map>
#include <string>

#include "ulvano/base/failures.h"

namespace ulvano {

namespace {

// The failure itself or the first cause it wraps, from the outside in, that is of kind T.
template <typename T>
const T* find(const std::exception& failure) {
  if (const auto* found = dynamic_cast<const T*>(&failure)) return found;
  const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
  if (nested == nullptr || nested->nested_ptr() == nullptr) return nullptr;
  try {
    nested->rethrow_nested();
  } catch (const std::exception& cause) {
    // The cause lives as long as the failure that wraps it holds it.
    return find<T>(cause);
  } catch (...) {
  }
  return nullptr;
}

// The codes that decide alone, whatever the HTTP status; 0 marks the provider failures, whose
// status depends on whether the call was charged.
const std::map<std::string, int, std::less<>> codeStatus = {
    {"upstream_error", 0},           {"upstream_timeout", 0},       {"provider_unavailable", 0},
    {"invalid_request", 5},          {"upstream_rejected", 5},      {"provider_not_found", 5},
    {"param_not_supported", 5},      {"provider_not_supported", 5}, {"router_user_invalid", 3},
    {"router_auth_required", 3},     {"capability_not_found", 4},   {"spend_limit_reached", 12},
    {"key_spend_limit_reached", 12}, {"payment_required", 13},      {"billing_account_required", 13},
    {"max_price_exceeded", 14},      {"entity_not_found", 30},
};

int apiExitCode(const apiError& failure) {
  if (auto row = codeStatus.find(failure.code); row != codeStatus.end()) {
    if (row->second != 0) return row->second;
    return failure.charged ? 21 : 20;
  }
  switch (failure.status) {
    case 400:
    case 405:
    case 413:
    case 422:
      return 5;
    case 401:
      return 3;
    case 402:
      return 13;
    case 429:
      return 23;
    default:
      return 1;
  }
}

}  // namespace

int exitCode(const std::exception& failure) {
  if (const auto* recorded = find<recordedError>(failure)) return recorded->status;
  if (find<usageError>(failure)) return 2;
  if (find<credentialError>(failure)) return 3;
  if (find<pendingError>(failure)) return 22;
  if (const apiError* api = find<apiError>(failure)) return apiExitCode(*api);
  return 1;
}

}  // namespace ulvano
