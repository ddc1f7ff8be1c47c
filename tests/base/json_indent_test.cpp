// JSON as a terminal shows it: only the white space between tokens changes.
#include <gtest/gtest.h>

#include "ulvano/base/json/indent.h"

namespace ulvano::json {
namespace {

TEST(indentedJSON, changesOnlyTheSpaceBetweenTokens) {
  struct Case {
    std::string text, indented;
  };
  const Case cases[] = {
      {R"({"b":1,"a":[true,null,{"c":"d"}]})",
       "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null,\n    {\n      \"c\": \"d\"\n    }\n  ]\n}"},
      {" {} ", "{}"},
      {R"([[],{}, [ ] ,{ }])", "[\n  [],\n  {},\n  [],\n  {}\n]"},
      // Tokens as received: escapes, number spellings, names that hold quotes, colons and commas.
      {R"({"a\":,b" : "x\u00e9\"\/" ,"n":1.50E+2})", "{\n  \"a\\\":,b\": \"x\\u00e9\\\"\\/\",\n  \"n\": 1.50E+2\n}"},
      {"\n\t\"just text\"\r\n", "\"just text\""},
      {"-0", "-0"},
      {R"({"a":{"b":{}}})", "{\n  \"a\": {\n    \"b\": {}\n  }\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(indentedJSON(c.text), c.indented) << c.text;
}

TEST(indentedJSON, refusesWhatIsNotOneValue) {
  for (std::string text : {"", "{", R"({"a" 1})", "[1,]", "{} {}", "0.9.1", "ulvano \xe2\x80\x94 help"}) {
    EXPECT_EQ(indentedJSON(text), std::nullopt) << text;
  }
}

TEST(forTerminal, indentsOnlyAWholeJsonLine) {
  EXPECT_EQ(forTerminal("{\"a\":1}\n"), "{\n  \"a\": 1\n}\n");
  for (std::string text : {"{\"a\":1}", "{\"a\":1\n", "0.9.1\n", "[1]\n[2]\n", ""}) {
    EXPECT_EQ(forTerminal(text), text) << text;
  }
}

}  // namespace
}  // namespace ulvano::json
