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

  fixture()
      : svc([this] {
          serviceOptions o;
          o.key = "ulv_test_k";
          o.now = [this] { return now; };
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

}  // namespace
}  // namespace ulvano::sandbox
