// The one-line summaries of a delivered call and of a quote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ulvano/http/answer.h"
#include "ulvano/service/answer_body.h"

namespace ulvano::data {

std::string plural(std::int64_t count, const std::string& noun);

// itemCount is absent when the answer has no items list; filePath empty when it went to stdout.
std::string callSummary(const http::headerFields& header, const service::callMeta& meta, const std::string& endpoint,
                        std::optional<std::size_t> itemCount, const std::string& filePath,
                        const std::string& requestID);

std::string quoteSummary(const http::answer& a, const std::string& endpoint);

}  // namespace ulvano::data
