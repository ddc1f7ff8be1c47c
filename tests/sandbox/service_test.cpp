// The sandbox service in-process: exact money, tasks charged once, and repeatable pages.
#include "sandbox/lib/service.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include "sandbox/lib/money.h"

namespace ulvano::sandbox {
namespace {

TEST(money, dollarTextAndPriceCapsAreExact) {
  const std::pair<credits, const char*> dollars[] = {{0, "0.000"},    {5, "0.005"},          {40, "0.040"},
                                                     {5000, "5.000"}, {1234567, "1234.567"}, {-25, "-0.025"}};
  for (const auto& [amount, text] : dollars) EXPECT_EQ(dollarsOf(amount), text) << amount;

  struct Case {
    const char* cap;
    std::optional<credits> allowed;
  };
  const Case caps[] = {
      {"0.020", 20},
      {"0.02", 20},
      {"0.0125", 12},
      {"0.0249", 24},
      {"0.025", 25},
      {"12", 12000},
      {"0", 0},
      {"1.", std::nullopt},
      {".5", std::nullopt},
      {"-1", std::nullopt},
      {"1e3", std::nullopt},
      {"0,02", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999999", std::numeric_limits<credits>::max()},
  };
  for (const auto& c : caps) EXPECT_EQ(creditsAllowedBy(c.cap), c.allowed) << c.cap;
}

// A service on a clock that only moves when told.
struct fixture {
  clock::time_point now = clock::time_point() + std::chrono::hours(1);
  service svc;

  explicit fixture(std::optional<int> rateLimit = std::nullopt)
      : svc([this, rateLimit] {
          serviceOptions o;
          o.key = "ulv_test_k";
          o.now = [this] { return now; };
          o.rateLimit = rateLimit;
          return o;
        }()) {}

  response get(const std::string& path, std::multimap<std::string, std::string> query = {},
               std::vector<std::pair<std::string, std::string>> headers = {}) {
    request r;
    r.method = "GET";
    r.path = "/router" + path;
    r.query = std::move(query);
    r.headers = std::move(headers);
    r.headers.emplace_back("Authorization", "Bearer ulv_test_k");
    return svc.handle(r);
  }
};

std::string taskIdOf(const response& r) {
  simdjson::dom::parser parser;
  std::string_view id;
  EXPECT_EQ(parser.parse(r.body)["task"]["id"].get(id), simdjson::SUCCESS) << r.body;
  return std::string(id);
}

TEST(service, aTaskIsChargedOnceWhenItsRunEnds) {
  fixture f;
  const response started =
      f.get("/data/v1/archive/crawl", {{"url", "https://a.example"}, {"seconds", "5"}, {"wait", "0"}});
  ASSERT_EQ(started.status, 202) << started.body;
  EXPECT_EQ(started.header("X-Router-Provider"), "kestrel");
  const std::string id = taskIdOf(started);

  EXPECT_EQ(f.get("/data/v1/_tasks/" + id, {{"wait", "0"}}).status, 202);
  EXPECT_EQ(f.svc.account().balance, 5000);

  f.now += std::chrono::seconds(5);
  const response done = f.get("/data/v1/_tasks/" + id, {{"wait", "0"}});
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.header("X-Router-Cost"), "0.050");
  EXPECT_EQ(done.header("X-Router-Balance"), "5.000");
  EXPECT_EQ(f.svc.account().balance, 4950);

  // Asking again gives the same answer and charges nothing more.
  const response again = f.get("/data/v1/_tasks/" + id, {{"wait", "0"}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, done.body);
  EXPECT_EQ(f.svc.account().balance, 4950);

  EXPECT_EQ(f.get("/data/v1/_tasks/task-none").header("X-Router-Error"), "entity_not_found");
}

// A run whose time has come ends when anything looks at it, the status answer included: the
// task it counts as finished must already be paid for in the account it shows.
TEST(service, theStatusCountsATaskFinishedOnlyWithItsChargeInTheAccount) {
  fixture f;
  ASSERT_EQ(f.get("/data/v1/archive/crawl", {{"url", "https://a.example"}, {"seconds", "5"}, {"wait", "0"}}).status,
            202);
  const auto numberIn = [](const response& r, const char* group, const char* member) {
    simdjson::dom::parser parser;
    std::int64_t n = -1;
    EXPECT_EQ(parser.parse(r.body)[group][member].get(n), simdjson::SUCCESS) << r.body;
    return n;
  };
  const response running = f.get("/_router/status");
  EXPECT_EQ(numberIn(running, "tasks", "running"), 1) << running.body;
  EXPECT_EQ(numberIn(running, "account", "spentCredits"), 0);

  f.now += std::chrono::seconds(5);
  const response finished = f.get("/_router/status");
  EXPECT_EQ(numberIn(finished, "tasks", "finished"), 1) << finished.body;
  EXPECT_EQ(numberIn(finished, "account", "spentCredits"), 50);
  EXPECT_EQ(numberIn(finished, "account", "balanceCredits"), 4950);
}

TEST(service, quotesAndRefusalsChargeNothingAndCallsChargeTheirEstimate) {
  fixture f;
  const std::multimap<std::string, std::string> query = {{"q", "cats"}, {"limit", "150"}};
  const response quote = f.get("/data/v1/x/search", query, {{"X-Router-Cost-Mode", "quote"}});
  ASSERT_EQ(quote.status, 200) << quote.body;
  EXPECT_NE(quote.body.find(R"("credits":{"estimated":30,"max":30})"), std::string::npos) << quote.body;

  const response capped = f.get("/data/v1/x/search", query, {{"X-Router-Max-Price-USD", "0.0299"}});
  EXPECT_EQ(capped.status, 412);
  EXPECT_EQ(capped.header("X-Router-Error"), "max_price_exceeded");
  EXPECT_EQ(f.get("/data/v1/test/fail", {{"mode", "upstream_error"}}).status, 502);
  EXPECT_EQ(f.svc.account().balance, 5000);

  const response paid = f.get("/data/v1/x/search", query, {{"X-Router-Max-Price-USD", "0.030"}});
  ASSERT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(paid.header("X-Router-Cost"), "0.030");
  EXPECT_NE(paid.body.find(R"("estimatedCredits":30,"credits":30)"), std::string::npos);
  EXPECT_EQ(f.svc.account().balance, 4970);

  const response charged = f.get("/data/v1/test/fail", {{"mode", "upstream_charged"}});
  EXPECT_EQ(charged.status, 502);
  EXPECT_NE(charged.body.find(R"("charged":true)"), std::string::npos);
  EXPECT_EQ(f.svc.account().balance, 4965);
}

std::vector<std::string> idsOf(const response& r) {
  simdjson::dom::parser parser;
  std::vector<std::string> ids;
  simdjson::dom::array items;
  EXPECT_EQ(parser.parse(r.body)["data"]["items"].get(items), simdjson::SUCCESS) << r.body;
  for (auto item : items) ids.emplace_back(std::string_view(item["id"]));
  return ids;
}

TEST(service, pagesAreSlicesOfTheSameRepeatableList) {
  fixture f;
  const auto whole = idsOf(f.get("/data/v1/x/search", {{"q", "cats"}, {"limit", "10"}}));
  ASSERT_EQ(whole.size(), 10u);
  EXPECT_EQ(idsOf(f.get("/data/v1/x/search", {{"q", "cats"}, {"limit", "10"}})), whole);

  auto paged = idsOf(f.get("/data/v1/x/search", {{"q", "cats"}, {"limit", "4"}}));
  const auto rest = idsOf(f.get("/data/v1/x/search", {{"q", "cats"}, {"limit", "6"}, {"cursor", "after-4"}}));
  paged.insert(paged.end(), rest.begin(), rest.end());
  EXPECT_EQ(paged, whole);
  EXPECT_NE(idsOf(f.get("/data/v1/x/search", {{"q", "dogs"}, {"limit", "10"}})), whole);
}

// A list's length follows from its query's words, or from length; the last page says so, and the
// page after it is empty. loop_after makes the service give back the cursor that brought the page.
TEST(service, listsEndWhereTheRuleSays) {
  fixture f;
  struct Case {
    const char* endpoint;
    std::multimap<std::string, std::string> query;
    std::size_t items;
    const char* next;  // nullptr: the list has ended
  };
  const Case cases[] = {
      {"x/search", {{"q", "cats"}, {"limit", "20"}, {"cursor", "after-49990"}}, 10, nullptr},
      {"x/search", {{"q", "cats"}, {"limit", "20"}, {"cursor", "after-49960"}}, 20, "after-49980"},
      {"web/search", {{"q", "black cats"}, {"limit", "20"}, {"cursor", "after-1990"}}, 10, nullptr},
      {"shop/products", {{"q", "a red  bike"}, {"limit", "20"}, {"cursor", "after-20"}}, 20, "after-40"},
      {"shop/products", {{"q", "a red  bike"}, {"limit", "20"}, {"cursor", "after-40"}}, 5, nullptr},
      {"news/headlines", {{"topic", "space and science"}, {"limit", "50"}}, 45, nullptr},
      {"news/headlines", {{"limit", "20"}, {"cursor", "after-49980"}}, 20, nullptr},  // topic "top"
      {"test/vary", {{"q", "a"}, {"length", "7"}, {"limit", "5"}}, 5, "after-5"},
      {"test/vary", {{"q", "a"}, {"length", "7"}, {"limit", "5"}, {"cursor", "after-5"}}, 2, nullptr},
      {"test/vary", {{"q", "a"}, {"length", "7"}, {"limit", "5"}, {"cursor", "after-7"}}, 0, nullptr},
      {"test/vary", {{"q", "a"}, {"length", "7"}, {"limit", "5"}, {"cursor", "after-900"}}, 0, nullptr},
      {"test/vary", {{"q", "a"}, {"length", "0"}}, 0, nullptr},
      {"test/vary", {{"q", "a"}, {"limit", "3"}, {"loop_after", "2"}}, 3, "after-3"},
      {"test/vary", {{"q", "a"}, {"limit", "3"}, {"loop_after", "2"}, {"cursor", "after-3"}}, 3, "after-3"},
      {"test/vary", {{"q", "a"}, {"limit", "3"}, {"loop_after", "1"}}, 3, "after-0"},
  };
  for (const Case& c : cases) {
    const response r = f.get(std::string("/data/v1/") + c.endpoint, c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    simdjson::dom::parser parser;
    const simdjson::dom::element answer = parser.parse(r.body);
    EXPECT_EQ(simdjson::dom::array(answer["data"]["items"]).size(), c.items) << r.body.substr(0, 300);
    const simdjson::dom::element page = answer["page"];
    EXPECT_EQ(bool(page["hasMore"]), c.next != nullptr) << c.endpoint;
    if (c.next)
      EXPECT_EQ(std::string_view(page["nextCursor"]), c.next);
    else
      EXPECT_TRUE(page["nextCursor"].is_null());
  }
  // The length and the loop leave the items as they were.
  const auto itemsOf = [&](std::multimap<std::string, std::string> query) {
    const std::string body = f.get("/data/v1/test/vary", std::move(query)).body;
    return body.substr(body.find("\"data\""), body.find("\"page\"") - body.find("\"data\""));
  };
  EXPECT_EQ(itemsOf({{"q", "a"}, {"limit", "5"}, {"length", "9"}, {"loop_after", "1"}}),
            itemsOf({{"q", "a"}, {"limit", "5"}}));
}

TEST(service, aVaryingChargeStaysBetweenHalfTheEstimateAndTheMaxAndUnderTheCap) {
  fixture f;
  const response quote = f.get("/data/v1/test/vary", {{"q", "a"}, {"limit", "100"}}, {{"X-Router-Cost-Mode", "quote"}});
  EXPECT_NE(quote.body.find(R"("credits":{"estimated":12,"max":36})"), std::string::npos) << quote.body;

  credits total = 0;
  bool aboveEstimate = false;
  for (int i = 0; i < 40; ++i) {
    const response r = f.get("/data/v1/test/vary", {{"q", "q" + std::to_string(i)}, {"limit", "100"}});
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string cost = r.header("X-Router-Cost");
    const credits charge = std::stoll(cost.substr(2));  // "0.NNN"
    EXPECT_GE(charge, 6);
    EXPECT_LE(charge, 36);
    EXPECT_NE(r.body.find("\"credits\":" + std::to_string(charge) + ","), std::string::npos) << r.body;
    aboveEstimate = aboveEstimate || charge > 12;
    total += charge;
  }
  EXPECT_TRUE(aboveEstimate);
  EXPECT_EQ(f.svc.account().spent, total);

  // A price cap is the most a call costs.
  for (int i = 0; i < 20; ++i) {
    const response r = f.get("/data/v1/test/vary", {{"q", "c" + std::to_string(i)}, {"limit", "100"}},
                             {{"X-Router-Max-Price-USD", "0.015"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_LE(std::stoll(r.header("X-Router-Cost").substr(2)), 15);
  }
}

TEST(service, callsBeyondTheRateAreAnsweredTooManyAndChargeNothing) {
  fixture f(2);
  const std::multimap<std::string, std::string> query = {{"username", "ann"}};
  EXPECT_EQ(f.get("/data/v1/x/user", query).status, 200);
  EXPECT_EQ(f.get("/data/v1/x/user", query).status, 200);
  const response over = f.get("/data/v1/x/user", query);
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.header("X-Router-Error"), "rate_limited");
  EXPECT_EQ(over.header("Retry-After"), "1");
  EXPECT_EQ(f.svc.account().spent, 20);
  f.now += std::chrono::seconds(1);
  EXPECT_EQ(f.get("/data/v1/x/user", query).status, 200);
}

TEST(service, theSameIdempotencyKeyGetsTheSameOutcomeAndIsChargedOnce) {
  fixture f;
  const std::vector<std::pair<std::string, std::string>> key = {{"Idempotency-Key", "k-1"}};
  const response first = f.get("/data/v1/test/vary", {{"q", "a"}}, key);
  const response again = f.get("/data/v1/test/vary", {{"q", "a"}}, key);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.header("X-Router-Request-Id"), first.header("X-Router-Request-Id"));
  const credits once = f.svc.account().spent;
  EXPECT_EQ(f.get("/data/v1/test/vary", {{"q", "a"}}).status, 200);  // no key: a call of its own
  EXPECT_GT(f.svc.account().spent, once);

  // A task is the same task; a failure that charged nothing is run again.
  const std::vector<std::pair<std::string, std::string>> taskKey = {{"Idempotency-Key", "k-2"}};
  const std::multimap<std::string, std::string> crawl = {{"url", "https://a.example"}, {"wait", "0"}};
  EXPECT_EQ(taskIdOf(f.get("/data/v1/archive/crawl", crawl, taskKey)),
            taskIdOf(f.get("/data/v1/archive/crawl", crawl, taskKey)));
  const std::vector<std::pair<std::string, std::string>> failKey = {{"Idempotency-Key", "k-3"}};
  const response failed = f.get("/data/v1/test/fail", {{"mode", "upstream_error"}}, failKey);
  EXPECT_NE(f.get("/data/v1/test/fail", {{"mode", "upstream_error"}}, failKey).header("X-Router-Request-Id"),
            failed.header("X-Router-Request-Id"));
}

}  // namespace
}  // namespace ulvano::sandbox
