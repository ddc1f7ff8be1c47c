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
  // Half a second into the second four: an interrupt lets them end, a kill leaves them unknown.
  for (const int sig : {SIGINT, SIGKILL}) {
    auto child = sandbox.start(words);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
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
