// batch against a running sandbox, through real sockets: nothing is sent for a bad line, the
// budget holds against charges above their estimates, interrupted and killed runs end with every
// call answered once and paid once, tasks are fetched and unknown calls left alone, a storm of
// 429 answers is waited out, shards split the file, and the items follow the input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "commands/batch/batch_support.h"
#include "support/process.h"
#include "support/sandbox_process.h"
#include "support/scripted_server.h"
#include "support/throwaway_ca.h"

namespace ulvano::test {
namespace {

using namespace std::chrono_literals;

TEST(batch, aBadLineAnywhereSendsNothing) {
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {R"({"endpoint":"x/user","paramz":{"username":"a"}})", "unknown member \"paramz\""},
      {R"({"endpoint":"x/user","params":["a"]})", "params must be a JSON object"},
      {"{\"endpoint\":\"x/user\"", "not JSON"},
  };
  for (const auto& c : cases) {
    sandboxProcess sandbox;
    std::vector<std::string> lines = userCalls(3000);
    lines[2717] = c.line;
    batchFolder folder(lines);
    const processResult r = sandbox.ulvano({"batch", folder.calls()});
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("calls.jsonl line 2718: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(count(sandbox.log(), "/data/v1/"), 0u) << sandbox.log();
    EXPECT_FALSE(std::filesystem::exists(folder.outDir()));
  }
}

TEST(batch, identicalCallsRunOnceAndTheItemsFollowTheInput) {
  sandboxProcess sandbox;
  batchFolder folder({
      R"({"endpoint":"x/search","params":{"q":"cats","limit":3}})",
      "",
      R"({"endpoint":"web/search","params":{"q":"dogs","limit":2},"provider":"lumen"})",
      R"({"params":{"limit":3,"q":"cats"},"endpoint":"x/search"})",  // the first again
      R"({"endpoint":"x/user","params":{"username":"ann"}})",        // no items
      R"({"endpoint":"x/search","params":{"q":"c\u0061ts","limit":3}})",
      R"({"endpoint":"news/headlines","params":{"limit":4}})",
  });
  const std::string items = folder.path("items.jsonl");
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--items", items, "--jobs", "3"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("ulvano: batch " + folder.calls() +
                       ": 4 answered, 0 failed, 0 skipped, 0 unknown, 89 credits charged ($0.089), 9 items, "
                       "ledger " +
                       folder.outDir() + "/ledger.jsonl\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(callsLogged(sandbox.log(), "x/search"), 1u) << sandbox.log();

  // The items are those of the answers kept, in the order of the calls' first lines.
  std::map<long long, std::string> answers;
  for (const ledgerLine& l : ledgerOf(folder.outDir()))
    if (l.status == "answered") answers[l.line] = contentsOf(folder.outDir() + "/" + l.file);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ((std::vector<long long>{answers.begin()->first, std::next(answers.begin())->first}),
            (std::vector<long long>{1, 3}));
  std::string expected;
  for (const auto& [line, body] : answers)
    for (const std::string& item : itemsOfAnswer(body)) expected += item + "\n";
  EXPECT_EQ(contentsOf(items), expected);
  EXPECT_EQ(count(expected, "\n"), 9u);

  struct stat st {};
  ASSERT_EQ(stat(items.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.outDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Run again: nothing is sent, and the items are written again, the same.
  const std::string before = sandbox.log();
  const processResult again = sandbox.ulvano({"batch", folder.calls(), "--items", items});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(count(sandbox.log(), "/data/v1/"), count(before, "/data/v1/"));
  EXPECT_EQ(contentsOf(items), expected);
}

TEST(batch, theBudgetHoldsAgainstChargesAboveTheirEstimates) {
  // Each call is estimated at 12 Credits and charged anything from 6 to 36.
  sandboxProcess sandbox;
  batchFolder folder(varyingCalls(150));
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--jobs", "16", "--max-spend", "700"});
  EXPECT_EQ(r.exitStatus, 12) << r.err;
  const std::int64_t spent = sandbox.spent();
  EXPECT_LE(spent, 700);
  EXPECT_GT(spent, 500);  // the budget was used, not left idle

  std::int64_t charged = 0, aboveEstimate = 0, skipped = 0;
  for (const ledgerLine& l : ledgerOf(folder.outDir())) {
    charged += l.charged.value_or(0);
    aboveEstimate += l.charged.value_or(0) > 12;
    skipped += l.status == "skipped";
  }
  EXPECT_EQ(charged, spent);
  EXPECT_GT(aboveEstimate, 0);
  EXPECT_GT(skipped, 0);
  EXPECT_NE(r.err.find(" skipped, 0 unknown, " + std::to_string(spent) + " credits charged"), std::string::npos)
      << r.err;

  // A price cap is the worst case: no quote is needed, and the cap bounds each charge.
  sandboxProcess capped;
  batchFolder cappedFolder(varyingCalls(60));
  const processResult withCap =
      capped.ulvano({"batch", cappedFolder.calls(), "--jobs", "16", "--max-spend", "300", "--max-price", "20"});
  EXPECT_EQ(withCap.exitStatus, 12) << withCap.err;
  EXPECT_LE(capped.spent(), 300);
  EXPECT_GE(capped.spent(), 280);  // 15 calls of at most 20 fit, and each costs at least 6... or more
}

TEST(batch, aCallWithNoUpperBoundIsNotSentUnderABudgetWithoutACap) {
  scriptedServer service;
  service.reply(200, R"({"capability":"x/search","credits":{"estimated":10,"max":null}})");
  batchFolder folder({R"({"endpoint":"x/search","params":{"q":"cats"}})"});
  const processResult r = runProcess({ULVANO_BINARY, "batch", folder.calls(), "--max-spend", "100"},
                                     {"ULVANO_URL=" + service.url(), "ULVANO_API_KEY=ulv_test_k"});
  EXPECT_EQ(r.exitStatus, 12) << r.err;
  EXPECT_NE(r.err.find(": 0 answered, 0 failed, 1 skipped, 0 unknown, 0 credits charged"), std::string::npos) << r.err;
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Router-Cost-Mode"), "quote");
  EXPECT_NE(contentsOf(folder.outDir() + "/ledger.jsonl").find("the quote has no upper bound"), std::string::npos);
}

// Runs the batch, interrupting it after a while with sig, until a run ends by itself.
TEST(batch, interruptedAndKilledRunsEndWithEveryCallAnsweredAndPaidOnce) {
  sandboxProcess sandbox({"--balance", "1000000"});
  batchFolder folder(varyingCalls(2000));
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const int signals[] = {SIGINT, SIGKILL, SIGKILL, SIGINT, SIGKILL, SIGINT};
  for (const int sig : signals) {
    auto child = sandbox.start({"batch", folder.calls(), "--jobs", "8", "--resend-unknown"});
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 300)(random)));
    child->signal(sig);
    const processResult r = child->wait();
    // A run may also have ended on its own just before the signal, or an interrupt have come
    // before the process began to watch for it, which ends it as a kill does.
    EXPECT_TRUE(r.exitStatus == 128 + sig || r.exitStatus == 0 || (sig == SIGINT && r.exitStatus == 1))
        << r.exitStatus << r.err;
  }
  const processResult last = sandbox.ulvano({"batch", folder.calls(), "--jobs", "8", "--resend-unknown"});
  ASSERT_EQ(last.exitStatus, 0) << last.err;

