// Shards: the scheduler's variables read as a shard, the shard's folder in the job's out-dir, and
// its share of the budget.
#include "ulvano/commands/batch/job/shards.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "ulvano/base/failures.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/text/count.h"

namespace ulvano::batch {

namespace {

// As many shards as --shard K/N takes.
constexpr long mostShards = 1000000;

std::optional<long> numberIn(const environmentLookup& variable, const char* name, long low, long high) {
  const char* value = variable(name);
  if (value == nullptr) return std::nullopt;
  return text::countIn(value, low, high);
}

bool isSet(const environmentLookup& variable, const char* name) {
  const char* value = variable(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

shardChoice shardFromScheduler(const environmentLookup& variable) {
  if (isSet(variable, "SLURM_ARRAY_TASK_ID")) {
    const auto id = numberIn(variable, "SLURM_ARRAY_TASK_ID", 0, 999999999);
    const auto count = numberIn(variable, "SLURM_ARRAY_TASK_COUNT", 1, mostShards);
    // An array need not start at 0 (--array=1-4) nor go in steps of one (--array=0-6:2).
    const auto min = isSet(variable, "SLURM_ARRAY_TASK_MIN") ? numberIn(variable, "SLURM_ARRAY_TASK_MIN", 0, 999999999)
                                                             : std::optional<long>(0);
    const auto step = isSet(variable, "SLURM_ARRAY_TASK_STEP")
                          ? numberIn(variable, "SLURM_ARRAY_TASK_STEP", 1, 999999999)
                          : std::optional<long>(1);
    if (id && count && min && step && *id >= *min && (*id - *min) % *step == 0 && (*id - *min) / *step < *count)
      return {static_cast<std::uint32_t>((*id - *min) / *step + 1), static_cast<std::uint32_t>(*count)};
    throw usageError(
        "--shard auto: SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_COUNT, SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_STEP "
        "make no shard: the task is not one of an array of SLURM_ARRAY_TASK_COUNT tasks");
  }
  if (isSet(variable, "JOB_COMPLETION_INDEX")) {
    if (!isSet(variable, "ULVANO_SHARDS"))
      throw usageError(
          "--shard auto: JOB_COMPLETION_INDEX is set but ULVANO_SHARDS is not; set it to the job's completions");
    const auto count = numberIn(variable, "ULVANO_SHARDS", 1, mostShards);
    const auto index = count ? numberIn(variable, "JOB_COMPLETION_INDEX", 0, *count - 1) : std::nullopt;
    if (index) return {static_cast<std::uint32_t>(*index + 1), static_cast<std::uint32_t>(*count)};
    throw usageError(
        "--shard auto: JOB_COMPLETION_INDEX and ULVANO_SHARDS make no shard: the index is from 0 to ULVANO_SHARDS - 1");
  }
  throw usageError(
      "--shard auto takes the shard from the scheduler, and found none: neither SLURM_ARRAY_TASK_ID and "
      "SLURM_ARRAY_TASK_COUNT (a Slurm job array) nor JOB_COMPLETION_INDEX and ULVANO_SHARDS (an indexed job) "
      "are set");
}

std::string shardFolder(shardChoice shard) {
  return "shard-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count);
}

namespace {

// The shard a folder's name says it is, when it is named as one.
std::optional<shardChoice> shardNamed(std::string_view name) {
  constexpr std::string_view lead = "shard-";
  constexpr std::string_view of = "-of-";
  if (!name.starts_with(lead)) return std::nullopt;
  name.remove_prefix(lead.size());
  const std::size_t at = name.find(of);
  if (at == std::string_view::npos) return std::nullopt;
  const auto count = text::countIn(name.substr(at + of.size()), 1, mostShards);
  const auto index = count ? text::countIn(name.substr(0, at), 1, *count) : std::nullopt;
  if (!index) return std::nullopt;
  return shardChoice{static_cast<std::uint32_t>(*index), static_cast<std::uint32_t>(*count)};
}

}  // namespace

jobLayout layoutOf(const std::string& outDir) {
  jobLayout layout;
  struct stat st {};
  layout.unsharded = ::stat((outDir + "/ledger.jsonl").c_str(), &st) == 0;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(outDir.c_str()), ::closedir);
  if (!folder) {
    if (errno == ENOENT) return layout;
    throw files::fileError("open", outDir, errno);
  }
  while (const dirent* entry = ::readdir(folder.get())) {
    const std::optional<shardChoice> shard = shardNamed(entry->d_name);
    if (!shard) continue;
    if (layout.count != 0 && layout.count != shard->count)
      throw std::runtime_error(outDir + " holds the shards of two jobs, of " + std::to_string(layout.count) + " and " +
                               std::to_string(shard->count) + " shards");
    layout.count = shard->count;
  }
  if (layout.count != 0 && layout.unsharded)
    throw std::runtime_error(outDir + " holds both the ledger of a run without --shard and shards");
  return layout;
}

void checkLayout(const std::string& outDir, std::optional<shardChoice> shard) {
  const jobLayout layout = layoutOf(outDir);
  const std::string count = std::to_string(layout.count);
  if (shard && layout.unsharded)
    throw usageError("--shard " + std::to_string(shard->index) + "/" + std::to_string(shard->count) + ": " + outDir +
                     " holds a run without --shard; run it without --shard, or give another --out-dir");
  if (shard && layout.count != 0 && layout.count != shard->count)
    throw usageError("--shard " + std::to_string(shard->index) + "/" + std::to_string(shard->count) + ": " + outDir +
                     " holds a job of " + count + " shards; give --shard K/" + count + ", or another --out-dir");
  if (!shard && layout.count != 0)
    throw usageError(outDir + " holds a job of " + count + " shards; give --shard K/" + count +
                     " (or --report), or another --out-dir");
}

std::int64_t shareOf(std::int64_t budget, std::uint32_t count) { return budget / count / 1000 * 1000; }

}  // namespace ulvano::batch
