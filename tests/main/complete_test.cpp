// The completion helper: candidates from the command table without the network, endpoint names
// and parameters from a catalog played by a recording transport, and silence on every failure.
#include "ulvano/main/complete.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <map>
#include <sstream>

#include "support/cases.h"
#include "support/fake_transport.h"
#include "ulvano/main/run.h"

namespace ulvano::cli {

using test::join;
using test::usageMessage;
namespace {

const std::string base = "https://api.example.test/router";

const std::string searchPage = R"({"data":{"items":[)"
                               R"({"capability":"x/search","title":"Search posts"},)"
                               R"({"capability":"x/user","title":"User profile"},)"
                               R"({"capability":"web/fetch","title":"Fetch\na page"},)"
                               R"({"capability":"Bad/Name","title":"refused: upper case"},)"
                               R"({"capability":"x/a;rm","title":"refused: not an endpoint name"},)"
                               R"({"title":"no capability"}]},"page":{"nextCursor":null}})";

const std::string schema = R"({"capability":"x/search","params":[)"
                           R"({"name":"q","required":true,"description":"the words to look for"},)"
                           R"({"name":"limit","required":false,"description":"how many items"},)"
                           R"({"name":"out","description":"named like an option of data: only --json can carry it"},)"
                           R"({"name":"a b;c","description":"not a plain name"},)"
                           R"({"name":"since"},)"
                           R"({"name":"sort","enum":["relevance","-price","a b",null,7]}]})";

// The texts of the candidates, one a line, descriptions left out.
std::vector<std::string> textsOf(const std::string& printed) {
  std::vector<std::string> texts;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) texts.push_back(line.substr(0, line.find('\t')));
  return texts;
}

using texts = std::vector<std::string>;
const texts dataOwn = {"--json", "--provider", "--wait", "--dry-run", "--max-price", "--out"};

texts joined(texts a, const texts& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct completion : ::testing::Test {
  std::shared_ptr<test::fakeTransport> http = std::make_shared<test::fakeTransport>();
  http::cancellation cancel;
  std::map<std::string, http::answer> answers;  // by path and query, relative to the base URL

  completion() {
    http->answerWith = [this] {
      const auto found = answers.find(http->requests.back().url.substr(base.size()));
      if (found == answers.end()) return http::answer{404, {}, R"({"error":{"code":"entity_not_found"}})"};
      return found->second;
    };
  }

  std::string printed(const std::vector<std::string>& words, const std::string& key = "ulv_test_k") {
    const service::client c = service::newClient(base, key, http);
    std::ostringstream out;
    complete(cancel, &c, words, out);
    return out.str();
  }
};

TEST_F(completion, fromTheCommandTableAlone) {
  struct Case {
    std::vector<std::string> words;
    texts expected;
  };
  const Case cases[] = {
      {{}, {"batch", "collect", "data", "providers", "quote", "schema", "search", "status", "tasks"}},
      {{"da"}, {"data"}},
      {{"s"}, {"schema", "search", "status"}},
      {{"nosuch", ""}, {}},
      {{"tasks", ""}, {"result"}},
      {{"tasks", "result", "t-1", ""}, {"--wait", "--out"}},
      {{"tasks", "result", "t-1", "--o"}, {"--out"}},
      {{"search", "--"}, {"--platform", "--category", "--provider", "--limit", "--cursor"}},
      {{"search", "--limit", "5", "--"}, {"--platform", "--category", "--provider", "--cursor"}},
      {{"search", ""}, {}},
      {{"status", "--"}, {}},
      {{"quote", "x", "search", "--"}, {"--json", "--provider", "--max-price"}},
      {{"data", "--dry-run", "x", "search", "--d"}, {}},
      {{"batch", "calls.jsonl", ""},
       {"--jobs", "--max-spend", "--max-price", "--out-dir", "--items", "--retries", "--shard", "--resend-unknown",
        "--retry-failed", "--quiet", "--report"}},
      {{"batch", "calls.jsonl", "--re"}, {"--retries", "--resend-unknown", "--retry-failed", "--report"}},
      {{"batch", "calls.jsonl", "--resend-unknown", "--re"}, {"--retries", "--retry-failed", "--report"}},
      {{"collect", "x", "search", "--p"}, {"--provider", "--pages"}},
      {{"data", "x", "search", "--out=f", "--o"}, {}},  // given once already
      {{"--limit", "5", "sea"}, {"search"}},            // options may come before the command
      // A line the parser refuses offers nothing: the command would fail as typed.
      {{"search", "--=x", "--l"}, {}},
      {{"data", "--dry-run=1", "x", "search", "--"}, {}},
  };
  // Without a key nothing is sent: only what the table gives.
  for (const auto& c : cases) EXPECT_EQ(textsOf(printed(c.words, "")), c.expected) << join(c.words);
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(completion, descriptionsFollowATab) {
  EXPECT_EQ(printed({"da"}), "data\trun a paid call\n");
  EXPECT_EQ(printed({"search", "--cu"}), "--cursor\tthe cursor of the previous page\n");
}

TEST_F(completion, endpointParametersFromTheSchema) {
  answers["/data/v1/_schema/x/search"] = {200, {}, schema};
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"data", "x", "search", "--"}, {"data", "x/search", ""}, {"data", "x", "search", "--q", "cats", ""}}) {
    EXPECT_EQ(textsOf(printed(words)), joined(dataOwn, {"--q", "--limit", "--since", "--sort"})) << join(words);
  }
  EXPECT_EQ(printed({"quote", "x", "search", "--q"}), "--q\tthe words to look for (required)\n");
  // Only free GETs of the catalog go out, with the key, never a priced call.
  ASSERT_FALSE(http->requests.empty());
  for (const http::request& req : http->requests) {
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.url, base + "/data/v1/_schema/x/search");
    EXPECT_EQ(req.headers.front(), (std::pair<std::string, std::string>{"Authorization", "Bearer ulv_test_k"}));
  }
}

