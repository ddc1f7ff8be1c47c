// Shards: --shard auto read from the scheduler's variables, each shard's part of the budget, and
// an out-dir that keeps to the shard count it was started with.
#include "ulvano/commands/batch/job/shards.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "support/cases.h"
#include "support/process.h"

namespace ulvano::batch {
namespace {

// "K/N", or the usage failure.
std::string shardOfEnvironment(const std::map<std::string, std::string>& variables) {
  std::string shard;
  const std::string failure = test::usageMessage([&] {
    const shardChoice s = shardFromScheduler([&](const char* name) -> const char* {
      const auto found = variables.find(name);
      return found == variables.end() ? nullptr : found->second.c_str();
    });
    shard = std::to_string(s.index) + "/" + std::to_string(s.count);
  });
  return failure == "<accepted>" ? shard : failure;
}

TEST(shardAuto, readsTheTaskOfASlurmArrayOrAnIndexedJob) {
  const std::string none =
      "--shard auto takes the shard from the scheduler, and found none: neither SLURM_ARRAY_TASK_ID and "
      "SLURM_ARRAY_TASK_COUNT (a Slurm job array) nor JOB_COMPLETION_INDEX and ULVANO_SHARDS (an indexed job) are set";
  const std::string slurm =
      "--shard auto: SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_COUNT, SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_STEP make "
      "no shard: the task is not one of an array of SLURM_ARRAY_TASK_COUNT tasks";
  const std::string indexed =
      "--shard auto: JOB_COMPLETION_INDEX and ULVANO_SHARDS make no shard: the index is from 0 to ULVANO_SHARDS - 1";
  const std::string noCount =
      "--shard auto: JOB_COMPLETION_INDEX is set but ULVANO_SHARDS is not; set it to the job's completions";
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "0"}}, "1/4"},
      {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, "4/4"},
      // --array=1-4, and --array=10-16:2
      {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}}, "1/4"},
      {{{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}}, "4/4"},
      {{{"SLURM_ARRAY_TASK_ID", "14"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "10"},
        {"SLURM_ARRAY_TASK_STEP", "2"}},
       "3/4"},
      // A task beyond the count (a list such as --array=0,1,7), or off the steps, is no shard.
      {{{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MIN", "0"}}, slurm},
      {{{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, slurm},
      {{{"SLURM_ARRAY_TASK_ID", "13"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "10"},
        {"SLURM_ARRAY_TASK_STEP", "2"}},
       slurm},
      {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, slurm},
      {{{"SLURM_ARRAY_TASK_ID", "0"}}, slurm},
      {{{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, slurm},
      {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "0"}}, slurm},
      // A Slurm task inside a pod: Slurm's variables win.
      {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "2"}, {"JOB_COMPLETION_INDEX", "0"}}, "2/2"},
      {{{"JOB_COMPLETION_INDEX", "0"}, {"ULVANO_SHARDS", "8"}}, "1/8"},
      {{{"JOB_COMPLETION_INDEX", "7"}, {"ULVANO_SHARDS", "8"}}, "8/8"},
      {{{"JOB_COMPLETION_INDEX", "8"}, {"ULVANO_SHARDS", "8"}}, indexed},
      {{{"JOB_COMPLETION_INDEX", "-1"}, {"ULVANO_SHARDS", "8"}}, indexed},
      {{{"JOB_COMPLETION_INDEX", "0"}, {"ULVANO_SHARDS", "0"}}, indexed},
      {{{"JOB_COMPLETION_INDEX", "0"}, {"ULVANO_SHARDS", "1000001"}}, indexed},
      {{{"JOB_COMPLETION_INDEX", "3"}}, noCount},
      {{{"JOB_COMPLETION_INDEX", "3"}, {"ULVANO_SHARDS", ""}}, noCount},
      {{{"ULVANO_SHARDS", "4"}}, none},
      {{{"SLURM_ARRAY_TASK_ID", ""}, {"JOB_COMPLETION_INDEX", ""}}, none},
      {{}, none},
  };
  for (const auto& [variables, shard] : cases) {
    std::string shown;
    for (const auto& [name, value] : variables) shown += name + "=" + value + " ";
    EXPECT_EQ(shardOfEnvironment(variables), shard) << shown;
  }
}

TEST(shardShare, isTheJobsBudgetOverTheShardsRoundedDownToTheCredit) {
  const struct {
    std::int64_t budget;  // thousandths
    std::uint32_t count;
    std::int64_t share;
  } cases[] = {{1000000, 4, 250000}, {1000000, 3, 333000}, {10500, 4, 2000}, {3000, 4, 0}, {999, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(shareOf(c.budget, c.count), c.share) << c.budget << " / " << c.count;
}

TEST(shardLayout, anOutDirKeepsTheShardCountItWasStartedWith) {
  test::tempDir dir;
  const std::string job = dir.path() + "/job";
  const std::string run = dir.path() + "/run";
  ::mkdir(job.c_str(), 0700);
  ::mkdir((job + "/shard-2-of-3").c_str(), 0700);
  ::mkdir((job + "/shard-9-of-8").c_str(), 0700);  // not a shard's name: left alone
  ::mkdir(run.c_str(), 0700);
  ::close(::creat((run + "/ledger.jsonl").c_str(), 0600));
  const struct {
    std::string outDir;
    std::optional<shardChoice> shard;
    std::string failure;
  } cases[] = {
      {job, shardChoice{1, 3}, "<accepted>"},
      {job, shardChoice{3, 4},
       "--shard 3/4: " + job + " holds a job of 3 shards; give --shard K/3, or another --out-dir"},
      {job, std::nullopt, job + " holds a job of 3 shards; give --shard K/3 (or --report), or another --out-dir"},
      {run, std::nullopt, "<accepted>"},
      {run, shardChoice{1, 1},
       "--shard 1/1: " + run + " holds a run without --shard; run it without --shard, or give another --out-dir"},
      {dir.path() + "/new", shardChoice{2, 5}, "<accepted>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(test::usageMessage([&] { checkLayout(c.outDir, c.shard); }), c.failure) << c.outDir;

  ::mkdir((job + "/shard-1-of-4").c_str(), 0700);
  EXPECT_THROW(layoutOf(job), std::runtime_error);
}

}  // namespace
}  // namespace ulvano::batch
