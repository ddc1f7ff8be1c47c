// Exact conversions between Credits and dollar text.
#include "sandbox/lib/money.h"

#include <limits>

namespace ulvano::sandbox {

namespace {

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of a run of digits; nothing when it does not fit in 64 bits.
std::optional<credits> valueOf(std::string_view digits) {
  constexpr credits most = std::numeric_limits<credits>::max();
  credits value = 0;
  for (const char c : digits) {
    const int d = c - '0';
    if (value > (most - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

std::string dollarsOf(credits amount) {
  const bool negative = amount < 0;
  // Work in unsigned so that the most negative amount has a magnitude too.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
  std::string fraction = std::to_string(magnitude % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  // Built by appending: GCC 12 warns falsely about a literal put in front of a string.
  std::string text = negative ? "-" : "";
  return text.append(std::to_string(magnitude / 1000)).append(".").append(fraction);
}

std::optional<credits> creditsAllowedBy(std::string_view dollars) {
  const auto point = dollars.find('.');
  const std::string_view whole = dollars.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : dollars.substr(point + 1);
  if (!allDigits(whole)) return std::nullopt;
  if (point != std::string_view::npos && !allDigits(fraction)) return std::nullopt;

  // Credits are the dollar digits with the point moved three places right. Digits beyond the
  // third decimal are a fraction of a Credit, and an estimate in whole Credits is above the cap
  // exactly when it is above the cap's whole Credits, so they are dropped.
  std::string digits(whole);
  for (std::size_t i = 0; i < 3; ++i) digits += i < fraction.size() ? fraction[i] : '0';
  return valueOf(digits).value_or(std::numeric_limits<credits>::max());
}

std::optional<credits> parseCredits(std::string_view text) {
  if (!allDigits(text)) return std::nullopt;
  return valueOf(text);
}

}  // namespace ulvano::sandbox
