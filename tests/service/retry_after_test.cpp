// Retry-After: whole seconds, or no wait at all.
#include "ulvano/service/retry_after.h"

#include <gtest/gtest.h>

#include <string>

namespace ulvano::service {
namespace {

TEST(retryAfter, wholeSecondsAndNothingElse) {
  using std::chrono::seconds;
  const std::pair<std::string, std::optional<std::chrono::milliseconds>> cases[] = {
      {"0", seconds(0)},
      {"30", seconds(30)},
      {"999999999", seconds(999999999)},
      {"1000000000", std::nullopt},
      {"", std::nullopt},
      {"1.5", std::nullopt},
      {"-1", std::nullopt},
      {" 30", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
  };
  for (const auto& [value, wait] : cases) EXPECT_EQ(retryAfter(value), wait) << value;
}

}  // namespace
}  // namespace ulvano::service
