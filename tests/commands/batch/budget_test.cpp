// The budget and the counts of batch: --max-spend holds for every run on an out-dir, each call the
// budget held back gets its line in the ledger, and an interrupt leaves the calls it kept from
// being sent unsent, counted apart from those skipped for the budget.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <set>

#include "commands/batch/batch_support.h"
#include "support/sandbox_process.h"

namespace ulvano::test {
namespace {

TEST(budget, isTheOutDirsAcrossInterruptedAndKilledRuns) {
  sandboxProcess sandbox({"--balance", "1000000"});
  batchFolder folder(varyingCalls(150));
  const std::vector<std::string> words = {"batch", folder.calls(), "--jobs", "8", "--max-spend", "400"};
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const int sig : {SIGINT, SIGKILL}) {
    auto child = sandbox.start(words);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 400)(random)));
    child->signal(sig);
    child->wait();
  }
  const processResult last = sandbox.ulvano(words);
  EXPECT_EQ(last.exitStatus, 12) << last.err;
  const std::int64_t spent = sandbox.spent();
  EXPECT_LE(spent, 400);
  // The budget was used: the last run sent until what is left could not hold a quote's max (36),
  // with at most 8 calls that the kill left unknown held at that max too.
  EXPECT_GT(spent, 400 - 36 - 8 * 36);

  // The charges the ledger knows are the final line's; the last run added what still fitted.
  std::int64_t charged = 0;
  for (const ledgerLine& l : ledgerOf(folder.outDir())) charged += l.charged.value_or(0);
  EXPECT_NE(last.err.find(" " + std::to_string(charged) + " credits charged of 400 ($"), std::string::npos) << last.err;
  EXPECT_NE(last.err.find(" in this run, "), std::string::npos) << last.err;
}

TEST(budget, isTheJobsAcrossFourShardsAtOnce) {
  sandboxProcess sandbox({"--balance", "1000000"});
  batchFolder folder(varyingCalls(200));
  std::vector<std::unique_ptr<childProcess>> shards;
  for (int k = 1; k <= 4; ++k)
    shards.push_back(sandbox.start(
        {"batch", folder.calls(), "--shard", std::to_string(k) + "/4", "--jobs", "8", "--max-spend", "401.5"}));
  std::int64_t charged = 0;
  for (int k = 1; k <= 4; ++k) {
    const processResult r = shards[static_cast<std::size_t>(k - 1)]->wait();
    EXPECT_EQ(r.exitStatus, 12) << r.err;
    std::int64_t own = 0;
    for (const ledgerLine& l : ledgerOf(folder.outDir() + "/shard-" + std::to_string(k) + "-of-4"))
      own += l.charged.value_or(0);
    // Each holds to its share, 401.5 / 4 rounded down to the Credit, and uses it: what is left is
    // less than a quote's max (36).
    EXPECT_LE(own, 100) << k;
    EXPECT_GT(own, 100 - 36) << k;
    EXPECT_NE(r.err.find(" " + std::to_string(own) + " credits charged of 100, shard " + std::to_string(k) +
                         "/4's share of 401.5 ($"),
              std::string::npos)
        << r.err;
    charged += own;
  }
  EXPECT_EQ(sandbox.spent(), charged);
  const processResult report = sandbox.ulvano({"batch", folder.calls(), "--report"});
  EXPECT_EQ(report.exitStatus, 12) << report.err;
  EXPECT_NE(report.out.find("\ntotal: 200 calls, "), std::string::npos) << report.out;
  EXPECT_NE(report.out.find(" " + std::to_string(charged) + " credits charged ($0."), std::string::npos) << report.out;
}

// A kill leaves the calls in flight unknown, and they may have cost their worst case: the next run
// holds it for them, and sends nothing that would not fit if they did.
TEST(budget, holdsTheWorstCaseOfTheCallsAKillLeftInFlight) {
  sandboxProcess sandbox({"--balance", "1000000"});
  // Crawls of a second each, four at a time, 50 credits each and at most 100.
  std::vector<std::string> crawls;
  for (int i = 0; i < 40; ++i)
    crawls.push_back(R"({"endpoint":"archive/crawl","params":{"url":"https://c)" + std::to_string(i) +
                     R"(.example","seconds":1}})");
  batchFolder folder(crawls);
  const std::vector<std::string> words = {"batch", folder.calls(), "--jobs", "4", "--max-spend", "1000"};
  // Once each run has sent its second four: an interrupt lets them end, a kill leaves them unknown.
  std::size_t sent = 0;
  for (const int sig : {SIGINT, SIGKILL}) {
    auto child = sandbox.start(words);
    sent += 8;
    ASSERT_TRUE(waitForLedger(folder.outDir(), "sending", sent));
    child->signal(sig);
    child->wait();
  }
  const processResult last = sandbox.ulvano(words);
  EXPECT_EQ(last.exitStatus, 12) << last.err;
  EXPECT_NE(last.err.find(": 12 answered, 0 failed, 24 skipped, 4 unknown, 600 credits charged of 1000 ($0.600), 0 in "
                          "this run, "),
            std::string::npos)
      << last.err;
  EXPECT_LE(sandbox.spent(), 1000);
}

TEST(budget, everyCallHeldBackForItGetsItsLine) {
  for (const char* jobs : {"16", "64"}) {
    sandboxProcess sandbox;
    batchFolder folder(varyingCalls(100));
    const processResult r = sandbox.ulvano({"batch", folder.calls(), "--jobs", jobs, "--max-spend", "1000"});
    EXPECT_EQ(r.exitStatus, 12) << r.err;
    std::set<long long> lines;
    std::size_t answered = 0, skipped = 0;
    for (const ledgerLine& l : ledgerOf(folder.outDir())) {
      lines.insert(l.line);
      answered += l.status == "answered";
      skipped += l.status == "skipped";
    }
    EXPECT_EQ(lines.size(), 100u) << jobs;
    EXPECT_EQ(answered + skipped, 100u) << jobs;
    EXPECT_NE(r.err.find(": " + std::to_string(answered) + " answered, 0 failed, " + std::to_string(skipped) +
                         " skipped, 0 unknown, "),
              std::string::npos)
        << r.err;
  }
}

TEST(budget, anInterruptLeavesTheCallsItKeptBackUnsent) {
  sandboxProcess sandbox;
  batchFolder folder(userCalls(3000));
  auto child = sandbox.start({"batch", folder.calls(), "--jobs", "2"});
  ASSERT_TRUE(waitForLedger(folder.outDir(), "answered", 20));
  child->signal(SIGINT);
  const processResult r = child->wait();
  EXPECT_EQ(r.exitStatus, 1) << r.err;

  std::size_t answered = 0, unknown = 0;
  for (const ledgerLine& l : ledgerOf(folder.outDir())) {
    EXPECT_TRUE(l.status == "answered" || l.status == "sending" || l.status == "unknown" || l.status == "unsent")
        << l.status;
    answered += l.status == "answered";
    unknown += l.status == "unknown";
  }
  const std::size_t unsent = 3000 - answered - unknown;
  ASSERT_GT(unsent, 0u);
  EXPECT_NE(r.err.find("ulvano: batch interrupted: " + std::to_string(unsent) +
                       " calls not sent; the same command sends them\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(": " + std::to_string(answered) + " answered, 0 failed, 0 skipped, " + std::to_string(unknown) +
                       " unknown, " + std::to_string(unsent) + " not sent, "),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace ulvano::test
