// help and version, and the checks that run makes before it reads the environment.
#include "ulvano/main/run.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>

#include "support/cases.h"
#include "support/fake_transport.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"
#include "ulvano/base/exit_code.h"
#include "ulvano/http/curl/curl_transport.h"

namespace ulvano::cli {

using test::join;
using test::usageMessage;
namespace {

// Written out here, not taken from the code, so that any change to the text shows.
const std::string expectedHelp =
    "ulvano \xe2\x80\x94"
    " Ulvano Data: read public data by platform and action (docs/ulvano-data.md)\n"
    "  search [WORD]... [--platform P] [--category C] [--provider P] [--limit N] [--cursor C]\n"
    "  schema PLATFORM/ACTION\n"
    "  providers [PLATFORM/ACTION]\n"
    "  quote PLATFORM ACTION [--NAME VALUE]... [--json JSON|@FILE] [--provider P] [--max-price CREDITS]\n"
    "  data PLATFORM ACTION [--NAME VALUE]... [--json JSON|@FILE] [--provider P] [--wait SECONDS]\n"
    "                       [--dry-run] [--max-price CREDITS] [--out FILE]\n"
    "  tasks result ID [--wait SECONDS] [--out FILE]\n"
    "  batch FILE [--jobs N] [--max-spend CREDITS] [--max-price CREDITS] [--out-dir DIR] [--items FILE] [--retries N] "
    "[--shard K/N|auto] [--resend-unknown] [--retry-failed] [--quiet]\n"
    "             [--report]\n"
    "  collect PLATFORM ACTION [--NAME VALUE]... [--json JSON|@FILE] [--provider P] [--max-price CREDITS] "
    "[--pages N|all] [--max-spend CREDITS] [--out-dir DIR] [--items FILE] [--retries N] [--shard K/N|auto] "
    "[--resend-unknown]\n"
    "  status\n"
    "  (search, schema, providers, quote and status are free. data is paid. tasks result is free to ask,\n"
    "   and charges the call it belongs to once, when its run has ended.\n"
    "   --NAME VALUE is a parameter of the endpoint, as \"ulvano schema\" lists them; they go in the query\n"
    "   string. --json is the whole parameter object, sent as the JSON body; given with --NAME VALUE, those\n"
    "   win. A parameter named like one of the options above goes in --json.\n"
    "   quote is data --dry-run: what the call would sell for; nothing runs. --max-price refuses a call\n"
    "   estimated above that many Credits (1,000 Credits = $1); nothing runs, nothing is charged.\n"
    "   --wait is how long the server waits for a slow run before it answers with a task instead.\n"
    "   An answer over 64 KB, or any answer with --out, goes to a file (mode 0600); stdout then has\n"
    "   {meta, page, file, bytes, items, preview}.)\n"
    "\n"
    "ULVANO_API_KEY is the Ulvano key (ulv_live_\xe2\x80\xa6"
    " or ulv_test_\xe2\x80\xa6"
    "); it is never printed.\n"
    "ULVANO_URL defaults to https://api.ulvano.com/router.\n"
    "JSON is written to stdout; the summary of a call and failures to stderr.\n"
    "Exit codes: 0 ok, 1 other failure, 2 usage, 3 no or invalid key, 4 no such endpoint, 5 request refused\n"
    "(a parameter, the provider), 12 spend limit reached, 13 not enough Credits, 14 over --max-price,\n"
    "20 provider failed and nothing was charged, 21 provider failed and it was charged, 22 not finished\n"
    "(the task is on stdout), 23 too many requests, 30 the thing asked for does not exist.\n";

struct runResult {
  std::string out, err;
};

runResult runWords(const std::vector<std::string>& words, const surroundings& from = {}) {
  http::cancellation cancel;
  std::ostringstream out, err;
  run(cancel, words, from, out, err);
  return {out.str(), err.str()};
}

TEST(run, helpTextByteForByte) {
  EXPECT_EQ(helpText(), expectedHelp);
  // Line 7 puts [--dry-run] under the first option of line 6.
  std::istringstream lines(expectedHelp);
  std::string line6, line7;
  for (int i = 0; i < 7; ++i) std::getline(lines, i == 5 ? line6 : line7);
  EXPECT_EQ(line7.find("[--dry-run]"), line6.find("[--NAME"));
  EXPECT_NE(expectedHelp.find(std::string("ULVANO_URL defaults to ") + defaultBaseURL + ".\n"), std::string::npos);
}

TEST(run, helpAndVersionFromTheFirstWordAlone) {
  const std::vector<std::vector<std::string>> helps = {
      {}, {"--help"}, {"help"}, {"help", "--bogus"}, {"--help", "--limit"}, {"help", "status", "--=x"}};
  for (const auto& words : helps) {
    const runResult r = runWords(words);
    EXPECT_EQ(r.out, expectedHelp) << words.size();
    EXPECT_EQ(r.err, "");
  }
  for (const auto& words : std::vector<std::vector<std::string>>{{"--version"}, {"--version", "--q"}}) {
    const runResult r = runWords(words);
    EXPECT_EQ(r.out, "0.9.1\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(run, aFailedWriteOfHelpIsTheRunsFailure) {
  http::cancellation cancel;
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_ANY_THROW(run(cancel, {"--help"}, {}, out, err));
  EXPECT_ANY_THROW(run(cancel, {"--version"}, {}, out, err));
}

TEST(run, commandLineFailuresComeBeforeTheEnvironment) {
  // A base URL that the client refuses is not what these report.
  const surroundings from{.baseURL = "ftp://example.test"};
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"--limit", "5"}, "missing command; run ulvano --help"},
      {{"--help=x"}, "missing command; run ulvano --help"},
      {{"--", "help"}, "unknown command help; run ulvano --help"},
      {{"-h"}, "unknown command -h; run ulvano --help"},
      {{"bogus", "--limit"}, "--limit needs a value"},
      {{"bogus"}, "unknown command bogus; run ulvano --help"},
      {{"status", "--version"}, "--version needs a value"},
      {{"search", "--help"}, "--help needs a value"},
  };
  for (const auto& c : cases) {
    runResult r;
    EXPECT_EQ(usageMessage([&] { r = runWords(c.words, from); }), c.message) << join(c.words);
  }
}

TEST(run, aRefusedBaseURLComesBeforeTheOptions) {
  EXPECT_EQ(usageMessage([] {
              runWords({"status", "--limit", "1"}, {"http://example.test", "k", nullptr});
            }),
            "ULVANO_URL requires HTTPS (HTTP is allowed only on loopback)");
}

// Plain HTTP carries the key in clear text, so it goes only to the three loopback names spelled
// exactly; every other spelling of loopback is refused before anything is sent.
TEST(run, plainHTTPOnlyForTheExactLoopbackNames) {
  struct Case {
    std::string base;
    bool sent;
  };
  const Case cases[] = {
      {"http://localhost:9", true},   {"http://127.0.0.1:9", true},  {"http://[::1]:9", true},
      {"http://LOCALHOST:9", false},  {"http://127.0.0.2:9", false}, {"http://[0:0:0:0:0:0:0:1]:9", false},
      {"http://localhost.:9", false}, {"http://127.1:9", false},     {"http://[::ffff:127.0.0.1]:9", false},
      {"https://LOCALHOST:9", true},  {"https://127.0.0.2:9", true},
  };
  for (const auto& c : cases) {
    auto http = std::make_shared<test::fakeTransport>();
    http->reply = {200, {}, R"({"status":"ok"})"};
    const std::string message = usageMessage([&] { runWords({"status"}, {c.base, "k1", http}); });
    EXPECT_EQ(message, c.sent ? "<accepted>" : "ULVANO_URL requires HTTPS (HTTP is allowed only on loopback)")
        << c.base;
    EXPECT_EQ(http->requests.size(), c.sent ? 1u : 0u) << c.base;
  }
}

TEST(run, aWholeRunTakesItsSettingsAndNetworkFromTheCaller) {
  // The process's own settings would be refused; the run must not look at them.
  test::scopedEnv url("ULVANO_URL", "ftp://example.test");
  test::scopedEnv key("ULVANO_API_KEY", std::nullopt);
  auto http = std::make_shared<test::fakeTransport>();
  http->reply = {200, {}, R"({"meta":{"provider":"p1","requestId":"r1"},"data":{"items":[1,2]}})"};

  const runResult r = runWords({"data", "x", "search", "--q", "cats"}, {"http://127.0.0.1:9/router", " k1 ", http});
  EXPECT_EQ(r.out, http->reply.body + "\n");
  EXPECT_EQ(r.err, "ulvano: x/search, p1, 2 items, no estimate, request r1\n");
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->requests[0].url, "http://127.0.0.1:9/router/data/v1/x/search?q=cats");
  EXPECT_EQ(http->requests[0].headers.front(), (std::pair<std::string, std::string>{"Authorization", "Bearer k1"}));

