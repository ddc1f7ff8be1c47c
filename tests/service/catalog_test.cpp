// The free catalog calls through the real transport against the scripted loopback server: what
// they send, what they give back, and which answers they turn into service failures.
#include <gtest/gtest.h>

#include <string>

#include "support/scripted_server.h"
#include "ulvano/base/failures.h"
#include "ulvano/service/client.h"

namespace ulvano::service {
namespace {

TEST(catalog, givesAStatus200AnswerAsReceivedAndSendsTheFixedHeaders) {
  test::scriptedServer server;
  server.reply(200, " \r\n{\"status\":\"ok\"}\n\n", {{"Content-Type", "application/json"}});
  http::cancellation cancel;
  const http::answer a = newClient(server.url() + "/router//", " ulv_test_abc ").status(cancel);

  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, " \r\n{\"status\":\"ok\"}\n\n");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/router/_router/status");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer ulv_test_abc");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
  EXPECT_EQ(requests[0].body, "");
}

TEST(catalog, anyOtherStatusIsAServiceFailure) {
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {201, {}, "{\"created\":true}", "HTTP 201 (nothing charged)"},
      {204, {}, "", "HTTP 204 (nothing charged)"},
      {302, {{"Location", "/elsewhere"}}, "", "HTTP 302 (nothing charged)"},
      {404,
       {{"X-Router-Request-Id", "r-1"}},
       R"({"error":{"code":"capability_not_found","message":"no such endpoint"}})",
       "capability_not_found: no such endpoint (nothing charged; request r-1)"},
      {503, {{"Retry-After", "120"}}, "<html>down</html>", "HTTP 503 (retry after 120 seconds; nothing charged)"},
  };
  for (const auto& c : cases) {
    test::scriptedServer server;
    server.reply(c.status, c.body, c.headers);
    // A redirect must not be followed: a second request would find this reply.
    server.reply(200, "followed");
    http::cancellation cancel;
    try {
      newClient(server.url(), "k").search(cancel, {{"q", {"x"}}});
      ADD_FAILURE() << "status " << c.status << " accepted";
    } catch (const apiError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.status, c.status);
    }
    EXPECT_EQ(server.requests().size(), 1u) << "status " << c.status;
  }
}

TEST(catalog, withoutAKeySendsNothing) {
  test::scriptedServer server;
  http::cancellation cancel;
  EXPECT_THROW(newClient(server.url(), "  ").status(cancel), credentialError);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace ulvano::service
