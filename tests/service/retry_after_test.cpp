// Retry-After: whole seconds, or no wait at all.
#include "ulvano/service/retry_after.h"

#include <gtest/gtest.h>

#include <string>

namespace ulvano::service {
namespace {

TEST(retryAfter, wholeSecondsAndNothingElse) {
  for (const long seconds : {0L, 30L, 999999999L})
    EXPECT_EQ(retryAfter(std::to_string(seconds)), std::chrono::seconds(seconds)) << seconds;
  for (const char* value : {"1000000000", "", "1.5", "-1", " 30", "Wed, 21 Oct 2026 07:28:00 GMT"})
    EXPECT_EQ(retryAfter(value), std::nullopt) << value;
}

}  // namespace
}  // namespace ulvano::service