  // Without a base URL the default is used.
  runWords({"status"}, {"", "k1", http});
  EXPECT_EQ(http->requests.back().url, std::string(defaultBaseURL) + "/_router/status");
}

TEST(run, theTraceIsAskedForByTheCallerNotTheProcess) {
  test::scopedEnv debug("ULVANO_DEBUG", "1");
  auto http = std::make_shared<test::fakeTransport>();
  http->reply = {200, {}, R"({"status":"ok"})"};
  surroundings from{.baseURL = "http://127.0.0.1:9/router", .apiKey = "ulv_live_s3cr3t", .http = http};
  EXPECT_EQ(runWords({"status"}, from).err, "");

  from.debug = true;
  const runResult r = runWords({"status"}, from);
  EXPECT_EQ(r.out, "{\"status\":\"ok\"}\n");
  EXPECT_EQ(r.err,
            "ulvano: debug: GET http://127.0.0.1:9/router/_router/status\n"
            "ulvano: debug: > Authorization: Bearer ulv_live_\xe2\x80\xa6\n"
            "ulvano: debug: > Accept: application/json\n"
            "ulvano: debug: request body: none\n");
}

// A paid answer whose body stops coming after its head ends the run with a failure, through the
// network the caller gives the run: here with a silence bound short enough for a test.
TEST(run, aBodyThatStopsComingEndsTheRun) {
  test::scriptedServer service;
  test::scriptedReply stalls;
  stalls.custom = [](int fd) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nX-Router-Cost: 0.025\r\nX-Router-Request-Id: r-1\r\nContent-Length: 100\r\n\r\n";
    const std::string part = head + R"({"data":{"items":[1,)";
    if (::send(fd, part.data(), part.size(), MSG_NOSIGNAL) < 0) return;
    pollfd p{fd, POLLIN, 0};  // until the client hangs up, at most 10 seconds
    char sink[64];
    while (::poll(&p, 1, 10000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
  };
  service.reply(stalls);
  test::tempDir dir;
  const surroundings from{.baseURL = service.url(),
                          .apiKey = "k",
                          .http = http::newCurlTransport({.silence = std::chrono::milliseconds(300)})};
  try {
    runWords({"data", "x", "search", "--q", "cats", "--out", dir.path() + "/answer.json"}, from);
    FAIL() << "the run ended well";
  } catch (const std::exception& e) {
    const std::string line = e.what();
    EXPECT_EQ(line.rfind("the answer stopped: no byte for 300 milliseconds", 0), 0u) << line;
    // What arrived was paid for: it is kept, and the line says where and what it cost.
    const std::string kept = "; what arrived is kept in ";
    const std::size_t at = line.find(kept);
    ASSERT_NE(at, std::string::npos) << line;
    const std::string charge = " (charged 25 credits; request r-1)";
    ASSERT_TRUE(line.ends_with(charge)) << line;
    const std::string path = line.substr(at + kept.size(), line.size() - charge.size() - at - kept.size());
    EXPECT_TRUE(path.ends_with(".partial")) << path;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(exitCode(e), 1);
  }
}

}  // namespace
}  // namespace ulvano::cli
