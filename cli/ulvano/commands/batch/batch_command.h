// batch FILE: many paid calls in one run, within a budget, never paid twice.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "ulvano/base/text/status_line.h"
#include "ulvano/commands/arguments.h"
#include "ulvano/commands/options.h"
#include "ulvano/service/client.h"
#include "ulvano/service/credits.h"

namespace ulvano::batch {

struct batchOptions {
  std::string file;  // - for standard input
  std::optional<long> jobs, retries;
  std::optional<service::credits> maxSpend, maxPrice;
  std::optional<commands::kOfN> shard;
  bool resendUnknown = false, retryFailed = false, quiet = false;
  std::optional<std::string> items, outDir;

  // The input's name; throws usageError for any other number of words.
  static batchOptions of(const commands::arguments& args);
  // Standard input has no name to make the out-dir's from: throws usageError without --out-dir.
  static void outDirForInput(const batchOptions& o);
};

// Progress goes to the progress line when there is one (a terminal), else a line every few seconds.
void batchCommand(const http::cancellation& cancel, const service::client& c, const batchOptions& o, std::ostream& out,
                  std::ostream& err, text::statusLine* progress);

}  // namespace ulvano::batch
