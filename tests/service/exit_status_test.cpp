// The exit status of a failure answer by service code, charge and HTTP status, and failureOf
// giving it to the failure it reads.
#include "ulvano/service/exit_status.h"

#include <gtest/gtest.h>

#include "ulvano/service/failure_of.h"

namespace ulvano::service {
namespace {

apiError api(int status, std::string code, bool charged = false) {
  apiError e;
  e.status = status;
  e.code = std::move(code);
  e.charged = charged;
  return e;
}

TEST(exitStatusOf, byCodeThenStatus) {
  struct Case {
    int status;
    std::string code;
    bool charged;
    int exit;
  };
  const Case cases[] = {
      {502, "upstream_error", false, 20},
      {502, "upstream_error", true, 21},
      {504, "upstream_timeout", false, 20},
      {504, "upstream_timeout", true, 21},
      {503, "provider_unavailable", false, 20},
      {503, "provider_unavailable", true, 21},
      {400, "invalid_request", false, 5},
      {422, "upstream_rejected", false, 5},
      {404, "provider_not_found", false, 5},
      {400, "param_not_supported", false, 5},
      {400, "provider_not_supported", false, 5},
      {401, "router_user_invalid", false, 3},
      {401, "router_auth_required", false, 3},
      {404, "capability_not_found", false, 4},
      {402, "spend_limit_reached", false, 12},
      {402, "key_spend_limit_reached", false, 12},
      {402, "payment_required", false, 13},
      {402, "billing_account_required", false, 13},
      {400, "max_price_exceeded", false, 14},
      {404, "entity_not_found", false, 30},
      // A recognised code decides whatever the status, and only three codes look at the charge.
      {500, "capability_not_found", true, 4},
      {200, "payment_required", false, 13},
      {429, "invalid_request", true, 5},
      // Otherwise the HTTP status.
      {400, "", false, 5},
      {405, "", false, 5},
      {413, "", false, 5},
      {422, "", false, 5},
      {401, "", false, 3},
      {402, "", false, 13},
      {429, "", false, 23},
      {429, "some_new_code", true, 23},
      {404, "", false, 1},
      {404, "no_such_thing", false, 1},
      {403, "", false, 1},
      {500, "", false, 1},
      {502, "", true, 1},
      {302, "", false, 1},
      // Case counts.
      {500, "Upstream_Error", false, 1},
      {402, "PAYMENT_REQUIRED", false, 13},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exitStatusOf(api(c.status, c.code, c.charged)), c.exit)
        << c.status << " " << c.code << (c.charged ? " charged" : "");
}

TEST(exitStatusOf, failureOfGivesItToTheFailure) {
  http::answer a;
  a.status = 402;
  a.body = R"({"error":{"code":"max_price_exceeded","message":"m"}})";
  EXPECT_EQ(failureOf(a).exit, exitStatus::overMaxPrice);
  EXPECT_EQ(exitCode(failureOf(a)), exitStatus::overMaxPrice);
}

}  // namespace
}  // namespace ulvano::service
