// data and quote: the request each command line makes, the order of its checks, and what a
// quote's answer becomes.
#include <gtest/gtest.h>
#include <strings.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>

#include "support/fake_transport.h"
#include "support/process.h"
#include "support/scripted_server.h"
#include "ulvano/commands/data/summaries.h"
#include "ulvano/commands/handlers.h"
#include "ulvano/commands/table.h"

namespace ulvano::data {
namespace {

const std::string base = "http://127.0.0.1:1";

std::optional<std::string> headerOf(const http::request& req, std::string_view name) {
  for (const auto& [n, v] : req.headers)
    if (strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return v;
  return std::nullopt;
}

struct dataRun {
  std::shared_ptr<test::fakeTransport> http = std::make_shared<test::fakeTransport>();
  http::cancellation cancel;
  std::ostringstream out, err;

  void run(const std::vector<std::string>& words, const std::string& key = "k") {
    commands::execute(cancel, service::newClient(base, key, http), commands::parse(words), out, err);
  }
  void run(const std::vector<std::string>& words, std::ostream& errStream) {
    commands::execute(cancel, service::newClient(base, "k", http), commands::parse(words), out, errStream);
  }

  // The one request the command line sent; whatever the answer then led to is not looked at.
  http::request sent(const std::vector<std::string>& words) {
    try {
      run(words);
    } catch (const usageError& e) {
      ADD_FAILURE() << "refused: " << e.what();
    } catch (const std::exception&) {
    }
    if (http->requests.size() != 1) {
      ADD_FAILURE() << http->requests.size() << " requests";
      return {};
    }
    return http->requests[0];
  }

  // The usage failure the command line ends with; nothing may have been sent.
  std::string refused(const std::vector<std::string>& words, const std::string& key = "k") {
    std::string message = "(accepted)";
    try {
      run(words, key);
    } catch (const usageError& e) {
      message = e.what();
    } catch (const std::exception& e) {
      message = std::string("(not a usage failure) ") + e.what();
    }
    EXPECT_TRUE(http->requests.empty()) << message;
    EXPECT_EQ(out.str(), "");
    return message;
  }
};

std::string writeFile(const test::tempDir& dir, const std::string& name, const std::string& content) {
  std::string path = dir.path() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

TEST(dataCommand, buildsTheRequestOfEachCommandLine) {
  test::tempDir dir;
  const std::string nested = "\n  {\"q\": \"cats\", \"tags\": [\"a\", \"b\"], \"f\": {\"lang\": null}}\n\n";
  const std::string nestedFile = "@" + writeFile(dir, "nested.json", nested);
  const std::string mergeFile = "@" + writeFile(dir, "merge.json", R"({"limit": 10, "color": "red"})");
  const std::string arrayFile = "@" + writeFile(dir, "array.json", R"({"limit": 10, "tags": ["a"]})");
  const std::string trimmedNested = R"({"q": "cats", "tags": ["a", "b"], "f": {"lang": null}})";
  struct Case {
    std::vector<std::string> words;
    std::string method;
    std::string target;
    std::optional<std::string> body;
    std::optional<std::string> costMode;
    std::optional<std::string> maxPrice;
  };
  const Case cases[] = {
      {{"data", "x", "search"}, "GET", "/data/v1/x/search", {}, {}, {}},
      {{"data", "x/search"}, "GET", "/data/v1/x/search", {}, {}, {}},
      {{"quote", "x", "search", "--max-price", "20"}, "GET", "/data/v1/x/search", {}, "quote", "0.020"},
      {{"data", "x", "search", "--max-price", "1500.5"}, "GET", "/data/v1/x/search", {}, {}, "1.5005"},
      {{"data", "x", "search", "--dry-run", "--wait", "30"}, "GET", "/data/v1/x/search?wait=30", {}, "quote", {}},
      {{"data", "x", "search", "--dry-run", "--out="}, "GET", "/data/v1/x/search", {}, "quote", {}},
      {{"data", "x", "search", "--color", "red", "--color", "blue", "--limit", "5"},
       "GET",
       "/data/v1/x/search?color=red&color=blue&limit=5",
       {},
       {},
       {}},
      {{"data", "x", "search", "--q=", "--wait", "9", "--provider", "p 1", "--z", "\xc3\xa9&="},
       "GET",
       "/data/v1/x/search?provider=p+1&q=&wait=9&z=%C3%A9%26%3D",
       {},
       {},
       {}},
      {{"data", "x", "search", "--JSON", "{}"}, "GET", "/data/v1/x/search?JSON=%7B%7D", {}, {}, {}},
      // --json alone: the text travels whole in a POST, whatever its members hold.
      {{"data", "x", "search", "--json", nestedFile}, "POST", "/data/v1/x/search", trimmedNested, {}, {}},
      {{"data", "x", "search", "--json", nestedFile, "--provider", "P", "--wait", "5"},
       "POST",
       "/data/v1/x/search?provider=P&wait=5",
       trimmedNested,
       {},
       {}},
      {{"quote", "x", "search", "--json", nestedFile}, "POST", "/data/v1/x/search", trimmedNested, "quote", {}},
      {{"data", "x", "search", "--json", " {\"n\": null} "}, "POST", "/data/v1/x/search", "{\"n\": null}", {}, {}},
      // Without endpoint options a member named provider stays in the body.
      {{"data", "x", "search", "--provider", "P", "--json", R"({"provider": "q"})"},
       "POST",
       "/data/v1/x/search?provider=P",
       R"({"provider": "q"})",
       {},
       {}},
      // --json beside endpoint options: its members join the query, and an option wins.
      {{"data", "x", "search", "--json", mergeFile, "--limit", "5"},
       "GET",
       "/data/v1/x/search?color=red&limit=5",
       {},
       {},
       {}},
      {{"data", "x", "search", "--json", arrayFile, "--limit", "5", "--tags", "t"},
       "GET",
       "/data/v1/x/search?limit=5&tags=t",
       {},
       {},
       {}},
      {{"data", "x", "search", "--json",
        R"({"price": 1.50, "big": 12345678901234567890, "on": true, "off": false, "s": "a b"})", "--q", "x"},
       "GET",
       "/data/v1/x/search?big=12345678901234567890&off=false&on=true&price=1.50&q=x&s=a+b",
       {},
       {},
       {}},
      {{"data", "x", "search", "--provider", "p", "--wait", "1", "--json", R"({"provider": "q", "wait": "2"})",
        "--limit", "5"},
       "GET",
       "/data/v1/x/search?limit=5&provider=q&wait=2",
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    dataRun r;
    auto req = r.sent(c.words);
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.url, base + c.target);
    EXPECT_EQ(req.body, c.body);
    EXPECT_EQ(headerOf(req, "X-Router-Cost-Mode"), c.costMode);
    EXPECT_EQ(headerOf(req, "X-Router-Max-Price-USD"), c.maxPrice);
    EXPECT_EQ(headerOf(req, "Content-Type").has_value(), c.body.has_value());
  }
}

TEST(dataCommand, reportsTheFirstFailingCheckAndSendsNothing) {
  test::tempDir dir;
  const std::string missing = "@" + dir.path() + "/missing.json";
  const std::string arrays = R"({"tags": [1], "n": null, "o": {}})";
  const std::string endpointMessage =
      "name the endpoint as PLATFORM/ACTION, such as x/search; find one with ulvano search";
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"data"}, endpointMessage},
      {{"data", "X", "search", "--dry-run", "--dry-run"}, endpointMessage},
      {{"data", "x", "search", "--dry-run", "--dry-run", "--out", "a", "--out", "b"}, "duplicate flag --dry-run"},
      {{"data", "x", "search", "--out", "a", "--out", "b", "--max-price", "x"}, "duplicate flag --out"},
      {{"data", "x", "search", "--dry-run", "--out", "F", "--wait", "1", "--wait", "2"},
       "--out does not apply to a quote"},
      {{"data", "x", "search", "--wait", "1", "--wait", "2", "--provider", "a", "--provider", "b"},
       "duplicate flag --provider"},
      {{"data", "x", "search", "--wait", "1", "--wait", "2", "--max-price", "x"}, "duplicate flag --wait"},
      {{"data", "x", "search", "--max-price", "1", "--max-price", "2"}, "duplicate flag --max-price"},
      {{"data", "x", "search", "--max-price", "1e3", "--json", missing},
       "--max-price is a number of Credits, such as 20"},
      {{"data", "x", "search", "--json", "{}", "--json", "{}", "--limit", "5"}, "duplicate flag --json"},
      {{"data", "x", "search", "--json", missing}, "--json: open " + missing.substr(1) + ": no such file or directory"},
      {{"data", "x", "search", "--json", "{} {}"}, "--json must be one JSON object of parameters"},
      {{"data", "x", "search", "--json", R"({"tags": [1]})", "--limit", "5"},
       R"(--json holds an array, object or null in "tags": give every parameter in --json, or none of them)"},
      {{"data", "x", "search", "--json", R"({"a\tb": {}})", "--limit", "5"},
       R"(--json holds an array, object or null in "a\tb": give every parameter in --json, or none of them)"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& w : c.words) line += w + " ";
    dataRun r;
    EXPECT_EQ(r.refused(c.words), c.message) << line;
  }

