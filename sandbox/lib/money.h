// Money in the sandbox: whole Credits (1,000 make one US dollar), shown as exact dollar text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulvano::sandbox {

using credits = std::int64_t;

// Dollars with exactly three decimals: 40 gives "0.040", 5000 gives "5.000", -5 gives "-0.005".
std::string dollarsOf(credits amount);

// A price cap in dollars as decimal text ("0.02", "0.0125", "12") read as the largest whole
// number of Credits it allows: a call estimated at E Credits is over the cap exactly when E is
// greater than this. Digits are read as text, so no rounding ever moves the cap. A cap too large
// for 64 bits is as good as none. Nothing for text that is not a plain decimal number.
std::optional<credits> creditsAllowedBy(std::string_view dollars);

// A whole number of Credits, such as a command-line amount: plain ASCII digits that fit.
std::optional<credits> parseCredits(std::string_view text);

}  // namespace ulvano::sandbox
