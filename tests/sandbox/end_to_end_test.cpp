// The built ulvano against a running ulvano-sandbox, over real sockets: every command, the money
// flow, quotes and price caps, tasks, and the exit status of each failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <simdjson.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/sandbox_process.h"

namespace ulvano::test {
namespace {

// The Credits a summary line says were charged: "charged N credit(s)", or 0 when it says none.
std::int64_t chargedIn(const std::string& summary) {
  const auto at = summary.find("charged ");
  if (at == std::string::npos) return 0;
  return std::stoll(summary.substr(at + 8));
}

// Starts a crawl that runs for that many seconds and does not wait for it: the call ends as a
// task that has not finished.
processResult startCrawl(sandboxProcess& sandbox, const char* seconds) {
  const processResult r =
      sandbox.ulvano({"data", "archive", "crawl", "--url", "https://a.example", "--seconds", seconds, "--wait", "0"});
  EXPECT_EQ(r.exitStatus, 22) << r.err;
  return r;
}

std::string taskIdIn(const std::string& body) {
  simdjson::dom::parser parser;
  std::string_view id;
  EXPECT_EQ(parser.parse(body)["task"]["id"].get(id), simdjson::SUCCESS) << body;
  return std::string(id);
}

TEST(sandbox, startsOnLoopbackAndEveryCommandAnswers) {
  sandboxProcess sandbox;
  ASSERT_EQ(sandbox.url().rfind("http://127.0.0.1:", 0), 0u) << sandbox.url();
  ASSERT_EQ(sandbox.url().substr(sandbox.url().size() - 7), "/router");
  ASSERT_EQ(sandbox.key().rfind("ulv_test_", 0), 0u);

  struct Case {
    std::vector<std::string> words;
    std::string inOut;
  };
  const Case cases[] = {
      {{"status"}, R"("status":"ok")"},
      {{"search", "posts", "--platform", "x"}, R"("capability":"x/search")"},
      {{"search", "--limit", "2", "--cursor", "after-2"}, R"("cursor":"after-2")"},
      {{"schema", "x", "search"}, R"("name":"q","type":"string","required":true)"},
      {{"providers"}, R"("name":"corvid")"},
      {{"providers", "x/search"}, R"("capability":"x/search")"},
      {{"quote", "x", "search", "--q", "cats"}, R"("credits":{"estimated":25,"max":25})"},
      {{"data", "x", "search", "--q", "cats", "--limit", "3"}, R"("nextCursor":"after-3")"},
      {{"data", "x/user", "--json", R"({"username":"ann"})"}, R"("username":"ann")"},
  };
  for (const auto& c : cases) {
    const processResult r = sandbox.ulvano(c.words);
    EXPECT_EQ(r.exitStatus, 0) << c.words[0] << "\n" << r.err;
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << c.words[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find(sandbox.key()), std::string::npos);
    EXPECT_EQ(r.err.find(sandbox.key()), std::string::npos);
  }
  const processResult stopped = sandbox.stop(SIGINT);
  EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
  EXPECT_EQ(stopped.err.find(sandbox.key()), std::string::npos) << "the log holds the key";
}

TEST(sandbox, theBalanceGoesDownByExactlyWhatTheSummariesSay) {
  sandboxProcess sandbox;
  const std::int64_t start = sandbox.balance();
  ASSERT_EQ(start, 5000);

  const std::vector<std::vector<std::string>> calls = {
      {"data", "x", "search", "--q", "cats", "--limit", "150"},
      {"quote", "web", "search", "--q", "cats", "--limit", "1000"},
      {"data", "web", "search", "--q", "cats", "--provider", "kestrel"},
      {"data", "x", "search", "--dry-run", "--q", "dogs"},
      {"data", "shop", "products", "--json", R"({"q":"lamp","sort":"price","limit":5})"},
      {"data", "test", "fail", "--mode", "upstream_error"},
  };
  std::int64_t charged = 0;
  for (const auto& words : calls) {
    const processResult r = sandbox.ulvano(words);
    charged += chargedIn(r.err);
    if (words[0] == "quote" || words[3] == "--dry-run") {
      EXPECT_NE(r.err.find("nothing was run"), std::string::npos) << r.err;
    }
  }
  // 30 + 45 + 26; the quotes and the failure that says nothing was charged cost nothing.
  EXPECT_EQ(charged, 101);
  EXPECT_EQ(sandbox.balance(), start - charged);

  // A failure that says it was charged costs what its quote says.
  const processResult quote = sandbox.ulvano({"quote", "test", "fail", "--mode", "upstream_charged"});
  EXPECT_NE(quote.err.find("chaos, 5 credits, max 5 credits"), std::string::npos) << quote.err;
  EXPECT_EQ(sandbox.ulvano({"data", "test", "fail", "--mode", "upstream_charged"}).exitStatus, 21);
  EXPECT_EQ(sandbox.balance(), start - charged - 5);

  // The next call's summary tells the balance before it, to the last Credit.
  const processResult next = sandbox.ulvano({"data", "x", "user", "--username", "ann"});
  EXPECT_NE(next.err.find("charged 10 credits ($0.010), balance before the call $4.894"), std::string::npos)
      << next.err;
}

TEST(sandbox, thePriceCapRefusesAboveTheEstimateAndChargesNothing) {
  sandboxProcess sandbox;
  for (const char* command : {"quote", "data"}) {
    const processResult over = sandbox.ulvano({command, "x", "search", "--q", "cats", "--max-price", "24.9"});
    EXPECT_EQ(over.exitStatus, 14) << over.err;
    EXPECT_NE(over.err.find("max_price_exceeded"), std::string::npos) << over.err;
    EXPECT_TRUE(over.out.empty());
  }
  EXPECT_EQ(sandbox.balance(), 5000);
  const processResult atCap = sandbox.ulvano({"data", "x", "search", "--q", "cats", "--max-price", "25"});
  EXPECT_EQ(atCap.exitStatus, 0) << atCap.err;
  EXPECT_EQ(sandbox.balance(), 4975);
}

TEST(sandbox, aSlowCallBecomesATaskThatIsChargedOnce) {
  sandboxProcess sandbox;
  const processResult started = startCrawl(sandbox, "1");
  const std::string id = taskIdIn(started.out);
  EXPECT_NE(started.err.find("fetch it with ulvano tasks result " + id), std::string::npos) << started.err;
  EXPECT_EQ(sandbox.balance(), 5000);

  const processResult done = sandbox.ulvano({"tasks", "result", id, "--wait", "30"});
  ASSERT_EQ(done.exitStatus, 0) << done.err;
  EXPECT_NE(done.err.find("5 items, estimated 50 credits, charged 50 credits ($0.050)"), std::string::npos) << done.err;
  EXPECT_EQ(sandbox.balance(), 4950);

  const processResult again = sandbox.ulvano({"tasks", "result", id});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.out, done.out);
  EXPECT_EQ(sandbox.balance(), 4950);
}

TEST(sandbox, aLargeAnswerIsServedWholeAndSpills) {
  sandboxProcess sandbox;
  const processResult r = sandbox.ulvano({"data", "x", "search", "--q", "cats", "--limit", "20000"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  simdjson::dom::parser parser;
  const auto envelope = parser.parse(r.out);
  std::int64_t bytes = 0, items = 0;
  std::string_view file;
  ASSERT_EQ(envelope["bytes"].get(bytes), simdjson::SUCCESS) << r.out.substr(0, 300);
  ASSERT_EQ(envelope["items"].get(items), simdjson::SUCCESS);
  ASSERT_EQ(envelope["file"].get(file), simdjson::SUCCESS);
  EXPECT_EQ(items, 20000);
  EXPECT_GT(bytes, 4 << 20);
  EXPECT_EQ(std::filesystem::file_size(std::string(file)), static_cast<std::uintmax_t>(bytes));
}

TEST(sandbox, eachFailureGivesItsExitStatus) {
  sandboxProcess sandbox;
  struct Case {
    std::vector<std::string> words;
    int exit;
    std::string inErr;
  };
  const Case cases[] = {
      {{"data", "x", "nosuch"}, 4, "capability_not_found"},
      {{"schema", "x", "nosuch"}, 4, "capability_not_found"},
      {{"data", "x", "search", "--q", "a", "--color", "red"},
       5,
       "param_not_supported: x/search has no parameter color"},
      {{"data", "x", "search"}, 5, "invalid_request: missing required parameter q (parameter q;"},
      {{"data", "x", "search", "--q", "a", "--limit", "0"}, 5, "parameter limit"},
      {{"data", "x", "search", "--q", "a", "--provider", "nobody"}, 5, "provider_not_found"},
      {{"data", "x", "search", "--q", "a", "--provider", "lumen"}, 5, "provider_not_supported"},
      {{"data", "test", "fail", "--mode", "upstream_error"}, 20, "upstream 503 backend_unavailable"},
      {{"data", "test", "fail", "--mode", "upstream_timeout"}, 20, "upstream_timeout"},
      {{"data", "test", "fail", "--mode", "provider_unavailable"}, 20, "retry after 30 seconds"},
      {{"data", "test", "fail", "--mode", "upstream_charged"}, 21, "; charged;"},
      {{"data", "test", "fail", "--mode", "upstream_rejected"}, 5, "upstream_rejected"},
      {{"data", "test", "fail", "--mode", "rate_limit", "--retry_after", "9"}, 23, "retry after 9 seconds"},
      {{"tasks", "result", "task-nosuch"}, 30, "entity_not_found"},
  };
  for (const auto& c : cases) {
    const processResult r = sandbox.ulvano(c.words);
    EXPECT_EQ(r.exitStatus, c.exit) << c.words[1] << " " << c.words.back() << "\n" << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
  }
  const processResult wrongKey = sandbox.ulvano({"status"}, "ulv_test_wrong");
  EXPECT_EQ(wrongKey.exitStatus, 3);
  EXPECT_NE(wrongKey.err.find("router_user_invalid"), std::string::npos) << wrongKey.err;
}

TEST(sandbox, theSpendLimitAndTheBalanceRefuseCallsTheyCannotCover) {
  sandboxProcess sandbox({"--balance", "20", "--spend-limit", "30"});
  EXPECT_EQ(sandbox.ulvano({"data", "x", "user", "--username", "ann"}).exitStatus, 0);  // 10 of 20

  const processResult overLimit = sandbox.ulvano({"data", "x", "search", "--q", "a"});  // 25 more passes 30
  EXPECT_EQ(overLimit.exitStatus, 12) << overLimit.err;
  EXPECT_NE(overLimit.err.find("spend_limit_reached"), std::string::npos);

  const processResult overBalance = sandbox.ulvano({"data", "web", "fetch", "--url", "https://a.example"});  // 15 of 10
  EXPECT_EQ(overBalance.exitStatus, 13) << overBalance.err;
  EXPECT_NE(overBalance.err.find("payment_required"), std::string::npos);
  EXPECT_EQ(sandbox.balance(), 10);
}

// A second sandbox on a port that one already serves must refuse to start: sharing it, each
// would take some of the calls and refuse the other's key.
TEST(sandbox, refusesAPortAnotherSandboxServes) {
  sandboxProcess first({"--key", "ulv_test_A"});
  const std::string port = first.port();

  childProcess second({ULVANO_SANDBOX_BINARY, "--port", port, "--key", "ulv_test_B"}, {});
  // Read as a server is read, so that a sandbox that did start fails the test instead of hanging it.
  const std::string started = second.readLines(2);
  EXPECT_EQ(started, "") << "the second sandbox started";
  second.signal(SIGTERM);
  const processResult refused = second.wait();
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, "ulvano-sandbox: cannot listen on 127.0.0.1 port " + port + ": the port is in use\n");

  for (int i = 0; i < 8; ++i) {
    const processResult status = first.ulvano({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.err;
  }
}

TEST(sandbox, stopsPromptlyWhileACallWaitsForATask) {
  sandboxProcess sandbox;
  const std::string id = taskIdIn(startCrawl(sandbox, "600").out);
  childProcess waiting({ULVANO_BINARY, "tasks", "result", id, "--wait", "300"},
                       {"ULVANO_URL=" + sandbox.url(), "ULVANO_API_KEY=" + sandbox.key()});
  // Give the request time to arrive, so that the stop finds it waiting (no outcome hangs on it).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const processResult stopped = sandbox.stop();
  EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
  EXPECT_NE(waiting.wait().exitStatus, 0);
}

}  // namespace
}  // namespace ulvano::test
