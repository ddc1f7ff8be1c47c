// Query strings: order, repetition and form escaping.
#include "ulvano/http/query.h"

#include <gtest/gtest.h>

namespace ulvano::http {
namespace {

TEST(encodeQuery, ordersNamesAndKeepsValuesInOrder) {
  struct Case {
    queryParameters query;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"q", {"cats"}}, {"limit", {"5"}}}, "limit=5&q=cats"},
      {{{"tag", {"b", "a", "b"}}}, "tag=b&tag=a&tag=b"},
      {{{"b", {"1"}}, {"B", {"2"}}, {"_", {"3"}}}, "B=2&_=3&b=1"},  // byte order, not case-blind
      {{{"empty", {""}}}, "empty="},
      {{{"a b", {"x&y=z"}}}, "a+b=x%26y%3Dz"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeQuery(c.query), c.expected);
}

TEST(formEscape, keepsOnlyUnreservedBytes) {
  EXPECT_EQ(formEscape("AZaz09-_.~"), "AZaz09-_.~");
  EXPECT_EQ(formEscape("a b"), "a+b");
  EXPECT_EQ(formEscape("/?#[]@!$&'()*+,;=%"), "%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25");
  EXPECT_EQ(formEscape("caf\xC3\xA9\n\x7f"), "caf%C3%A9%0A%7F");
  EXPECT_EQ(formEscape(std::string_view("\0x", 2)), "%00x");
}

}  // namespace
}  // namespace ulvano::http
