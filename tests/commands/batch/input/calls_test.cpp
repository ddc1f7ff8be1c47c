// The lines of a batch's input: what a call may say, the line-numbered refusal of anything else,
// and one key for one call however its line spells it.
#include "ulvano/commands/batch/input/calls.h"

#include <gtest/gtest.h>

#include "support/cases.h"

namespace ulvano::batch {
namespace {

using test::usageMessage;

TEST(readCallLine, refusesWhatIsNotACallNamingItsLine) {
  struct Case {
    std::string line;
    std::string message;  // after "calls.jsonl line 7: "
  };
  const Case cases[] = {
      {R"({"endpoint":"x/search","params":{"q":"cats"},"provider":"corvid","max_price":40})", "<accepted>"},
      {R"({"endpoint":"x/search","max_price":12.5})", "<accepted>"},
      {R"({"endpoint":"x/search","paramz":{}})",
       "unknown member \"paramz\"; a call has endpoint, params, provider, max_price and pages"},
      {R"({"endpoint":"x/search","endpoint":"x/user"})", "endpoint is given twice"},
      {R"({"params":{}})", "endpoint is missing"},
      {R"({"endpoint":null})", "endpoint must be a string, such as \"x/search\""},
      {R"({"endpoint":"X/search"})",
       "name the endpoint as PLATFORM/ACTION, such as x/search; find one with ulvano search"},
      {R"({"endpoint":"x/search","params":"q=cats"})", "params must be a JSON object of the endpoint's parameters"},
      {R"({"endpoint":"x/search","provider":7})", "provider must be a string"},
      {R"({"endpoint":"x/search","max_price":"40"})", "max_price must be a number of Credits, such as 20"},
      {R"({"endpoint":"x/search","max_price":-1})", "max_price must be a number of Credits, such as 20"},
      {R"({"endpoint":"x/search","max_price":1e3})", "<accepted>"},
      {R"({"endpoint":"x/search","max_price":-1e3})", "max_price must be a number of Credits, such as 20"},
      {R"({"endpoint":"x/search","max_price":1e99})", "max_price must be a number of Credits, such as 20"},
      {R"(["x/search"])", R"(not a JSON object; each line is one call, such as {"endpoint":"x/search","params":{}})"},
      {R"({"endpoint":"x/search"} {})", "not JSON: more text after the JSON value at byte 24"},
  };
  for (const auto& c : cases) {
    const std::string message = usageMessage([&] { readCallLine(c.line, 7, "calls.jsonl"); });
    EXPECT_EQ(message, c.message == "<accepted>" ? c.message : "calls.jsonl line 7: " + c.message) << c.line;
  }
}

TEST(readCallLine, aPriceCapInAnyNumberForm) {
  for (const auto& [written, cap] : std::vector<std::pair<std::string, std::string>>{
           {"20", "20"}, {"12.5", "12.5"}, {"1e3", "1000"}, {"2.5E1", "25"}, {"125e-3", "0.125"}})
    EXPECT_EQ(readCallLine(R"({"endpoint":"x/search","max_price":)" + written + "}", 1, "f").maxPrice, cap) << written;
}

TEST(readCallLine, oneKeyForOneCall) {
  const std::string key = readCallLine(R"({"endpoint":"x/search","params":{"q":"cats","limit":5}})", 1, "f").key;
  EXPECT_EQ(key, R"({"endpoint":"x/search","params":{"limit":5,"q":"cats"},"provider":""})");
  for (const char* same : {R"({"params":{"limit":5,"q":"c\u0061ts"},"endpoint":"x/search"})",
                           R"( {"endpoint" : "x/search", "params" : {"q":"cats", "limit":5}, "provider":""} )"})
    EXPECT_EQ(readCallLine(same, 1, "f").key, key) << same;
  for (const char* other : {R"({"endpoint":"x/search","params":{"q":"cats","limit":5},"provider":"corvid"})",
                            R"({"endpoint":"x/user","params":{"q":"cats","limit":5}})"})
    EXPECT_NE(readCallLine(other, 1, "f").key, key) << other;
  // One number however it is written.
  for (const char* same : {R"({"endpoint":"x/search","params":{"q":"cats","limit":5.0}})",
                           R"({"endpoint":"x/search","params":{"q":"cats","limit":0.5e1}})"})
    EXPECT_EQ(readCallLine(same, 1, "f").key, key) << same;
  // Lines a service may read apart are two calls: an escaped surrogate without its pair is not
  // U+FFFD, and a name given twice is not the later alone.
  const std::pair<const char*, const char*> apart[] = {
      {R"({"endpoint":"x/search","params":{"q":"\ud800","limit":1}})",
       R"({"endpoint":"x/search","params":{"q":"\ufffd","limit":1}})"},
      {R"({"endpoint":"x/search","params":{"q":"first","q":"second"}})",
       R"({"endpoint":"x/search","params":{"q":"second"}})"},
      {R"({"endpoint":"x/search","params":{"q":"first","q":"second"}})",
       R"({"endpoint":"x/search","params":{"q":"second","q":"first"}})"},
  };
  for (const auto& [one, other] : apart)
    EXPECT_NE(readCallLine(one, 1, "f").key, readCallLine(other, 1, "f").key) << one;
  // No parameters and an empty object are the same call; the price cap is not part of a call.
  EXPECT_EQ(readCallLine(R"({"endpoint":"x/search"})", 1, "f").key,
            readCallLine(R"({"endpoint":"x/search","params":{},"max_price":3})", 1, "f").key);
}

TEST(inShard, eachKeyInExactlyOneShard) {
  for (int i = 0; i < 200; ++i) {
    const text::fingerprint key = text::fingerprintOf("call " + std::to_string(i));
    int in = 0;
    for (std::uint32_t k = 1; k <= 5; ++k) in += inShard(key, {k, 5});
    EXPECT_EQ(in, 1) << i;
    EXPECT_TRUE(inShard(key, {1, 1}));
  }
}

}  // namespace
}  // namespace ulvano::batch
