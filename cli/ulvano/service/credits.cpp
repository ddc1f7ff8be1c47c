// Credits and dollars, converted as text by moving the point three places.
#include "ulvano/service/credits.h"

namespace ulvano::service {

namespace {

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<std::string> usdOfCredits(std::string_view credits) {
  const std::size_t point = credits.find('.');
  std::string whole(credits.substr(0, point));
  const std::string_view fraction = point == std::string_view::npos ? "" : credits.substr(point + 1);
  if (!allDigits(whole) || (point != std::string_view::npos && !allDigits(fraction))) return std::nullopt;

  if (whole.size() < 4) whole.insert(0, 4 - whole.size(), '0');
  std::string dollars = whole.substr(0, whole.size() - 3);
  dollars.erase(0, dollars.find_first_not_of('0'));
  if (dollars.empty()) dollars = "0";
  return dollars + "." + whole.substr(whole.size() - 3) + std::string(fraction);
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
