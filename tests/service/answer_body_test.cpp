// The reading of a finished answer: what counts as JSON, and the parts kept as raw text.
#include "ulvano/service/answer_body.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ulvano::service {
namespace {

answerBody readTemporary(const std::string& body) { return readAnswerBody(body); }

// The body read as it arrives over a network, one byte at a time, so that every token is cut.
answerBody readInPieces(const std::string& body) {
  answerReader reader;
  for (char c : body) reader.feed(std::string_view(&c, 1));
  return partsOf(reader.finish(), [&](bodySpan s) { return body.substr(s.begin, s.end - s.begin); });
}

// The body in two pieces cut at `at`: what a token begins in the first piece is read on in the second.
answerBody readInTwo(const std::string& body, std::size_t at) {
  answerReader reader;
  reader.feed(std::string_view(body).substr(0, at));
  reader.feed(std::string_view(body).substr(at));
  return partsOf(reader.finish(), [&](bodySpan s) { return body.substr(s.begin, s.end - s.begin); });
}

// The body with a member whose name is not UTF-8 put first, which the reading must let through;
// or, without an object to put it in, the byte after the body.
std::string withStrayByte(const std::string& body) {
  const std::size_t open = body.find('{');
  if (open == std::string::npos) return body + "\xFF";
  const std::size_t next = body.find_first_not_of(" \t\n\r", open + 1);
  const bool empty = next != std::string::npos && body[next] == '}';
  return body.substr(0, open + 1) + (empty ? "\"\xFF\":0" : "\"\xFF\":0,") + body.substr(open + 1);
}

// The ways a body reaches the reading: as it is, and with bytes that are not UTF-8.
std::vector<std::string> variants(const std::string& body) {
  std::vector<std::string> all = {body};
  if (body.find('{') != std::string::npos) all.push_back(withStrayByte(body));
  return all;
}

TEST(readAnswerBody, keepsTheRawParts) {
  struct Case {
    std::string body;
    std::optional<std::size_t> items;
    std::vector<std::string> preview;
    std::optional<std::string> meta;
    std::optional<std::string> page;
  };
  const Case cases[] = {
      {R"({"data":{"items":[1,{"a" : [2]},"x",4,5]},"meta":{"k":1},"page":{"next":"c"}})",
       5,
       {"1", R"({"a" : [2]})", R"("x")"},
       R"({"k":1})",
       R"({"next":"c"})"},
      {R"({"data":{"items":[]}})", 0, {}, std::nullopt, std::nullopt},
      {R"({"data":{"items":[ true , null ]}})", 2, {"true", "null"}, std::nullopt, std::nullopt},
      {R"({"data":{"other":[1]}})", std::nullopt, {}, std::nullopt, std::nullopt},
      {R"({"data":{"items":null}})", std::nullopt, {}, std::nullopt, std::nullopt},
      {R"({"data":{"items":{"0":1}}})", std::nullopt, {}, std::nullopt, std::nullopt},
      {R"({"data":[1,2]})", std::nullopt, {}, std::nullopt, std::nullopt},
      {R"({"data":null,"meta":null,"page":7})", std::nullopt, {}, "null", "7"},
      {"null", std::nullopt, {}, std::nullopt, std::nullopt},
      {R"({"task":{"id":"t-1"},"meta":{}})", std::nullopt, {}, "{}", std::nullopt},
      {" \n{ \"meta\" :\t{ \"a\" : [ 1 , 2 ] } \n} \n", std::nullopt, {}, "{ \"a\" : [ 1 , 2 ] }", std::nullopt},
      // Number literals stay as written, beyond 64 bits and beyond double range too.
      {R"({"data":{"items":[12345678901234567890123,1e400,-0.5E-3]}})",
       3,
       {"12345678901234567890123", "1e400", "-0.5E-3"},
       std::nullopt,
       std::nullopt},
      // Escaped member names are the same members.
      {R"({"d\u0061ta":{"item\u0073":[1]},"met\u0061":{}})", 1, {"1"}, "{}", std::nullopt},
      // A lone surrogate escape is still JSON, in a name as in a value.
      {R"({"\ud800":"\udc00","data":{"items":[1]},"met\u0061\ud800":1})", 1, {"1"}, std::nullopt, std::nullopt},
      // The last of a repeated member counts.
      {R"({"data":{"items":[1]},"data":{"items":[1,2]},"meta":1,"meta":2})", 2, {"1", "2"}, "2", std::nullopt},
  };
  for (const auto& c : cases) {
    for (const std::string& body : variants(c.body)) {
      std::vector<answerBody> reads = {readAnswerBody(body), readInPieces(body)};
      for (std::size_t at = 1; at < body.size(); ++at) reads.push_back(readInTwo(body, at));
      for (const answerBody& read : reads) {
        SCOPED_TRACE(body);
        EXPECT_EQ(read.items, c.items);
        EXPECT_EQ(read.preview, c.preview);
        EXPECT_EQ(read.meta, c.meta);
        EXPECT_EQ(read.page, c.page);
      }
    }
  }
}

TEST(readAnswerBody, refusesWhatIsNotOneObject) {
  // clang-format off
  const std::string cases[] = {
      "", "  ", "[1,2]", R"("text")", "42", "true", "nul", "null null", "{} {}", "{}}", R"({"a":1} x)",
      R"({"a":1,})", R"({"a" 1})", R"({1:2})", R"({"a":[1,2})", R"({"a":01})", R"({"a":1.})", R"({"a":-})",
      R"({"a":1e})", R"({"a":+1})", R"({"a":NaN})", R"({"a":truex})", R"({"a":tru})", R"({"a":"\x"})",
      R"({"a":"\u12G4"})", R"({"b\q":1})", R"({"a":"ends with \u12"})", "{\"a\":\"tab\there\"}",
      "{\"a\":\"line\nbreak\"}", "\xEF\xBB\xBF{}", R"({"data":{"items":[1,]}})", R"({"data":{"items":[1,-]}})", R"({"data":{"items":[1,-,2]}})",
      R"({"data":{"items":[1,01]}})", R"({"data":{"items":[1,2.]}})", R"({"data":{"items":[0,1e]}})",
      R"({"data":{"items":[{"a":"\z"}]}})", R"({"a":[}])", R"({"a":{]})", R"({"a":"open)", R"({"a")", "{",
      "{\"a\":\"\xFF\"", "{\"a\":\xFF}", "{\"a\":\"ok\"}\xFF",
  };
  // clang-format on
  for (const std::string& body : cases) {
    for (const std::string& variant : variants(body)) {
      EXPECT_THROW(readAnswerBody(variant), std::runtime_error) << variant;
      EXPECT_THROW(readInPieces(variant), std::runtime_error) << variant;
      for (std::size_t at = 1; at < variant.size(); ++at)
        EXPECT_THROW(readInTwo(variant, at), std::runtime_error) << variant << " cut at " << at;
    }
  }
}

TEST(readAnswerBody, refusesNestingTooDeepToWalk) {
  auto nested = [](int levels) {
    return R"({"data":{"items":[)" + std::string(levels - 3, '[') + std::string(levels - 3, ']') + "]}}";
  };
  EXPECT_EQ(readTemporary(nested(1000)).items, 1u);
  EXPECT_EQ(readTemporary(withStrayByte(nested(1000))).items, 1u);
  EXPECT_THROW(readTemporary(nested(1001)), std::runtime_error);
  EXPECT_THROW(readTemporary(withStrayByte(nested(1001))), std::runtime_error);
  EXPECT_THROW(readTemporary(R"({"a":)" + std::string(5000000, '[') + std::string(5000000, ']') + "}"),
               std::runtime_error);
}

// Strings are searched several bytes at a time: every byte that matters must be found wherever
// it falls in a block, bytes from 0x80 up must never pass for control characters, and the last
// bytes of the text must be searched too.
TEST(readAnswerBody, findsWhatMattersAnywhereInALongString) {
  for (std::size_t at = 0; at < 40; ++at) {
    SCOPED_TRACE(at);
    auto body = [&](std::string_view inside) {
      std::string text(40, 'a');
      text.replace(at, 1, inside);
      return "{\"data\":{\"items\":[\"" + text + "\"]}}";
    };
    for (const char* bad : {"\x01", "\x1F", "\n", "\"", "\\q"})
      EXPECT_THROW(readTemporary(body(bad)), std::runtime_error);
    for (const char* good : {"\x80", "\xFF", "\x7F", " ", "\\\"", "\\u00e9", "\xE2\x80\x94"}) {
      const std::string text = body(good);
      const answerBody read = readAnswerBody(text);
      ASSERT_EQ(read.preview.size(), 1u);
      EXPECT_EQ(read.preview[0], "\"" + text.substr(19, 40 + std::strlen(good) - 1) + "\"");
    }
    // A string cut short at the end of the text, whatever is left of it.
    EXPECT_THROW(readTemporary(body("a").substr(0, 19 + at)), std::runtime_error);
  }
}

TEST(readAnswerBody, passesBytesThatAreNotUTF8) {
  const std::string body =
      "{\"data\":{\"items\":[\"caf\xE9\",{\"n\xFF\":\"\xC0\x80\"},3,4]},"
      "\"meta\":{\"provider\":\"p\xFE\",\"capability\":\"x/search\",\"credits\":2}}";
  const answerBody read = readAnswerBody(body);
  EXPECT_EQ(read.items, 4u);
  ASSERT_EQ(read.preview.size(), 3u);
  EXPECT_EQ(read.preview[0], "\"caf\xE9\"");
  EXPECT_EQ(read.preview[1], "{\"n\xFF\":\"\xC0\x80\"}");
  EXPECT_EQ(read.meta, "{\"provider\":\"p\xFE\",\"capability\":\"x/search\",\"credits\":2}");
  EXPECT_EQ(read.call.Capability, "x/search");
  EXPECT_EQ(read.call.Provider, "p?");
  EXPECT_EQ(read.call.Credits, 2);
}

TEST(readAnswerBody, readsTheCallMeta) {
  struct Case {
    std::string meta;
    callMeta want;
  };
  const Case cases[] = {
      {R"({"capability":"x/search","provider":"p1","requestId":"r-1","estimatedCredits":40,"credits":-3})",
       {"x/search", "p1", "r-1", 40, -3}},
      {R"({"capability":"a\/b\u00e9","unknown":{"x":[1]}})", {"a/b\xC3\xA9", "", "", std::nullopt, std::nullopt}},
      {R"({"capability":null,"provider":7,"estimatedCredits":"40","credits":1.5})", {}},
      {R"({"provider":"p\udc00"})", {"", "p\xEF\xBF\xBD", "", std::nullopt, std::nullopt}},
      {R"({"estimatedCredits":99999999999999999999,"credits":9223372036854775807})",
       {"", "", "", std::nullopt, INT64_MAX}},
      {R"(["x/search"])", {}},
      // An escaped name whose value holds escaped names of its own: the name is compared after
      // the value was walked (a sanitizer build stops here if it was kept in the walk's buffer).
      {R"({"\u0065stimatedCredits":{"\u0078xxxxxxxxxxxxxxxxx":1},"\u0063redits":{"\u0078":[{"\u0079":2}]},"credits":5})",
       {"", "", "", std::nullopt, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meta);
    const callMeta got = readTemporary(R"({"meta":)" + c.meta + "}").call;
    EXPECT_EQ(got.Capability, c.want.Capability);
    EXPECT_EQ(got.Provider, c.want.Provider);
    EXPECT_EQ(got.RequestID, c.want.RequestID);
    EXPECT_EQ(got.EstimatedCredits, c.want.EstimatedCredits);
    EXPECT_EQ(got.Credits, c.want.Credits);
  }
}

// An escaped name is decoded while the value after it is read; a value holding another escaped
// name must not pull the first one from under the reading.
TEST(readAnswerBody, escapedNamesInsideTheValueOfAnEscapedName) {
  const answerBody meta =
      readAnswerBody(R"({"meta":{"\u0065stimatedCredits":{"\u0078xxxxxxxxxxxxxxxx":1}},"data":{"items":[1]}})");
  EXPECT_EQ(meta.call.EstimatedCredits, std::nullopt);
  EXPECT_EQ(meta.items, 1u);
  const answerBody task = readAnswerBody(R"({"task":{"\u0069d":{"\u0078xxxxxxxxxxxxxxxx":1},"st\u0061te":"x"}})");
  EXPECT_EQ(task.taskID, "");
  EXPECT_EQ(readAnswerBody(R"({"task":{"\u0069d":"t-\u0031","\u0078xxxxxxxxxxxxxxxx":{"\u0069d":2}}})").taskID, "t-1");
}

}  // namespace
}  // namespace ulvano::service

namespace ulvano::service {
namespace {

TEST(readAnswerBody, readsTheTaskID) {
  struct Case {
    std::string body;
    std::string id;
  };
  const Case cases[] = {
      {R"({"task":{"id":"t-7","status":"running"}})", "t-7"},
      {R"({"task":{"\u0069d":"t\u0000-secret"}})", std::string("t\0-secret", 9)},
      {R"({"task":{"id":7}})", ""},
      {R"({"task":["t-7"]})", ""},
      {R"({"task":{"\u0069d":{"\u0078xxxxxxxxxxxxxxxxx":1},"i\u0064":"t-8"}})", "t-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(readTemporary(c.body).taskID, c.id) << c.body;
}

}  // namespace
}  // namespace ulvano::service
