// Credits and dollars, converted as text by moving the point three places.
#include "ulvano/service/credits.h"

#include <limits>

namespace ulvano::service {

namespace {

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The digits before the point, and those after it (empty without one).
std::pair<std::string_view, std::string_view> partsOf(std::string_view amount) {
  const std::size_t point = amount.find('.');
  if (point == std::string_view::npos) return {amount, {}};
  return {amount.substr(0, point), amount.substr(point + 1)};
}

}  // namespace

std::optional<credits> creditsIn(std::string_view text) {
  const auto [whole, fraction] = partsOf(text);
  if (!allDigits(whole) || (text.find('.') != std::string_view::npos && !allDigits(fraction))) return std::nullopt;
  return credits{std::string(text)};
}

std::string credits::usd() const {
  const auto [wholePart, fraction] = partsOf(text);
  std::string whole(wholePart);
  if (whole.size() < 4) whole.insert(0, 4 - whole.size(), '0');
  std::string dollars = whole.substr(0, whole.size() - 3);
  dollars.erase(0, dollars.find_first_not_of('0'));
  if (dollars.empty()) dollars = "0";
  return dollars + "." + whole.substr(whole.size() - 3) + std::string(fraction);
}

std::int64_t credits::thousandths() const {
  const auto [whole, fraction] = partsOf(text);
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max() / 4;
  std::int64_t n = 0;
  for (const char c : whole) {
    n = n * 10 + (c - '0');
    if (n > most / 1000) return most;
  }
  n *= 1000;
  std::int64_t scale = 100;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (i < 3) {
      n += (fraction[i] - '0') * scale;
      scale /= 10;
    } else if (fraction[i] != '0') {
      return n + 1;
    }
  }
  return n;
}

std::optional<std::string> usdOfCredits(std::string_view text) {
  const std::optional<credits> amount = creditsIn(text);
  if (!amount) return std::nullopt;
  return amount->usd();
}

std::optional<std::int64_t> creditsOfUSD(std::string_view dollars) {
  const std::size_t point = dollars.find('.');
  const std::string_view whole = dollars.substr(0, point);
  std::string fraction(point == std::string_view::npos ? "" : dollars.substr(point + 1));
  while (fraction.size() > 3 && fraction.back() == '0') fraction.pop_back();
  if (whole.empty() || fraction.size() > 3 || whole.size() > 15) return std::nullopt;
  fraction.resize(3, '0');
  std::int64_t credits = 0;
  for (char c : std::string(whole) + fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    credits = credits * 10 + (c - '0');
  }
  return credits;
}

}  // namespace ulvano::service
