// tasks result ID: the command line's checks, the escaped task id, and the request on the wire.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "support/fake_transport.h"
#include "support/scripted_server.h"
#include "ulvano/commands/handlers.h"
#include "ulvano/commands/table.h"

namespace ulvano::tasks {
namespace {

const std::string base = "http://127.0.0.1:1";

struct taskRun {
  std::shared_ptr<test::fakeTransport> http = std::make_shared<test::fakeTransport>();
  http::cancellation cancel;
  std::ostringstream out, err;

  // The usage failure, or "(sent)" once a request went out.
  std::string outcome(const std::vector<std::string>& words) {
    try {
      commands::execute(cancel, service::newClient(base, "k", http), commands::parse(words), out, err);
    } catch (const usageError& e) {
      EXPECT_TRUE(http->requests.empty()) << e.what();
      return e.what();
    } catch (const std::exception&) {
    }
    return http->requests.size() == 1 ? "(sent)" : "(no request)";
  }
};

TEST(taskCommand, checksTheWordsFirstThenItsOptions) {
  struct Case {
    std::vector<std::string> words;
    std::string outcome;
  };
  const Case cases[] = {
      {{"tasks"}, "tasks takes result ID"},
      {{"tasks", "result"}, "tasks takes result ID"},
      {{"tasks", "result", "a", "b", "--wait", "1", "--wait", "2"}, "tasks takes result ID"},
      {{"tasks", "get", "a", "--out", "x", "--out", "y"}, "tasks takes result ID"},
      {{"tasks", "Result", "a"}, "tasks takes result ID"},
      {{"tasks", "result", "a", "--wait", "1", "--wait", "2", "--out", "x", "--out", "y"}, "duplicate flag --out"},
      {{"tasks", "result", "a", "--wait", "1", "--wait", "2"}, "duplicate flag --wait"},
      {{"tasks", "result", "a", "--out=", "--wait="}, "(sent)"},
  };
  for (const auto& c : cases) {
    taskRun r;
    EXPECT_EQ(r.outcome(c.words), c.outcome)
        << c.words.size() << " words, second " << c.words[std::min<std::size_t>(1, c.words.size() - 1)];
  }
}

TEST(taskCommand, escapesTheIdAsOnePathSegment) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"t-7"}, "/data/v1/_tasks/t-7"},
      {{"x/y z"}, "/data/v1/_tasks/x%2Fy%20z"},
      {{""}, "/data/v1/_tasks/"},
      {{"aZ09-_.~$&+:=@"}, "/data/v1/_tasks/aZ09-_.~$&+:=@"},
      {{";,?#%!*'()\"<>[]^`{|}\\"}, "/data/v1/_tasks/%3B%2C%3F%23%25%21%2A%27%28%29%22%3C%3E%5B%5D%5E%60%7B%7C%7D%5C"},
      {{"\xc3\xa9\x01\x7f\xff"}, "/data/v1/_tasks/%C3%A9%01%7F%FF"},
      {{"..", "--wait", "30"}, "/data/v1/_tasks/..?wait=30"},
      {{"t", "--wait", "a b&c"}, "/data/v1/_tasks/t?wait=a+b%26c"},
  };
  for (const auto& [rest, target] : cases) {
    std::vector<std::string> words = {"tasks", "result"};
    words.insert(words.end(), rest.begin(), rest.end());
    taskRun r;
    ASSERT_EQ(r.outcome(words), "(sent)") << rest[0];
    const auto& req = r.http->requests[0];
    EXPECT_EQ(req.method, "GET") << rest[0];
    EXPECT_EQ(req.url, base + target) << rest[0];
    EXPECT_FALSE(req.body.has_value()) << rest[0];
  }
}

TEST(taskCommand, fetchesOverTheWireAndDeliversWithoutAnEndpoint) {
  test::scriptedServer server;
  server.reply(202, R"({"task": {"id": "x/y z"}})", {{"X-Router-Provider", "p1"}});
  server.reply(200, R"({"data": {"items": [1]}, "meta": {"credits": 4}})");
  http::cancellation cancel;
  auto c = service::newClient(server.url(), "k");
  std::ostringstream out, err;
  try {
    commands::execute(cancel, c, commands::parse({"tasks", "result", "x/y z", "--wait", "30"}), out, err);
    ADD_FAILURE() << "a pending task succeeded";
  } catch (const pendingError& e) {
    EXPECT_EQ(e.id, "x/y z");
    EXPECT_EQ(e.provider, "p1");
  }
  commands::execute(cancel, c, commands::parse({"tasks", "result", "x/y z"}), out, err);
  // Dot segments stand in an id, so they must reach the service unresolved.
  EXPECT_ANY_THROW(commands::execute(cancel, c, commands::parse({"tasks", "result", ".."}), out, err));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, "/data/v1/_tasks/..");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/data/v1/_tasks/x%2Fy%20z?wait=30");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer k");
  EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
  EXPECT_FALSE(requests[0].hasHeader("X-Router-Cost-Mode"));
  EXPECT_EQ(requests[1].target, "/data/v1/_tasks/x%2Fy%20z");
  EXPECT_EQ(out.str(), "{\"task\": {\"id\": \"x/y z\"}}\n{\"data\": {\"items\": [1]}, \"meta\": {\"credits\": 4}}\n");
  // No endpoint is known, so the summary begins with the items.
  EXPECT_EQ(err.str(), "ulvano: 1 item, no estimate, charged 4 credits\n");
}

}  // namespace
}  // namespace ulvano::tasks
