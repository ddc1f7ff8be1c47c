// The one-line summaries of a delivered call and of a quote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ulvano/http/answer.h"

namespace ulvano::data {

// The "meta" member of a finished data answer.
struct callMeta {
  std::string Capability;
  std::string Provider;
  std::string RequestID;
  std::optional<std::int64_t> EstimatedCredits;
  std::optional<std::int64_t> Credits;
};

std::string plural(std::int64_t count, const std::string& noun);

// itemCount is absent when the answer has no items list; filePath empty when it went to stdout.
std::string callSummary(const http::headerFields& header, const callMeta& meta, const std::string& endpoint,
                        std::optional<std::size_t> itemCount, const std::string& filePath,
                        const std::string& requestID);

std::string quoteSummary(const http::answer& a, const std::string& endpoint);

}  // namespace ulvano::data
