// Retry-After, read as the count of seconds it is.
#include "ulvano/service/retry_after.h"

#include "ulvano/base/text/count.h"

namespace ulvano::service {

std::optional<std::chrono::milliseconds> retryAfter(std::string_view value) {
  constexpr long longest = 999999999;  // as many as nine digits say
  const std::optional<long> seconds = text::countIn(value, 0, longest);
  if (!seconds) return std::nullopt;
  return std::chrono::seconds(*seconds);
}

}  // namespace ulvano::service
