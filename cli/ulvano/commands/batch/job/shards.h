// A batch split into shards over one out-dir, the job's: which shard a process is (from the
// command line, or from the scheduler that started it), the folder each shard keeps its ledger and
// answers in, so that shards share no file, and each shard's part of the job's budget.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ulvano/commands/batch/input/calls.h"

namespace ulvano::batch {

// The value of an environment variable, or null when it is not set.
using environmentLookup = std::function<const char*(const char* name)>;

// Shard K of N as the scheduler gives it to the task it started: a Slurm job array's task
// (SLURM_ARRAY_TASK_ID of SLURM_ARRAY_TASK_COUNT, from SLURM_ARRAY_TASK_MIN in steps of
// SLURM_ARRAY_TASK_STEP), else an indexed job's JOB_COMPLETION_INDEX, from 0, of ULVANO_SHARDS.
// Throws usageError naming the variables looked for when they are not there or make no shard.
shardChoice shardFromScheduler(const environmentLookup& variable);

// "shard-K-of-N", the folder of shard K of N under the job's out-dir.
std::string shardFolder(shardChoice shard);

// What the job's out-dir holds: shards of a job of `count` (those of them that have a folder), or
// the ledger of a run without shards, or nothing yet. Throws a plain failure for an out-dir that
// holds both, or shards of two different counts.
struct jobLayout {
  std::uint32_t count = 0;  // 0: no shard folder
  bool unsharded = false;   // DIR/ledger.jsonl is there
};
jobLayout layoutOf(const std::string& outDir);

// Throws usageError when the out-dir was started with a shard count other than this run's (none
// for a run without --shard).
void checkLayout(const std::string& outDir, std::optional<shardChoice> shard);

// A shard's part of the job's budget: budget / count, rounded down to the Credit; thousandths.
std::int64_t shareOf(std::int64_t budget, std::uint32_t count);

}  // namespace ulvano::batch
