// Credits and dollars, both ways, as text: nothing rounded, nothing too long.
#include "ulvano/service/credits.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace ulvano::service {
namespace {

TEST(usdOfCredits, movesThePointThreePlacesAsText) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0.000"},
      {"7", "0.007"},
      {"20", "0.020"},
      {"0012", "0.012"},
      {"999", "0.999"},
      {"1000", "1.000"},
      {"1500", "1.500"},
      {"00001500", "1.500"},
      {"1234567", "1234.567"},
      {"0.5", "0.0005"},
      {"1.0", "0.0010"},
      {"12.5", "0.0125"},
      {"20.25", "0.02025"},
      {"5000.000", "5.000000"},
      {"12345678901234567890", "12345678901234567.890"},
      {"123456789012345678901234567890.123456789", "123456789012345678901234567.890123456789"},
  };
  for (const auto& [credits, dollars] : cases) EXPECT_EQ(usdOfCredits(credits), dollars) << credits;
}

TEST(usdOfCredits, refusesAnythingButAPlainDecimal) {
  const std::string cases[] = {"5.",
                               ".5",
                               "-5",
                               "+5",
                               "1e3",
                               "1,000",
                               " 5",
                               "5 ",
                               "5\n",
                               "",
                               ".",
                               "1.2.3",
                               "\xd9\xa3" /* an Arabic-Indic three */,
                               "0x10",
                               std::string("5\0", 2)};
  for (const auto& credits : cases) EXPECT_EQ(usdOfCredits(credits), std::nullopt) << credits;
}

// A budget counts thousandths: a part of one still counts whole, and an amount too large to add up
// safely counts as the most there is.
TEST(credits, thousandthsRoundUpAndStopAtTheMost) {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max() / 4;
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0", 0},
      {"5000", 5000000},
      {"12.5", 12500},
      {"0.001", 1},
      {"0.0001", 1},
      {"0.0010", 1},
      {"1.2340000", 1234},
      {"1.2341", 1235},
      {"2305843009213693", 2305843009213693000},
      {"2305843009213694", most},
      {"99999999999999999999999", most},
  };
  for (const auto& [text, thousandths] : cases) {
    const std::optional<credits> amount = creditsIn(text);
    ASSERT_TRUE(amount) << text;
    EXPECT_EQ(amount->thousandths(), thousandths) << text;
  }
  for (const char* text : {"", "5.", ".5", "1e3", "-1", "1,5"}) EXPECT_EQ(creditsIn(text), std::nullopt) << text;
}

TEST(creditsOfUSD, onlyAnExactNumberOfCredits) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"0.025", 25},
      {"1", 1000},
      {"0.0250000", 25},
      {"12.5", 12500},
      {"0.0", 0},
      {"999999999999999.999", 999999999999999999},
      {"0.0251", std::nullopt},
      {"1000000000000000", std::nullopt},
      {"", std::nullopt},
      {".5", std::nullopt},
      {"-1", std::nullopt},
      {"1e3", std::nullopt},
      {"0.02 ", std::nullopt},
  };
  for (const auto& [dollars, credits] : cases) EXPECT_EQ(creditsOfUSD(dollars), credits) << dollars;
  // Whole Credits go there and back unchanged.
  for (const std::string credits : {"0", "7", "1500", "1234567"})
    EXPECT_EQ(creditsOfUSD(usdOfCredits(credits).value_or("")), std::stoll(credits)) << credits;
}

}  // namespace
}  // namespace ulvano::service
