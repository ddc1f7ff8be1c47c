// What batch runs once its input is open: the calls read and checked, the out-dir made, the
// ledger opened, the run, the items and the final line. collect runs the same with an input of
// one line that it makes from its command line.
#pragma once

#include <ostream>
#include <string>

#include "ulvano/base/text/status_line.h"
#include "ulvano/commands/handlers.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/service/client.h"

namespace ulvano::batch {

struct batchInput {
  int fd = -1;            // the calls, a regular file that stays open and unchanged
  std::string shownName;  // the input as failures of its lines name it
  std::string name;       // the command's, which begins the lines of standard error
  std::string title;      // the final line's first words: "batch FILE"
  bool oneCall = false;   // the call of a command line, whose failures name options, not lines
};

// o's file only names the default out-dir; throws as batchCommand does.
void runBatch(const http::cancellation& cancel, const service::client& c, const batchOptions& o, const batchInput& in,
              std::ostream& out, std::ostream& err, text::statusLine* progress);

}  // namespace ulvano::batch
