// JSON as a terminal shows it: only the white space between tokens changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "ulvano/base/json/write/indent.h"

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

// The blanks in front of a line stop growing at 32 levels: deeper values are written compact on
// the line of the value that holds them.
TEST(indentedJSON, nestingBeyondThirtyTwoLevelsIsWrittenCompact) {
  std::string expected = "[";
  for (int depth = 1; depth < 32; ++depth) expected += "\n" + std::string(2 * depth, ' ') + "[";
  expected += "\n" + std::string(64, ' ') + "[[1,{\"a\":[]}]]";
  for (int depth = 31; depth >= 0; --depth) expected += "\n" + std::string(2 * depth, ' ') + "]";
  EXPECT_EQ(indentedJSON(std::string(34, '[') + "1, {\"a\" : [ ]}" + std::string(34, ']')), expected);
}

// Indenting adds at most seven times the text's size and 4 KiB, whatever its shape: a text that
// would grow more is indented to fewer levels. The worst shapes are deep ones and long lists of
// one-digit numbers, where every two bytes become a line.
TEST(indentedJSON, growsByABoundedFactor) {
  std::string deepMeta = R"({"data":{"items":[1,2]},"meta":)";
  for (int i = 0; i < 998; ++i) deepMeta += R"({"a":)";
  deepMeta += "[]" + std::string(998, '}') + "}";
  std::string deepAndWide = std::string(999, '[');
  for (int i = 0; i < 5000; ++i) deepAndWide += "[0,0],";
  deepAndWide += "0" + std::string(999, ']');
  const auto digits = [](int depth) {
    std::string text = std::string(static_cast<std::size_t>(depth), '[') + "0";
    for (int i = 0; i < 5000; ++i) text += ",0";
    return text + std::string(static_cast<std::size_t>(depth), ']');
  };
  struct Case {
    std::string name, text;
    std::size_t blanks;  // the most in front of a line
  };
  const Case cases[] = {
      {"deep meta", deepMeta, 64},        {"deep and wide", deepAndWide, 64}, {"digits 32 deep", digits(32), 62},
      {"digits 10 deep", digits(10), 18}, {"digits 3 deep", digits(3), 6},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> indented = indentedJSON(c.text);
    ASSERT_TRUE(indented.has_value()) << c.name;
    EXPECT_LE(indented->size(), 8 * c.text.size() + 4096) << c.name;
    std::size_t most = 0;
    for (std::size_t start = 0; start < indented->size();) {
      const std::size_t end = std::min(indented->find('\n', start), indented->size());
      most = std::max(most, std::min(indented->find_first_not_of(' ', start), end) - start);
      start = end + 1;
    }
    EXPECT_EQ(most, c.blanks) << c.name;
  }
}

TEST(forTerminal, indentsOnlyAWholeJsonLine) {
  EXPECT_EQ(forTerminal("{\"a\":1}\n"), "{\n  \"a\": 1\n}\n");
  for (std::string text : {"{\"a\":1}", "{\"a\":1\n", "0.9.1\n", "[1]\n[2]\n", ""}) {
    EXPECT_EQ(forTerminal(text), text) << text;
  }
}

// What reaches a terminal holds no byte it would take for a command: in JSON strings and names,
// DEL, a C1 control and a byte from 0x80 to 0x9F outside UTF-8 are shown as escapes; any other
// text shows each line as a line of standard error does.
TEST(forTerminal, showsControlsFromOutsideAsEscapes) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"{\"a\":\"x\x9b\xc2\x9b\x7f\",\"b\x9b\":\"\xe2\x80\x94\\u001b\"}\n",
       "{\n  \"a\": \"x\\x9b\\u009b\\x7f\",\n  \"b\\x9b\": \"\xe2\x80\x94\\u001b\"\n}\n"},
      {"plain \x1b[2J\ttab\r\nnext \x9b\xc2\x85\n", "plain \\x1b[2J\\x09tab\\x0d\nnext \\x9b\\u0085\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(forTerminal(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace ulvano::json
