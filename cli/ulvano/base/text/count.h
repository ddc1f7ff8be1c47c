// A count typed as text: a command-line value, a header's seconds. Only plain digits are a count,
// and at most nine of them, so that no sum of counts overflows.
#pragma once

#include <optional>
#include <string_view>

namespace ulvano::text {

// The whole number from low to high that text spells in digits alone, or nothing.
std::optional<long> countIn(std::string_view text, long low, long high);

}  // namespace ulvano::text
