// Endpoint parameters: the --json object.
#include "ulvano/commands/data/parameters.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "support/process.h"
#include "ulvano/base/failures.h"

namespace ulvano::data {
namespace {

std::string writeFile(const test::tempDir& dir, const std::string& name, const std::string& content) {
  std::string path = dir.path() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The message readObject refuses with, or nothing when it accepts.
std::optional<std::string> refusal(const std::string& value) {
  try {
    readObject(value);
    return std::nullopt;
  } catch (const usageError& e) {
    return std::string(e.what());
  }
}

TEST(readObject, keepsLiteralsAndTheBodyAsWritten) {
  using k = jsonMember::kind;
  struct Case {
    std::string value;
    std::string body;
    std::map<std::string, std::pair<k, std::string>> members;
  };
  const Case cases[] = {
      {"{}", "{}", {}},
      {" \t\n{ }\r\n", "{ }", {}},
      {"\u00a0\u3000{\"a\":1}\u2028\u0085", "{\"a\":1}", {{"a", {k::number, "1"}}}},
      {R"({"a": 1.50, "b": 1e3, "c": 12345678901234567890, "d": -0.5E+2, "e": 1e400})",
       R"({"a": 1.50, "b": 1e3, "c": 12345678901234567890, "d": -0.5E+2, "e": 1e400})",
       {{"a", {k::number, "1.50"}},
        {"b", {k::number, "1e3"}},
        {"c", {k::number, "12345678901234567890"}},
        {"d", {k::number, "-0.5E+2"}},
        {"e", {k::number, "1e400"}}}},
      {R"({"a":1,"a":"two"})", R"({"a":1,"a":"two"})", {{"a", {k::string, "two"}}}},
      {R"({"q":"caf\u00e9 \"x\"\\","caf\u00e9":true,"off":false,"n":null})",
       R"({"q":"caf\u00e9 \"x\"\\","caf\u00e9":true,"off":false,"n":null})",
       {{"q", {k::string, "caf\xc3\xa9 \"x\"\\"}},
        {"caf\xc3\xa9", {k::boolean, "true"}},
        {"off", {k::boolean, "false"}},
        {"n", {k::null, "null"}}}},
      // An escaped surrogate without its pair is JSON too, and reads as U+FFFD.
      {R"({"a":"\ud800x","\udc00":"\ud83d\ude00","o":{"\ud800":"\udfff"}})",
       R"({"a":"\ud800x","\udc00":"\ud83d\ude00","o":{"\ud800":"\udfff"}})",
       {{"a", {k::string, "\xef\xbf\xbdx"}},
        {"\xef\xbf\xbd", {k::string, "\xf0\x9f\x98\x80"}},
        {"o", {k::object, R"({"\ud800":"\udfff"})"}}}},
      {"{\"tags\": [1, {\"x\": []} ] , \"o\" : {\"k\": \"v\"}\n}",
       "{\"tags\": [1, {\"x\": []} ] , \"o\" : {\"k\": \"v\"}\n}",
       {{"tags", {k::array, "[1, {\"x\": []} ]"}}, {"o", {k::object, "{\"k\": \"v\"}"}}}},
  };
  for (const auto& c : cases) {
    parameterObject object;
    try {
      object = readObject(c.value);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.value << ": " << e.what();
      continue;
    }
    EXPECT_EQ(object.body, c.body) << c.value;
    std::map<std::string, std::pair<k, std::string>> got;
    for (const auto& [name, member] : object.members) got[name] = {member.type, member.text};
    EXPECT_EQ(got, c.members) << c.value;
  }
}

TEST(readObject, refusesAllButOneObject) {
  const std::string cases[] = {
      "",
      "   ",
      "\xef\xbb\xbf{}",
      "[]",
      "\"s\"",
      "5",
      "true",
      "null",
      "{} {}",
      "{}5",
      "{} x",
      "{}}",
      "{}]",
      "{},",
      "{",
      "{\"a\":1",
      "{\"a\":1,}",
      "{,}",
      "{\"a\" 1}",
      "{a:1}",
      "{\"a\":01}",
      "{\"a\":1.}",
      "{\"a\":.5}",
      "{\"a\":-}",
      "{\"a\":+1}",
      "{\"a\":1e}",
      "{\"a\":0x10}",
      "{\"a\":NaN}",
      "{\"a\":Infinity}",
      "{\"a\":12abc}",
      "{\"a\":tru}",
      "{\"a\":nul}",
      "{\"a\":falsey}",
      "{\"a\":[1,]}",
      "{\"a\":[1 2]}",
      "{\"a\":{\"b\":[1,2,x]}}",
      "{\"a\":[[[{\"b\":tru}]]]}",
      "{\"a\":\"\\q\"}",
      "{\"\\q\":1}",
      "{\"a\":\"\\u12\"}",
      "{\"a\":\"x\ny\"}",
      "{\"a\":\"\xff\"}",
      " @x",
  };
  for (const auto& value : cases) EXPECT_EQ(refusal(value), "--json must be one JSON object of parameters") << value;
}

TEST(readObject, refusesNestingTooDeepToWalkSafely) {
  auto nested = [](int levels) { return "{\"a\":" + std::string(levels, '[') + std::string(levels, ']') + "}"; };
  EXPECT_EQ(refusal(nested(200)), std::nullopt);
  EXPECT_EQ(refusal(nested(100000)), "--json must be one JSON object of parameters");
}

TEST(readObject, readsTheWholeParameterFile) {
  test::tempDir dir;
  std::string big(200000, ' ');
  auto file = writeFile(dir, "params.json", "{\"limit\": 10,\n \"q\": \"cats\"" + big + "}\n");
  auto object = readObject("@" + file);
  EXPECT_EQ(object.body, "{\"limit\": 10,\n \"q\": \"cats\"" + big + "}");
  EXPECT_EQ(object.members.at("q").text, "cats");

  EXPECT_EQ(refusal("@" + writeFile(dir, "blank.json", " \n\t\n")), "--json must be one JSON object of parameters");
  // A path is taken as written: a blank after the @ is part of it.
  EXPECT_EQ(refusal("@ " + file), "--json: open  " + file + ": no such file or directory");
}

TEST(readObject, namesTheOperationAndPathOfAnUnreadableFile) {
  test::tempDir dir;
  EXPECT_EQ(refusal("@"), "--json: open : no such file or directory");
  EXPECT_EQ(refusal("@" + dir.path() + "/missing.json"),
            "--json: open " + dir.path() + "/missing.json: no such file or directory");
  EXPECT_EQ(refusal("@" + dir.path()), "--json: read " + dir.path() + ": is a directory");
  auto file = writeFile(dir, "f", "{}");
  EXPECT_EQ(refusal("@" + file + "/x"), "--json: open " + file + "/x: not a directory");
}

}  // namespace
}  // namespace ulvano::data
