// The summary lines of delivered calls and of quotes, word for word.
#include "ulvano/commands/data/summaries.h"

#include <gtest/gtest.h>

namespace ulvano::data {
namespace {

http::headerFields headers(std::vector<std::pair<std::string, std::string>> fields) {
  http::headerFields h;
  for (auto& [name, value] : fields) h.add(name, value);
  return h;
}

TEST(plural, countsWithTheNoun) {
  EXPECT_EQ(plural(1, "credit"), "1 credit");
  EXPECT_EQ(plural(0, "item"), "0 items");
  EXPECT_EQ(plural(40, "credit"), "40 credits");
  EXPECT_EQ(plural(-1, "credit"), "-1 credits");
  EXPECT_EQ(plural(INT64_MIN, "item"), "-9223372036854775808 items");
}

TEST(callSummary, composesTheParts) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> header;
    service::callMeta meta;
    std::string endpoint;
    std::optional<std::size_t> items;
    std::string file;
    std::string requestID;
    std::string line;
  };
  const Case cases[] = {
      {{{"X-Router-Cost", "0.04"}, {"X-Router-Balance", "12.50"}},
       {"x/search", "p1", "r-1", 40, 40},
       "x/search",
       5,
       "",
       "r-1",
       "ulvano: x/search, p1, 5 items, estimated 40 credits, charged 40 credits ($0.04), balance before the call "
       "$12.50, request r-1"},
      {{}, {}, "", std::nullopt, "", "", "ulvano: no estimate"},
      // A task result: no endpoint name unless the meta names one.
      {{}, {"", "p1", "", 1, std::nullopt}, "", 0, "", "", "ulvano: p1, 0 items, estimated 1 credit"},
      {{},
       {"x/meta", "", "", std::nullopt, std::nullopt},
       "x/given",
       std::nullopt,
       "",
       "",
       "ulvano: x/meta, no estimate"},
      {{}, {}, "x/given", 1, "", "", "ulvano: x/given, 1 item, no estimate"},
      // The header's provider wins over the meta's.
      {{{"x-router-provider", "p2"}},
       {"", "p1", "", std::nullopt, std::nullopt},
       "",
       std::nullopt,
       "",
       "",
       "ulvano: p2, no estimate"},
      {{}, {"", "", "", std::nullopt, 0}, "", std::nullopt, "", "", "ulvano: no estimate, charged 0 credits"},
      {{{"X-Router-Cost", "0.01"}}, {}, "", std::nullopt, "", "", "ulvano: no estimate, charged $0.01"},
      {{{"X-Router-Balance", "3"}},
       {},
       "a/b",
       std::nullopt,
       "/tmp/ulvano/r-2.json",
       "r-2",
       "ulvano: a/b, no estimate, balance before the call $3, written to /tmp/ulvano/r-2.json, request r-2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(callSummary(headers(c.header), c.meta, c.endpoint, c.items, c.file, c.requestID), c.line);
  }
}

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
    a.header = headers(c.header);
    a.body = c.body;
    EXPECT_EQ(quoteSummary(a, "x/given"), c.line) << c.body;
  }
}

}  // namespace
}  // namespace ulvano::data
