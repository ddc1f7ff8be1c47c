// The items of kept answers, streamed: every element of data.items a line, compact, in order,
// whatever the answer holds besides and wherever the reading pieces fall.
#include "ulvano/commands/batch/records/items.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "support/process.h"
#include "ulvano/service/answer_body.h"

namespace ulvano::batch {
namespace {

std::string contentsOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(writeItems, everyItemOfEveryAnswerInOrderWhateverThePieces) {
  test::tempDir dir;
  const std::vector<std::string> answers = {
      // Items of every kind, white space between them, brackets and quotes inside strings.
      R"({"meta":{"items":["not these"]},"data":{"next":[9],"items":[ 1 , "a]\",[b" ,{"k": [1, {"x":null}]},)"
      R"( [ ] , true, -2.5e3 ,"\u00e9<&>"],"more":{"items":[8]}},"page":null})",
      R"({"data":{"items":[]}})",
      R"({"data":[{"items":[7]}],"items":[7]})",  // data that is no object, items beside it: none
      R"({"data":{"items":{"a":1}}})",            // items that are no list: none
      R"({"data":{"count":2,"items":[12345678901234567890]}})",
  };
  std::vector<std::string> files;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    files.push_back(dir.path() + "/a" + std::to_string(i) + ".json");
    std::ofstream(files.back()) << answers[i];
  }
  const std::string expected =
      "1\n\"a]\\\",[b\"\n{\"k\":[1,{\"x\":null}]}\n[]\ntrue\n-2.5e3\n\"\\u00e9\\u003c\\u0026\\u003e\"\n"
      "12345678901234567890\n";
  const std::string out = dir.path() + "/items.jsonl";
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{1} << 20}) {
    std::size_t next = 0;
    const std::int64_t n = itemsFile(out, -1, "")
                               .write(
                                   [&](std::string& file) {
                                     if (next == files.size()) return false;
                                     file = files[next++];
                                     return true;
                                   },
                                   piece);
    EXPECT_EQ(n, 8) << piece;
    EXPECT_EQ(contentsOf(out), expected) << piece;
  }
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(writeItems, checkedBeforeAnythingIsPaidFor) {
  test::tempDir dir;
  EXPECT_NO_THROW(itemsFile(dir.path() + "/items.jsonl", -1, ""));
  EXPECT_THROW(itemsFile(dir.path(), -1, ""), std::runtime_error);
  EXPECT_THROW(itemsFile(dir.path() + "/missing/items.jsonl", -1, ""), std::runtime_error);
}

// The items are those the answer's reading counts: of a name given twice, the later.
TEST(writeItems, theItemsTheAnswerIsCountedBy) {
  test::tempDir dir;
  const std::string answer = dir.path() + "/a.json";
  const std::string out = dir.path() + "/items.jsonl";
  const std::string bodies[] = {
      R"({"data":{"items":[1]},"data":{"items":[2,3]}})",
      R"({"data":{"items":[1],"items":[2,3]}})",
      R"({"data":{"items":[0,0,0]},"data":{"items":[2,3],"count":9},"meta":{}})",
  };
  for (const std::string& body : bodies) {
    std::ofstream(answer) << body;
    const auto counted = service::readAnswerBody(body).items;
    ASSERT_EQ(counted, 2u) << body;
    bool given = false;
    const std::int64_t n = itemsFile(out, -1, "").write([&](std::string& file) {
      file = answer;
      return !std::exchange(given, true);
    });
    EXPECT_EQ(n, 2) << body;
    EXPECT_EQ(contentsOf(out), "2\n3\n") << body;
  }
}

}  // namespace
}  // namespace ulvano::batch
