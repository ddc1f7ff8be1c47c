// One text for every way of writing one JSON value, and the fingerprint that names it.
#include "ulvano/base/json/canonical.h"

#include <gtest/gtest.h>

#include "ulvano/base/text/fingerprint.h"

namespace ulvano::json {
namespace {

TEST(canonicalJSON, oneTextForOneValue) {
  struct Case {
    std::string text, canonical;
  };
  const Case cases[] = {
      {R"( { "q" : "cats", "limit" : 50 } )", R"({"limit":50,"q":"cats"})"},
      // Nested objects sorted too; arrays keep their order.
      {R"({"b":{"z":1,"a":[3,{"y":0,"x":1}]},"a":null})", R"({"a":null,"b":{"a":[3,{"x":1,"y":0}],"z":1}})"},
      // Escapes resolved and written one way; bytes past ASCII as they are.
      {R"({"\u0071":"c\u0061ts\/é\u00e9\n\u001f<"})", "{\"q\":\"cats/\xc3\xa9\xc3\xa9\\n\\u001f\\u003c\"}"},
      // A name given twice keeps its later value, wherever the two stand.
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      // Numbers as written: 1 and 1.0 are two values here.
      {R"([1, 1.0, 1e3, -0])", R"([1,1.0,1e3,-0])"},
      // Names compared by bytes: upper case before lower case.
      {R"({"b":1,"B":2,"a":3})", R"({"B":2,"a":3,"b":1})"},
      {"\"x\"", "\"x\""},
      {"{}", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalJSON(c.text).value_or("<refused>"), c.canonical) << c.text;

  std::string reason;
  for (const char* bad : {"", "{", "{} {}", "{'a':1}", "[1,]"}) {
    EXPECT_FALSE(canonicalJSON(bad, &reason)) << bad;
    EXPECT_FALSE(reason.empty()) << bad;
  }
}

TEST(fingerprint, fnv1aOver128Bits) {
  // The published values for the empty text and for "a".
  EXPECT_EQ(text::fingerprintOf("").hex(), "6c62272e07bb014262b821756295c58d");
  EXPECT_EQ(text::fingerprintOf("a").hex(), "d228cb696f1a8caf78912b704e4a8964");
  EXPECT_NE(text::fingerprintOf("ab"), text::fingerprintOf("ba"));
}

}  // namespace
}  // namespace ulvano::json
