// batch FILE --report: what the ledgers of the job's out-dir say of the calls of FILE, with nothing
// sent: per shard and for the whole job, and whether every call has an answer. Ledgers that shards
// still append to are read as they stand: a line under way is not an outcome yet.
#pragma once

#include <ostream>
#include <string>

#include "ulvano/commands/batch/input/calls.h"
#include "ulvano/commands/batch/records/items.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/service/client.h"

namespace ulvano::batch {

// calls holds every call of the input (no shard); file is the input as the command line names it.
// A line for each shard, then one for the job, go to out; with items, the items of every answer
// kept, in input order. Throws recordedError with the status of the last call without an answer
// (in input order) when any has none; a plain failure for an out-dir that cannot be read.
void reportJob(const http::cancellation& cancel, const service::client& c, callFile& calls, const std::string& file,
               const std::string& outDir, itemsFile* items, std::ostream& out, std::ostream& err);

}  // namespace ulvano::batch
