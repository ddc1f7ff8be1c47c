// The one reader of a count.
#include "ulvano/base/text/count.h"

#include <gtest/gtest.h>

#include <string>

namespace ulvano::text {
namespace {

TEST(countIn, digitsAloneWithinTheRange) {
  struct Case {
    std::string text;
    long low, high;
    std::optional<long> count;
  };
  const Case cases[] = {
      {"0", 0, 100, 0},
      {"100", 0, 100, 100},
      {"007", 1, 64, 7},
      {"101", 0, 100, {}},
      {"0", 1, 64, {}},
      {"", 0, 9, {}},
      {"+1", 0, 9, {}},
      {"-1", -5, 9, {}},
      {"1 ", 0, 9, {}},
      {" 1", 0, 9, {}},
      {"1.0", 0, 9, {}},
      {"0x1", 0, 99, {}},
      {"999999999", 0, 999999999, 999999999},
      {"0000000001", 0, 9, {}},  // ten digits: longer than any count
      {std::string("1\0", 2), 0, 9, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(countIn(c.text, c.low, c.high), c.count) << c.text;
}

}  // namespace
}  // namespace ulvano::text
