// The line of progress of a batch: how many calls are answered and failed, then as much of the
// rest (pages, Credits, items, the rate and the time left) as fits in 80 columns, the most useful first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ulvano::batch {

// Where a run stands, as the line of progress tells it.
struct progressFigures {
  std::uint32_t calls = 0;  // of the input, or of its shard
  std::uint32_t answered = 0, failed = 0;
  std::int64_t credits = 0;              // charged: by every run on the out-dir under a budget, else by this one
  std::optional<std::int64_t> budget{};  // Credits, under --max-spend
  std::int64_t items = 0;
  double seconds = 0;                   // since this run began
  std::uint32_t answeredNow = 0;        // by this run: the rate and the time left are of these alone
  std::string name = "batch";           // the command that runs
  std::optional<std::int64_t> pages{};  // pages answered, when a call asked for more than one
};

std::string progressText(const progressFigures& f);

}  // namespace ulvano::batch
