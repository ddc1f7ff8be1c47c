// The exit status each failure answer of the service earns: by its code, which decides alone when
// the service names one this client knows, else by its HTTP status.
#include "ulvano/service/exit_status.h"

#include <map>
#include <string>

namespace ulvano::service {

namespace {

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

}  // namespace

int exitStatusOf(const apiError& failure) {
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

}  // namespace ulvano::service
