// The one reader of a count.
#include "ulvano/base/text/count.h"

namespace ulvano::text {

std::optional<long> countIn(std::string_view text, long low, long high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return std::nullopt;
  return n;
}

}  // namespace ulvano::text
