// Exit statuses by failure kind, service code, charge and HTTP status, through wrapped causes.
#include "ulvano/base/exit_code.h"

#include <gtest/gtest.h>

#include "ulvano/base/failures.h"

namespace ulvano {
namespace {

apiError api(int status, std::string code, bool charged = false) {
  apiError e;
  e.status = status;
  e.code = std::move(code);
  e.charged = charged;
  return e;
}

TEST(exitCode, apiErrorByCodeThenStatus) {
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
    EXPECT_EQ(exitCode(api(c.status, c.code, c.charged)), c.exit)
        << c.status << " " << c.code << (c.charged ? " charged" : "");
}

TEST(exitCode, kinds) {
  EXPECT_EQ(exitCode(usageError("u")), 2);
  EXPECT_EQ(exitCode(credentialError("c")), 3);
  EXPECT_EQ(exitCode(pendingError("t-7", "p1")), 22);
  EXPECT_EQ(exitCode(std::runtime_error("plain")), 1);
  EXPECT_EQ(exitCode(cancelledError("cancelled")), 1);
  EXPECT_EQ(exitCode(recordedError("recorded", 21)), 21);
}

// The failure that results from throwing outer while handling inner.
template <typename Inner, typename Outer>
std::exception_ptr wrap(const Inner& inner, const Outer& outer) {
  try {
    try {
      throw inner;
    } catch (...) {
      std::throw_with_nested(outer);
    }
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

int exitCodeOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return exitCode(e);
  }
  return -1;
}

// A failure kind of a layer above, such as the transport's, that wraps the cause.
struct transportFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(exitCode, looksThroughWrappedCauses) {
  const std::runtime_error outer("outer");
  EXPECT_EQ(exitCodeOf(wrap(usageError("u"), outer)), 2);
  EXPECT_EQ(exitCodeOf(wrap(credentialError("c"), outer)), 3);
  EXPECT_EQ(exitCodeOf(wrap(pendingError("t-7", ""), outer)), 22);
  EXPECT_EQ(exitCodeOf(wrap(recordedError("recorded", 12), outer)), 12);
  EXPECT_EQ(exitCodeOf(wrap(api(502, "upstream_error", true), outer)), 21);
  EXPECT_EQ(exitCodeOf(wrap(api(429, ""), transportFailure("GET /x: boom"))), 23);
  EXPECT_EQ(exitCodeOf(wrap(cancelledError("cancelled"), transportFailure("GET /x: cancelled"))), 1);

  // Two layers deep.
  const std::exception_ptr inner = wrap(api(404, "entity_not_found"), std::runtime_error("middle"));
  std::exception_ptr deep;
  try {
    try {
      std::rethrow_exception(inner);
    } catch (...) {
      std::throw_with_nested(outer);
    }
  } catch (...) {
    deep = std::current_exception();
  }
  EXPECT_EQ(exitCodeOf(deep), 30);

  // The kinds are tested in order wherever they stand: a usage failure inside an apiError wins,
  // and a credential failure outside a usage failure does not.
  EXPECT_EQ(exitCodeOf(wrap(usageError("u"), api(402, "payment_required"))), 2);
  EXPECT_EQ(exitCodeOf(wrap(usageError("u"), credentialError("c"))), 2);
  EXPECT_EQ(exitCodeOf(wrap(credentialError("c"), api(402, "payment_required"))), 3);

  // A wrapped cause that is no std::exception ends the search.
  std::exception_ptr odd;
  try {
    try {
      throw 42;
    } catch (...) {
      std::throw_with_nested(outer);
    }
  } catch (...) {
    odd = std::current_exception();
  }
  EXPECT_EQ(exitCodeOf(odd), 1);
}

}  // namespace
}  // namespace ulvano
