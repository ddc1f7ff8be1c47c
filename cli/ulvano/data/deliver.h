// What becomes of the answer of a data call or a task fetch.
#pragma once

#include <ostream>
#include <string>

#include "ulvano/client/answer.h"

namespace ulvano::data {

// 202 with a task: body to out, then pendingError. 200: body to out, or to a private file with
// an envelope on out, then the call summary on err. Anything else: failureOf.
void deliver(const client::answer& a, const std::string& endpoint, const std::string& outPath,
             std::ostream& out, std::ostream& err);

}  // namespace ulvano::data
