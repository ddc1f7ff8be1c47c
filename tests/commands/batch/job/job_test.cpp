// A job of shards over one out-dir: --shard auto takes the shard from the scheduler's variables,
// and --report reads every shard's ledger, while they run and after, into counts and one items
// file in input order, with nothing sent.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "commands/batch/batch_support.h"
#include "support/sandbox_process.h"

namespace ulvano::test {
namespace {

// The line of the report that begins with label.
std::string reportLine(const std::string& out, const std::string& label) {
  for (const std::string& line : linesOf(out))
    if (line.starts_with(label + ": ")) return line;
  return "(no line " + label + " in)\n" + out;
}

// Credits as dollars, to the thousandth: 1234 is 1.234.
std::string dollars(std::int64_t credits) {
  return std::to_string(credits / 1000) + "." + std::to_string(1000 + credits % 1000).substr(1);
}

std::size_t answeredIn(const std::string& outDir, int shards) {
  std::size_t n = 0;
  for (int k = 1; k <= shards; ++k) {
    const std::string dir = outDir + "/shard-" + std::to_string(k) + "-of-" + std::to_string(shards);
    if (!std::filesystem::exists(dir + "/ledger.jsonl")) continue;
    for (const ledgerLine& l : ledgerOf(dir)) n += l.status == "answered";
  }
  return n;
}

TEST(shardAuto, takesTheShardFromTheSchedulersVariables) {
  sandboxProcess sandbox;
  batchFolder folder(userCalls(20));
  const struct {
    std::vector<std::string> variables;
    std::string folder;  // where the ledger goes; empty: a usage failure, nothing sent
  } cases[] = {
      {{"JOB_COMPLETION_INDEX=1", "ULVANO_SHARDS=2"}, "shard-2-of-2"},
      {{"SLURM_ARRAY_TASK_ID=4", "SLURM_ARRAY_TASK_MIN=4", "SLURM_ARRAY_TASK_COUNT=2"}, "shard-1-of-2"},
      {{"JOB_COMPLETION_INDEX=0"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env = sandbox.environment();
    env.insert(env.end(), c.variables.begin(), c.variables.end());
    const processResult r = runProcess({ULVANO_BINARY, "batch", folder.calls(), "--shard", "auto"}, env);
    if (c.folder.empty()) {
      EXPECT_EQ(r.exitStatus, 2) << r.err;
      EXPECT_NE(r.err.find("ulvano: --shard auto"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("JOB_COMPLETION_INDEX"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("ledger " + folder.outDir() + "/" + c.folder + "/ledger.jsonl\n"), std::string::npos) << r.err;
  }
  // The usage failures came first: the two shards sent each call once.
  EXPECT_EQ(callsLogged(sandbox.log(), "x/user"), 20u);
}

TEST(report, joinsTheShardsIntoCountsAndOneItemsFileInInputOrder) {
  sandboxProcess sandbox;
  batchFolder folder(varyingCalls(40));
  // Shard 3 of 3 has not begun; --report sends nothing.
  for (const char* shard : {"1/3", "2/3"})
    ASSERT_EQ(sandbox.ulvano({"batch", folder.calls(), "--shard", shard}).exitStatus, 0);
  const std::string log = sandbox.log();
  const processResult early = sandbox.ulvano({"batch", folder.calls(), "--report"});
  EXPECT_EQ(early.exitStatus, 1) << early.err;
  EXPECT_EQ(sandbox.log(), log);
  EXPECT_NE(reportLine(early.out, "shard 3/3").find(" 0 answered, "), std::string::npos) << early.out;
  EXPECT_NE(
      reportLine(early.out, "shard 3/3").find(" not sent, 0 pages, 0 credits charged ($0.000), 0 items, no ledger yet"),
      std::string::npos)
      << early.out;
  EXPECT_NE(early.err.find("ulvano: batch " + folder.calls() + ": "), std::string::npos) << early.err;
  EXPECT_NE(early.err.find(" of 40 calls without an answer\n"), std::string::npos) << early.err;

  ASSERT_EQ(sandbox.ulvano({"batch", folder.calls(), "--shard", "3/3"}).exitStatus, 0);
  // A line that a shard is writing at this moment is not an outcome yet.
  std::ofstream(folder.outDir() + "/shard-3-of-3/ledger.jsonl", std::ios::app) << R"({"line":1,"status":"answ)";
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--report", "--items", folder.path("items.jsonl")});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "ulvano: batch " + folder.calls() + ": every call has an answer\n");
  const std::int64_t spent = sandbox.spent();
  EXPECT_EQ(reportLine(r.out, "total"),
            "total: 40 calls, 40 answered, 0 failed, 0 skipped, 0 unknown, 0 tasks still "
            "running, 0 not sent, 40 pages, " +
                std::to_string(spent) + " credits charged ($" + dollars(spent) + "), 4000 items");
  std::size_t shardCalls = 0;
  for (int k = 1; k <= 3; ++k) {
    const std::string line = reportLine(r.out, "shard " + std::to_string(k) + "/3");
    EXPECT_NE(line.find(", ledger " + folder.outDir() + "/shard-" + std::to_string(k) + "-of-3/ledger.jsonl"),
              std::string::npos)
        << line;
    shardCalls += std::stoul(line.substr(line.find(": ") + 2));
  }
  EXPECT_EQ(shardCalls, 40u);

  // Every item of every call, the calls in the order of the input.
  const std::vector<std::string> items = linesOf(contentsOf(folder.path("items.jsonl")));
  ASSERT_EQ(items.size(), 4000u);
  for (std::size_t i = 0; i < items.size(); i += 100)
    EXPECT_NE(items[i].find("\"q\":\"w" + std::to_string(i / 100) + "\""), std::string::npos) << i << items[i];
}

TEST(report, ofARunWithoutShardsEndsWithTheRunsStatus) {
  sandboxProcess sandbox;
  batchFolder folder({R"({"endpoint":"x/user","params":{"username":"ann"}})",
                      R"({"endpoint":"test/fail","params":{"mode":"upstream_error"}})",
                      R"({"endpoint":"x/user","params":{"username":"bob"}})"});
  const processResult run = sandbox.ulvano({"batch", folder.calls(), "--retries", "0"});
  ASSERT_EQ(run.exitStatus, 20) << run.err;
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--report"});
  EXPECT_EQ(r.exitStatus, 20) << r.err;
  EXPECT_EQ(r.out,
            "total: 3 calls, 2 answered, 1 failed, 0 skipped, 0 unknown, 0 tasks still running, 0 not sent, "
            "2 pages, 20 credits charged ($0.020), 0 items, ledger " +
                folder.outDir() + "/ledger.jsonl\n");
  EXPECT_EQ(r.err, "ulvano: batch " + folder.calls() + ": 1 of 3 calls without an answer\n");
}

TEST(report, countsThePagesOfEveryCallAndWritesTheirItemsInPageOrder) {
  sandboxProcess sandbox;
  std::vector<std::string> lines;
  // Lists of 12 read 5 at a time: three pages each.
  for (int i = 0; i < 6; ++i)
    lines.push_back(R"({"endpoint":"test/vary","params":{"q":"p)" + std::to_string(i) +
                    R"(","limit":5,"length":12},"pages":"all"})");
  batchFolder folder(lines);
  for (const char* shard : {"1/2", "2/2"})
    ASSERT_EQ(sandbox.ulvano({"batch", folder.calls(), "--shard", shard, "--max-spend", "5000"}).exitStatus, 0);
  const std::string log = sandbox.log();
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--report", "--items", folder.path("items.jsonl")});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(sandbox.log(), log);
  const std::int64_t spent = sandbox.spent();
  EXPECT_EQ(
      reportLine(r.out, "total"),
      "total: 6 calls, 6 answered, 0 failed, 0 skipped, 0 unknown, 0 tasks still running, 0 not sent, 18 pages, " +
          std::to_string(spent) + " credits charged ($" + dollars(spent) + "), 72 items");
  const std::vector<std::string> items = linesOf(contentsOf(folder.path("items.jsonl")));
  ASSERT_EQ(items.size(), 72u);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string call = "\"q\":\"p" + std::to_string(i / 12) + "\"";
    const std::string n = "\"n\":" + std::to_string(i % 12 + 1) + ",";
    EXPECT_NE(items[i].find(call), std::string::npos) << i << items[i];
    EXPECT_NE(items[i].find(n), std::string::npos) << i << items[i];
  }
}

TEST(report, isExactWhileShardsRunAndAfterOneIsKilled) {
  // Slow enough that the reports meet the shards at work.
  sandboxProcess sandbox({"--balance", "100000", "--rate-limit", "200"});
  batchFolder folder(userCalls(1500));
  std::vector<std::unique_ptr<childProcess>> shards;
  for (const char* shard : {"1/2", "2/2"})
    shards.push_back(sandbox.start({"batch", folder.calls(), "--shard", shard, "--jobs", "2", "--retries", "100"}));
  ASSERT_TRUE(waitForLedger(folder.outDir() + "/shard-1-of-2", "answered", 20));
  for (int i = 0; i < 5; ++i) {
    const std::size_t before = answeredIn(folder.outDir(), 2);
    const processResult r = sandbox.ulvano({"batch", folder.calls(), "--report"});
    const std::size_t after = answeredIn(folder.outDir(), 2);
    ASSERT_EQ(r.exitStatus, 1) << r.err;
    const std::string total = reportLine(r.out, "total");
    const std::size_t reported = std::stoul(total.substr(total.find("calls, ") + 7));
    EXPECT_LE(before, reported) << total;
    EXPECT_LE(reported, after) << total;
    // One reading: every call is one page, and only the answered calls' pages count.
    const std::size_t pages = total.rfind(", ", total.find(" page")) + 2;
    EXPECT_EQ(std::stoul(total.substr(pages)), reported) << total;
  }
  shards[0]->signal(SIGKILL);
  shards[0]->wait();
  shards[1]->wait();
  // The killed shard's calls in flight are unknown; run again, it sends the rest, none twice.
  ASSERT_EQ(
      sandbox.ulvano({"batch", folder.calls(), "--shard", "1/2", "--resend-unknown", "--retries", "100"}).exitStatus,
      0);
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--report"});
  EXPECT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(reportLine(r.out, "total").find("1500 calls, 1500 answered, 0 failed, 0 skipped, 0 unknown, "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(sandbox.spent(), 15000);
}

}  // namespace
}  // namespace ulvano::test
