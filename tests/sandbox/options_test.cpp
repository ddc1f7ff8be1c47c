// The sandbox's command line: what it takes and what it refuses before binding anything.
#include "sandbox/lib/options.h"

#include <gtest/gtest.h>

namespace ulvano::sandbox {
namespace {

TEST(parseOptions, acceptsAndRefuses) {
  const sandboxOptions o = parseOptions(
      {"--port", "8765", "--key=ulv_test_ci", "--balance", "20", "--spend-limit=30", "--rate-limit", "15"});
  EXPECT_EQ(o.host, "127.0.0.1");
  EXPECT_EQ(o.port, 8765);
  EXPECT_EQ(o.key, "ulv_test_ci");
  EXPECT_EQ(o.balance, 20);
  EXPECT_EQ(o.spendLimit, 30);
  EXPECT_EQ(o.rateLimit, 15);

  const std::vector<std::vector<std::string>> refused = {
      {"--port", "65536"},    {"--port", "-1"},
      {"--balance", "-5"},    {"--balance", "1.5"},
      {"--spend-limit", ""},  {"--key", "ulv test"},
      {"--key", "a\r\nX: y"}, {"--tls-cert", "c.pem"},
      {"--tls-key", "k.pem"}, {"--port"},
      {"--bogus", "1"},       {"extra"},
      {"--rate-limit", "0"},  {"--rate-limit", "x"},
  };
  for (const auto& words : refused) {
    EXPECT_THROW(parseOptions(words), optionsError) << words[0] << " " << (words.size() > 1 ? words[1] : "");
  }
}

}  // namespace
}  // namespace ulvano::sandbox
