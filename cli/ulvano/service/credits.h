// Prices: 1,000 Credits make a dollar. The service takes and gives dollars as decimal text; the
// tool speaks Credits. Both ways go as text, so nothing is rounded and no length is too long.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulvano::service {

// "20" -> "0.020", "1500.5" -> "1.5005"; nothing unless the text is one or more digits,
// optionally a point and one or more digits.
std::optional<std::string> usdOfCredits(std::string_view credits);

// "0.025" -> 25; nothing unless the dollars are an exact number of Credits.
std::optional<std::int64_t> creditsOfUSD(std::string_view dollars);

}  // namespace ulvano::service
