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
    {"upstream_error", 0},
    {"upstream_timeout", 0},
    {"provider_unavailable", 0},
    {"invalid_request", exitStatus::refused},
    {"upstream_rejected", exitStatus::refused},
    {"provider_not_found", exitStatus::refused},
    {"param_not_supported", exitStatus::refused},
    {"provider_not_supported", exitStatus::refused},
    {"router_user_invalid", exitStatus::noKey},
    {"router_auth_required", exitStatus::noKey},
    {"capability_not_found", exitStatus::noEndpoint},
    {"spend_limit_reached", exitStatus::spendLimit},
    {"key_spend_limit_reached", exitStatus::spendLimit},
    {"payment_required", exitStatus::noCredits},
    {"billing_account_required", exitStatus::noCredits},
    {"max_price_exceeded", exitStatus::overMaxPrice},
    {"entity_not_found", exitStatus::notFound},
};

int apiExitCode(const apiError& failure) {
  if (auto row = codeStatus.find(failure.code); row != codeStatus.end()) {
    if (row->second != 0) return row->second;
    return failure.charged ? exitStatus::providerFailedCharged : exitStatus::providerFailed;
  }
  switch (failure.status) {
    case 400:
    case 405:
    case 413:
    case 422:
      return exitStatus::refused;
    case 401:
      return exitStatus::noKey;
    case 402:
      return exitStatus::noCredits;
    case 429:
      return exitStatus::tooManyRequests;
    default:
      return exitStatus::failure;
  }
}

}  // namespace

int exitCode(const std::exception& failure) {
  if (const auto* recorded = find<recordedError>(failure)) return recorded->status;
  if (find<usageError>(failure)) return exitStatus::usage;
  if (find<credentialError>(failure)) return exitStatus::noKey;
  if (find<pendingError>(failure)) return exitStatus::notFinished;
  if (const apiError* api = find<apiError>(failure)) return apiExitCode(*api);
  return exitStatus::failure;
}

}  // namespace ulvano
