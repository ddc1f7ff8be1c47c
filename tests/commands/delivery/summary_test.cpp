// The summary line of a delivered call, word for word.
#include "ulvano/commands/delivery/summary.h"

#include <gtest/gtest.h>

namespace ulvano::delivery {
namespace {

http::headerFields headers(std::vector<std::pair<std::string, std::string>> fields) {
  http::headerFields h;
  for (auto& [name, value] : fields) h.add(name, value);
  return h;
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

}  // namespace
}  // namespace ulvano::delivery