  // Several members that cannot join the query: one of them is named.
  dataRun several;
  std::string message = several.refused({"data", "x", "search", "--json", arrays, "--q", "x"});
  EXPECT_TRUE(message.find("\"tags\"") != std::string::npos || message.find("\"n\"") != std::string::npos ||
              message.find("\"o\"") != std::string::npos)
      << message;
}

TEST(dataCommand, aMissingKeyComesOnlyAfterTheCommandLineChecks) {
  dataRun r;
  EXPECT_EQ(r.refused({"data", "x", "search", "--max-price", "-1"}, ""),
            "--max-price is a number of Credits, such as 20");
  EXPECT_THROW(r.run({"data", "x", "search", "--max-price", "1"}, ""), credentialError);
  EXPECT_TRUE(r.http->requests.empty());
}

TEST(dataCommand, aQuoteFailureAnswerIsAServiceFailure) {
  for (int status : {202, 204, 402, 500}) {
    dataRun r;
    r.http->reply = {status, {}, R"({"task": {"id": "t-1"}, "code": "nope", "reason": "because"})"};
    try {
      r.run({"quote", "x", "search"});
      ADD_FAILURE() << status << " accepted";
    } catch (const apiError& e) {
      EXPECT_EQ(e.status, status);
      EXPECT_EQ(e.code, "nope");
    }
    EXPECT_EQ(r.out.str(), "") << status;
    EXPECT_EQ(r.err.str(), "") << status;
  }
}

TEST(dataCommand, aQuoteWritesItsBodyThenItsSummary) {
  dataRun r;
  r.http->reply = {200, {}, "\n {\"capability\": \"x/search\", \"credits\": {\"estimated\": 20, \"max\": 30}} \n"};
  r.http->reply.header.add("X-Router-Provider", "p1");
  r.run({"data", "x", "search", "--dry-run"});
  EXPECT_EQ(r.out.str(), "{\"capability\": \"x/search\", \"credits\": {\"estimated\": 20, \"max\": 30}}\n");
  EXPECT_EQ(r.err.str(), quoteSummary(r.http->reply, "x/search") + "\n");
  EXPECT_EQ(r.err.str(), "ulvano: estimate x/search, p1, about 20 credits, max 30 credits, nothing was run\n");
}

// A stream whose every write fails.
struct failingBuffer : std::streambuf {
  int overflow(int) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(dataCommand, aQuoteSucceedsWhenItsSummaryCannotBeWritten) {
  failingBuffer broken;
  std::ostream err(&broken);
  err.exceptions(std::ios::badbit);
  dataRun r;
  r.http->reply = {200, {}, "{}"};
  EXPECT_NO_THROW(r.run({"quote", "x", "search"}, err));
  EXPECT_EQ(r.out.str(), "{}\n");
}

TEST(dataCommand, aQuoteThatCannotBeWrittenFailsWithoutASummary) {
  failingBuffer broken;
  std::ostream out(&broken);
  std::ostringstream err;
  auto http = std::make_shared<test::fakeTransport>();
  http->reply = {200, {}, "{}"};
  http::cancellation cancel;
  EXPECT_ANY_THROW(
      commands::execute(cancel, service::newClient(base, "k", http), commands::parse({"quote", "x/search"}), out, err));
  EXPECT_EQ(err.str(), "");
}

TEST(dataCommand, aRealCallIsDeliveredWithItsEndpointAndOutputPath) {
  test::tempDir dir;
  dataRun r;
  r.http->reply = {200, {}, R"({"data": {"items": [1, 2]}})"};
  r.run({"data", "x", "search", "--out", dir.path() + "/answer.json"});
  std::ifstream file(dir.path() + "/answer.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), r.http->reply.body);
  EXPECT_EQ(r.err.str().rfind("ulvano: x/search, 2 items, ", 0), 0u) << r.err.str();
}

// Over a real socket: the bytes of the request as the service receives them.
TEST(dataCommand, sendsTheRequestOverTheWire) {
  test::tempDir dir;
  std::string body = "{\"q\": \"cats\",\n \"limit\": 5}";
  std::string file = writeFile(dir, "p.json", "\t" + body + "\r\n");
  test::scriptedServer server;
  server.reply(200, "{\"data\": {\"items\": []}, \"meta\": {\"capability\": \"x/search\"}}");
  server.reply(200, "{\"credits\": {\"estimated\": 20, \"max\": 20}}", {{"X-Router-Provider", "p1"}});
  http::cancellation cancel;
  auto c = service::newClient(server.url(), "secret");
  std::ostringstream out, err;

  commands::execute(cancel, c, commands::parse({"data", "x", "search", "--color", "a b", "--limit", "5"}), out, err);
  commands::execute(
      cancel, c,
      commands::parse({"quote", "x", "search", "--json", "@" + file, "--provider", "p1", "--max-price", "20"}), out,
      err);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/data/v1/x/search?color=a+b&limit=5");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
  EXPECT_FALSE(requests[0].hasHeader("X-Router-Cost-Mode"));
  EXPECT_FALSE(requests[0].hasHeader("X-Router-Max-Price-USD"));
  EXPECT_EQ(requests[0].body, "");

  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/data/v1/x/search?provider=p1");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].header("X-Router-Cost-Mode"), "quote");
  EXPECT_EQ(requests[1].header("X-Router-Max-Price-USD"), "0.020");
  EXPECT_EQ(requests[1].body, body);

  EXPECT_EQ(out.str(),
            "{\"data\": {\"items\": []}, \"meta\": {\"capability\": \"x/search\"}}\n"
            "{\"credits\": {\"estimated\": 20, \"max\": 20}}\n");
  EXPECT_EQ(err.str(),
            "ulvano: x/search, 0 items, no estimate\n"
            "ulvano: estimate x/search, p1, 20 credits, max 20 credits, nothing was run\n");
}

TEST(dataCommand, aQuoteFailureAnswerOverTheWire) {
  test::scriptedServer server;
  server.reply(402, R"({"error": {"code": "payment_required", "message": "top up", "requestId": "r-9"}})",
               {{"X-Router-Error", "other"}});
  http::cancellation cancel;
  std::ostringstream out, err;
  try {
    commands::execute(cancel, service::newClient(server.url(), "k"), commands::parse({"quote", "x/search"}), out, err);
    ADD_FAILURE() << "accepted";
  } catch (const apiError& e) {
    EXPECT_STREQ(e.what(), "payment_required: top up (nothing charged; request r-9)");
  }
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("X-Router-Cost-Mode"), "quote");
}

}  // namespace
}  // namespace ulvano::data
