// One text for every way of writing one JSON value, and the fingerprint that names it.
#include "ulvano/base/json/write/canonical.h"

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
      // A name given twice keeps both members in their order: services differ in which they read.
      {R"({"a":1,"b":2,"a":3})", R"({"a":1,"a":3,"b":2})"},
      {R"({"q":"first","q":"second"})", R"({"q":"first","q":"second"})"},
      // An escaped surrogate without its pair stays an escape, apart from U+FFFD; a pair is one
      // character.
      {R"(["\ud800","\uDC00x","\ufffd","\ud83d\ude00","\ud83d\ud83d"])",
       "[\"\\ud800\",\"\\udc00x\",\"\xef\xbf\xbd\",\"\xf0\x9f\x98\x80\",\"\\ud83d\\ud83d\"]"},
      // Numbers by their value.
      {R"([50, 5e1, 50.0, 5.0E+1, 500e-1, 0.5e2])", R"([50,50,50,50,50,50])"},
      {R"([0, -0, 0.0, 0e9, -0.0e-3])", R"([0,0,0,0,0])"},
      {R"([1.25, 125e-2, -0.001, 1e-7, 1e20, 1e21, 123456789012345678901234, 1.5e300, 1e0000000000000000002])",
       R"([1.25,1.25,-0.001,1e-7,100000000000000000000,1e21,1.23456789012345678901234e23,1.5e300,100])"},
      {R"([0.000001, 0.0000001, -12.50])", R"([0.000001,1e-7,-12.5])"},
      // An exponent too long to reckon with stays as written.
      {R"([1e1234567890123456])", R"([1e1234567890123456])"},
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

TEST(plainDecimal, aNumberWithoutExponent) {
  struct Case {
    std::string literal;
    std::optional<std::string> plain;
  };
  const Case cases[] = {
      {"20", "20"},
      {"1e3", "1000"},
      {"2.50", "2.5"},
      {"125E-3", "0.125"},
      {"0.5e1", "5"},
      {"0", "0"},
      {"-1", std::nullopt},
      {"1e41", std::nullopt},
      {"1e-40", std::nullopt},
      {"x", std::nullopt},
      {"1e40", std::string("1") + std::string(40, '0')},
  };
  for (const auto& c : cases) EXPECT_EQ(plainDecimal(c.literal, 41), c.plain) << c.literal;
}

TEST(fingerprint, fnv1aOver128Bits) {
  // The published values for the empty text and for "a".
  EXPECT_EQ(text::fingerprintOf("").hex(), "6c62272e07bb014262b821756295c58d");
  EXPECT_EQ(text::fingerprintOf("a").hex(), "d228cb696f1a8caf78912b704e4a8964");
  EXPECT_NE(text::fingerprintOf("ab"), text::fingerprintOf("ba"));
}

}  // namespace
}  // namespace ulvano::json
