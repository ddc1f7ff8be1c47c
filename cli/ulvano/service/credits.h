// Prices: 1,000 Credits make a dollar. The service takes and gives dollars as decimal text; the
// tool speaks Credits. Both ways go as text, so nothing is rounded and no length is too long.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulvano::service {

// An amount of Credits as the user typed it: one or more digits, optionally a point and one or
// more digits.
struct credits {
  std::string text;

  // As dollars: "20" -> "0.020", "1500.5" -> "1.5005".
  std::string usd() const;
  // In thousandths of a Credit, rounded up (a part of a thousandth still counts whole), and no
  // more than a quarter of what an int64 holds, so that a few of them still add up.
  std::int64_t thousandths() const;
};

// The one reader of a Credits amount; nothing unless text is such a plain decimal number.
std::optional<credits> creditsIn(std::string_view text);

// usd() of the Credits that text spells, or nothing.
std::optional<std::string> usdOfCredits(std::string_view text);

// "0.025" -> 25; nothing unless the dollars are an exact number of Credits.
std::optional<std::int64_t> creditsOfUSD(std::string_view dollars);

}  // namespace ulvano::service
