// The one-line summary of a delivered call: what was called, who served it, what it was estimated
// to cost, what was charged and where the answer went.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ulvano/http/answer.h"
#include "ulvano/service/answer_body.h"

namespace ulvano::delivery {

// itemCount is absent when the answer has no items list; filePath empty when it went to stdout.
std::string callSummary(const http::headerFields& header, const service::callMeta& meta, const std::string& endpoint,
                        std::optional<std::size_t> itemCount, const std::string& filePath,
                        const std::string& requestID);

}  // namespace ulvano::delivery
