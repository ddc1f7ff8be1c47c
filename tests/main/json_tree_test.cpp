// The reader of small catalog answers: what it decodes, and what it refuses rather than guess.
#include "ulvano/main/json_tree.h"

#include <gtest/gtest.h>

namespace ulvano::cli {
namespace {

TEST(readJSONTree, decodesWhatCompletionReads) {
  const client::jsonValue v = readJSONTree(
      R"( {"name":"caf\u00e9 \ud83d\ude00 \"q\"","n":-12,"big":123456789012345678901,"ok":true,"none":null,)"
      R"("list":[1,{"a":"b"}],"name":"the later one wins"} )");
  EXPECT_EQ(*textOf(memberOf(v, "name")), "the later one wins");
  EXPECT_EQ(std::get<std::int64_t>(memberOf(v, "n")->v), -12);
  EXPECT_EQ(std::get<client::rawJSON>(memberOf(v, "big")->v).text, "123456789012345678901");
  EXPECT_TRUE(std::get<bool>(memberOf(v, "ok")->v));
  EXPECT_EQ(textOf(memberOf(v, "none")), nullptr);
  EXPECT_EQ(memberOf(v, "missing"), nullptr);
  const auto& list = std::get<client::jsonArray>(memberOf(v, "list")->v);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(*textOf(memberOf(list[1], "a")), "b");
  EXPECT_EQ(memberOf(list[0], "a"), nullptr);
  EXPECT_EQ(*textOf(memberOf(readJSONTree(R"({"s":"caf\u00e9 \ud83d\ude00 \"q\" \\"})"), "s")),
            "caf\xc3\xa9 \xf0\x9f\x98\x80 \"q\" \\");
}

TEST(readJSONTree, refusesWhatIsNotOneValue) {
  const std::string refused[] = {
      "", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "01", "1.", "-", "tru", "nul",
      "\"abc", "\"a\\\"", "\"a\\x\"", "\"tab\there\"", "{} {}", "[1] x",
      std::string(65, '[') + std::string(65, ']'),
  };
  for (const auto& text : refused) EXPECT_THROW(readJSONTree(text), std::runtime_error) << text;
  EXPECT_NO_THROW(readJSONTree(std::string(64, '[') + std::string(64, ']')));
}

}  // namespace
}  // namespace ulvano::cli
