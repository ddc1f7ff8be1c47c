// The summary line of a quote, word for word.
#include "ulvano/commands/data/summaries.h"

#include <gtest/gtest.h>

namespace ulvano::data {
namespace {

TEST(quoteSummary, composesThePriceText) {
  struct Case {
    std::string body;
    std::vector<std::pair<std::string, std::string>> header;
    std::string line;
  };
  const Case cases[] = {
      {R"({"capability":"x/search","provider":"p1","credits":{"estimated":20,"max":30}})",
       {},
       "ulvano: estimate x/search, p1, about 20 credits, max 30 credits, nothing was run"},
      {R"({"capability":"x/search","provider":"p1","credits":{"estimated":20,"max":20}})",
       {},
       "ulvano: estimate x/search, p1, 20 credits, max 20 credits, nothing was run"},
      {R"({"provider":"p1","credits":{"estimated":1}})",
       {{"X-Router-Provider", "p9"}},
       "ulvano: estimate x/given, p9, about 1 credit, no upper bound; pass --max-price, nothing was run"},
      {R"({"credits":{"estimated":null,"max":5}})",
       {},
       "ulvano: estimate x/given, price uncertain, max 5 credits, nothing was run"},
      {R"({"capability":"","credits":{}})",
       {},
       "ulvano: estimate x/given, price uncertain, no upper bound; pass --max-price, nothing was run"},
      {"<html>busy</html>",
       {},
       "ulvano: estimate x/given, price uncertain, no upper bound; pass --max-price, nothing was run"},
      // A body that breaks off is not read at all, even the members before the break.
      {R"({"capability":"x/other","credits":{"estimated":2})",
       {},
       "ulvano: estimate x/given, price uncertain, no upper bound; pass --max-price, nothing was run"},
      {R"({"capability":"x/other","credits":{"estimated":"2","max":3.5}})",
       {},
       "ulvano: estimate x/other, price uncertain, no upper bound; pass --max-price, nothing was run"},
  };
  for (const auto& c : cases) {
    http::answer a;
    a.status = 200;
    for (const auto& [name, value] : c.header) a.header.add(name, value);
    a.body = c.body;
    EXPECT_EQ(quoteSummary(a, "x/given"), c.line) << c.body;
  }
}

}  // namespace
}  // namespace ulvano::data