  std::set<long long> answered;
  std::int64_t sumOfAnswers = 0;
  for (const ledgerLine& l : ledgerOf(folder.outDir())) {
    if (l.status != "answered") continue;
    EXPECT_TRUE(answered.insert(l.line).second) << "answered twice: line " << l.line;
    sumOfAnswers += creditsOfAnswer(contentsOf(folder.outDir() + "/" + l.file));
  }
  EXPECT_EQ(answered.size(), 2000u);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.outDir() + "/answers")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2000u);
  EXPECT_EQ(sandbox.spent(), sumOfAnswers);
  EXPECT_NE(last.err.find(" " + std::to_string(sumOfAnswers) + " credits charged"), std::string::npos) << last.err;
}

TEST(batch, aTaskIsFetchedAndNeverSentAgain) {
  sandboxProcess sandbox;
  // Each crawl runs 4 seconds, and the service waits 3 before it answers with a task.
  batchFolder folder({
      R"({"endpoint":"archive/crawl","params":{"url":"https://a.example","seconds":4}})",
      R"({"endpoint":"archive/crawl","params":{"url":"https://b.example","seconds":4}})",
  });
  auto child = sandbox.start({"batch", folder.calls()});
  ASSERT_TRUE(waitForLedger(folder.outDir(), "task", 2));
  child->signal(SIGKILL);
  child->wait();

  const processResult r = sandbox.ulvano({"batch", folder.calls()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string log = sandbox.log();
  EXPECT_EQ(callsLogged(log, "archive/crawl"), 2u) << log;
  EXPECT_GE(count(log, " /router/data/v1/_tasks/"), 2u) << log;
  EXPECT_EQ(sandbox.spent(), 100);
}

// `timeout` signals its child and then its group, so one interrupt may arrive twice within
// microseconds; only a second interrupt of its own ends the run before the calls in flight do.
TEST(batch, anInterruptDeliveredTwiceLetsTheCallsInFlightEnd) {
  struct Case {
    std::chrono::milliseconds gap;
    const char* status;
  };
  const Case cases[] = {{5ms, "task"}, {600ms, "unknown"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("the second signal " + std::to_string(c.gap.count()) + " ms after the first");
    sandboxProcess sandbox;
    // The crawl runs 4 seconds; the service answers it with a task after 3.
    batchFolder folder({R"({"endpoint":"archive/crawl","params":{"url":"https://a.example","seconds":4}})"});
    auto child = sandbox.start({"batch", folder.calls()});
    ASSERT_TRUE(waitForLedger(folder.outDir(), "sending", 1));
    child->signal(SIGINT);
    std::this_thread::sleep_for(c.gap);
    child->signal(SIGINT);
    const processResult r = child->wait();
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(waitForLedger(folder.outDir(), c.status, 1)) << r.err;
  }
}

TEST(batch, aCallOfUnknownOutcomeIsSentAgainOnlyWhenAsked) {
  sandboxProcess sandbox;
  // The service holds its answer 7 seconds, so that the kill and the whole second run come before
  // it even on a slow machine.
  batchFolder folder({R"({"endpoint":"archive/crawl","params":{"url":"https://a.example","seconds":9,"wait":7}})"});
  // Killed while the request is out and before any answer: what became of it is not known.
  auto child = sandbox.start({"batch", folder.calls()});
  ASSERT_TRUE(waitForLedger(folder.outDir(), "sending", 1));
  std::this_thread::sleep_for(300ms);
  child->signal(SIGKILL);
  child->wait();

  const processResult left = sandbox.ulvano({"batch", folder.calls()});
  EXPECT_EQ(left.exitStatus, 1) << left.err;
  EXPECT_NE(left.err.find(": 0 answered, 0 failed, 0 skipped, 1 unknown, "), std::string::npos) << left.err;
  EXPECT_NE(left.err.find("ulvano: batch: sent, outcome not known: 1 call; --resend-unknown sends them again\n"),
            std::string::npos)
      << left.err;
  EXPECT_EQ(callsLogged(sandbox.log(), "archive/crawl"), 0u);  // the first is still running

  // Sent again with the same key, the service gives the same task: charged once.
  const processResult resent = sandbox.ulvano({"batch", folder.calls(), "--resend-unknown"});
  EXPECT_EQ(resent.exitStatus, 0) << resent.err;
  EXPECT_EQ(sandbox.spent(), 50);
}

TEST(batch, aStormOfTooManyRequestsIsWaitedOut) {
  sandboxProcess sandbox({"--rate-limit", "10"});
  batchFolder folder(userCalls(60));
  const auto began = std::chrono::steady_clock::now();
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--jobs", "16", "--retries", "20"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find(": 60 answered, 0 failed"), std::string::npos) << r.err;
  EXPECT_GT(count(sandbox.log(), " 429 rate_limited "), 0u);
  EXPECT_EQ(sandbox.spent(), 600);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 4s);  // 60 calls at 10 a second
}

TEST(batch, shardsCoverTheFileExactlyOnce) {
  sandboxProcess sandbox;
  batchFolder folder(userCalls(90));
  std::set<long long> lines;
  std::size_t total = 0;
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    const processResult r = sandbox.ulvano({"batch", folder.calls(), "--shard", shard});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::size_t here = 0;
    for (const ledgerLine& l : ledgerOf(folder.outDir() + "/shard-" + shard[0] + "-of-3")) {
      if (l.status != "answered") continue;
      ++here;
      EXPECT_TRUE(lines.insert(l.line).second) << "line " << l.line << " in two shards";
    }
    EXPECT_GT(here, 10u) << shard;
    total += here;
  }
  EXPECT_EQ(total, 90u);
  EXPECT_EQ(lines.size(), 90u);
  EXPECT_EQ(sandbox.spent(), 900);
}

TEST(batch, overHttpsTheServerSeesOneHandshakePerConnection) {
  throwawayCA ca;
  sandboxProcess sandbox({"--tls-cert", ca.file("server.pem"), "--tls-key", ca.file("server.key")});
  ASSERT_EQ(sandbox.url().rfind("https://", 0), 0u) << sandbox.url();
  sandbox.trust(ca.file("ca.pem"));
  batchFolder folder(userCalls(200));
  const std::int64_t before = sandbox.tlsHandshakes();
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--jobs", "4"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Each status call makes a handshake of its own.
  const std::int64_t made = sandbox.tlsHandshakes() - before - 1;
  EXPECT_GE(made, 1);
  EXPECT_LE(made, 4);
}

// The pool's transfers end as a single call's does: a TLS failure says its cause in the same words.
TEST(batch, aTlsFailureIsWordedAsForASingleCall) {
  throwawayCA ca;
  sandboxProcess sandbox({"--tls-cert", ca.file("server.pem"), "--tls-key", ca.file("server.key")});
  batchFolder folder(userCalls(1));
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--retries", "0"});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::string ledger = contentsOf(folder.outDir() + "/ledger.jsonl");
  EXPECT_NE(ledger.find("\"reason\":\"POST /data/v1/x/user: the server's certificate is signed by a CA not trusted "
                        "here; to trust it, set SSL_CERT_FILE to a file that holds the CA's certificate, or "
                        "SSL_CERT_DIR to a folder of certificates named by hash\""),
            std::string::npos)
      << ledger;
}

}  // namespace
}  // namespace ulvano::test