// A file's or folder's name is left to the shell, told by one line after which nothing follows:
// the kind, a tab, and what the word holds before the name.
TEST_F(completion, namesFromTheDiskOnlyWhereTheWordIsOne) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"data", "x", "search", "--out", "r"}, ":files\t\n"},
      {{"tasks", "result", "t-1", "--out=r"}, ":files\t--out=\n"},
      {{"data", "x", "search", "--json", "@"}, ":files\t@\n"},
      {{"quote", "x", "search", "--json=@a/b"}, ":files\t--json=@\n"},
      {{"--out", ""}, ":files\t\n"},  // before the command word
      {{"batch", ""}, ":files\t\n"},
      {{"batch", "calls.jsonl", "--items", ""}, ":files\t\n"},
      {{"batch", "calls.jsonl", "--out-dir", "r"}, ":folders\t\n"},
      // Where no file can go, nothing.
      {{"data", "x", "search", "--json", ""}, ""},
      {{"data", "x", "search", "--json", "{"}, ""},
      {{"status", ""}, ""},
      {{"tasks", "result", ""}, ""},
      {{"search", "--provider", ""}, ""},
      {{"search", "--limit=1"}, ""},
      {{"data", "x", "search", "--wait", ""}, ""},
      {{"data", "x", "search", "--sort", ""}, ""},  // no key: no schema to list its values
      {{"search", "--out", ""}, ""},                // not an option of search
      {{"data", "x", "search", "--dry-run=", ""}, ""},
      {{"data", "x", "search", "--", "--out=r"}, ""},
  };
  for (const auto& [words, lines] : cases) EXPECT_EQ(printed(words, ""), lines) << join(words);
}

TEST_F(completion, parameterValuesThatTheSchemaLists) {
  answers["/data/v1/_schema/x/search"] = {200, {}, schema};
  struct Case {
    std::vector<std::string> words;
    texts expected;
  };
  const Case cases[] = {
      {{"data", "x", "search", "--sort", ""}, {"relevance", "-price"}},
      {{"quote", "x/search", "--sort", "r"}, {"relevance"}},
      {{"data", "x", "search", "--sort=-"}, {"--sort=-price"}},
      {{"data", "x", "search", "--q", ""}, {}},  // lists none
      {{"data", "x", "search", "--provider", ""}, {}},
      {{"search", "--sort", ""}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(textsOf(printed(c.words)), c.expected) << join(c.words);
}

TEST_F(completion, endpointNamesFromSearch) {
  answers["/data/v1/_search?limit=100"] = {200, {}, searchPage};
  answers["/data/v1/_search?limit=100&platform=x"] = {200, {}, searchPage};
  EXPECT_EQ(textsOf(printed({"data", ""})), (texts{"x", "web"}));
  EXPECT_EQ(textsOf(printed({"quote", "x", ""})), (texts{"search", "user"}));
  EXPECT_EQ(textsOf(printed({"data", "x/u"})), (texts{"x/user"}));
  EXPECT_EQ(textsOf(printed({"schema", ""})), (texts{"x/search", "x/user", "web/fetch"}));
  EXPECT_EQ(textsOf(printed({"providers", "w"})), (texts{"web/fetch"}));
  // A line break from the catalog stays inside its one line.
  EXPECT_EQ(printed({"schema", "web/"}), "");
  EXPECT_EQ(printed({"schema", "w"}), "web/fetch\tFetch\\x0aa page\n");
}

TEST_F(completion, followsSearchPages) {
  answers["/data/v1/_search?limit=100"] = {
      200, {}, R"({"data":{"items":[{"capability":"a/one"}]},"page":{"nextCursor":"after-1"}})"};
  answers["/data/v1/_search?cursor=after-1&limit=100"] = {
      200, {}, R"({"data":{"items":[{"capability":"b/two"}]},"page":{"nextCursor":null}})"};
  EXPECT_EQ(textsOf(printed({"schema", ""})), (texts{"a/one", "b/two"}));
}

TEST_F(completion, aFailingCatalogLeavesOnlyTheTable) {
  const std::vector<http::answer> failures = {
      {401, {}, R"({"error":{"code":"router_user_invalid"}})"},
      {200, {}, R"({"params":[{"name":"q"})"},  // cut off
      {200, {}, "<html>"},
      {200, {}, std::string(100, '[') + std::string(100, ']')},  // deeper than the reader goes
  };
  for (const http::answer& failure : failures) {
    answers["/data/v1/_schema/x/search"] = failure;
    EXPECT_EQ(textsOf(printed({"data", "x", "search", "--"})), dataOwn) << failure.body;
  }
  http->answerWith = []() -> http::answer { throw http::headFailure("connection refused"); };
  EXPECT_EQ(textsOf(printed({"data", "x", "search", "--"})), dataOwn);
  EXPECT_EQ(printed({"schema", ""}), "");
}

// A transport that hangs until its request is cancelled, as an unreachable service does.
struct hangingTransport : http::transport {
  bool sawCancellation = false;
  http::answer exchange(const http::cancellation& cancel, const http::request&) override {
    pollfd fd{cancel.wakeFd(), POLLIN, 0};
    poll(&fd, 1, 30000);
    sawCancellation = cancel.cancelled();
    throw http::headFailure("interrupted");
  }
};

TEST(completionLimit, aHangingCatalogIsCancelledAtTheLimit) {
  const auto hanging = std::make_shared<hangingTransport>();
  const service::client c = service::newClient(base, "ulv_test_k", hanging);
  http::cancellation cancel;
  std::ostringstream out;
  complete(cancel, &c, {"data", "x", "search", "--"}, out, std::chrono::milliseconds(50));
  EXPECT_TRUE(hanging->sawCancellation);
  EXPECT_EQ(textsOf(out.str()), dataOwn);
}

TEST(completionRun, silentWhateverTheEnvironment) {
  const std::vector<std::string> urls = {"", "http://example.com/router", "not a url"};
  for (const auto& url : urls) {
    http::cancellation cancel;
    std::ostringstream out, err;
    run(cancel, {completeWord, "data", "x", "search", "--max"}, surroundings{.baseURL = url}, out, err);
    EXPECT_EQ(out.str(), "--max-price\trefuse a call estimated above this many Credits\n") << url;
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_EQ(helpText().find(completeWord), std::string::npos);
}

TEST(completionRun, aFailedWriteIsNoFailure) {
  http::cancellation cancel;
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_NO_THROW(complete(cancel, nullptr, {"da"}, out));
  EXPECT_TRUE(out.good());
}

}  // namespace
}  // namespace ulvano::cli
