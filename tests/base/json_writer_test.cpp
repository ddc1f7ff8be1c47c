// Writing JSON: compact, ordered and HTML-safe, for our own values and for texts held as received.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "ulvano/base/json/write/writer.h"

namespace ulvano::json {
namespace {

TEST(toJSON, writesCompactOrderedAndEscaped) {
  struct Case {
    jsonValue value;
    std::string json;
  };
  const Case cases[] = {
      {{true}, "true"},
      {{std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {{jsonArray{}}, "[]"},
      {{jsonObject{}}, "{}"},
      {{jsonArray{{false}, {nullptr}, {std::string("")}}}, "[false,null,\"\"]"},
      {{std::string("<a href=\"x\">&</a>")}, R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {{std::string("\xE2\x80\xA8 \xE2\x80\xA9 \xE2\x80\xAA")}, "\"\\u2028 \\u2029 \xE2\x80\xAA\""},
      {{std::string("\\\n\r\t\b\f\x01\x1f\x7f")},
       R"("\\\n\r\t\b\f\u0001\u001f)"
       "\x7f\""},
      {{std::string("caf\xC3\xA9 \xFF")}, "\"caf\xC3\xA9 \xFF\""},
      {{jsonObject{{"b", {std::int64_t{1}}}, {"B", {std::int64_t{2}}}, {"<", {nullptr}}}},
       R"({"\u003c":null,"B":2,"b":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(toJSON(c.value), c.json);
}

TEST(toJSON, compactsRawValues) {
  struct Case {
    std::string raw;
    std::string json;
  };
  const Case cases[] = {
      {"{ \"a\" : [ 1, 2.5e3 ],\n\t\"b\" : \"x  y\" }\r\n", R"({"a":[1,2.5e3],"b":"x  y"})"},
      {R"(["<&>", "\u003c\"\\", "a\\", " "])", R"(["\u003c\u0026\u003e","\u003c\"\\","a\\"," "])"},
      {"\"\xE2\x80\xA8\xE2\x80\xA9\xFF\"", R"("\u2028\u2029)"
                                           "\xFF\""},
      {"", "null"},
      {"  \n", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toJSON({rawJSON{c.raw}}), c.json) << "raw [" << c.raw << "]";
    // Fed one byte at a time, as a value read back from a file in pieces, every escape and
    // separator is cut somewhere: the text must come out the same.
    std::string pieces;
    rawCompactor compact(pieces);
    for (char byte : c.raw) compact.feed(std::string_view(&byte, 1));
    compact.finish();
    EXPECT_EQ(pieces, c.json) << "raw [" << c.raw << "] in pieces";
  }

  const std::string held = " {\"k\": \"v\"} ";
  EXPECT_EQ(toJSON({jsonObject{{"meta", {rawJSON{held}}}}}), R"({"meta":{"k":"v"}})");
}

// A string may end in any bytes the reader lets through: a byte that begins a line separator is
// only held back while what follows it may still complete one. Each text is fed in every way it
// can be cut into pieces.
TEST(rawCompactor, acceptsAnyBytesInStringsCutAnywhere) {
  struct Case {
    std::string raw;
    std::string json;
  };
  const Case cases[] = {
      {"\"ab\xE2\"", "\"ab\xE2\""},
      {"\"\xE2\x80\"", "\"\xE2\x80\""},
      {"[\"\xE2\",\"\xE2\x80\"]", "[\"\xE2\",\"\xE2\x80\"]"},
      {"{\"\xE2\": \"\xE2\xE2\x80\xA8\xE2\"}", "{\"\xE2\":\"\xE2\\u2028\xE2\"}"},
      {"\"\xE2\x80\xA9\xE2\x80\xAA\xE2\x80\\\"\"", "\"\\u2029\xE2\x80\xAA\xE2\x80\\\"\""},
      {"\"\xE2<\xE2\\n\xE2\x80&\"", "\"\xE2\\u003c\xE2\\n\xE2\x80\\u0026\""},
  };
  for (const auto& c : cases) {
    // Each of the n - 1 places between bytes is a cut or not.
    const std::size_t places = c.raw.size() - 1;
    for (std::uint32_t cuts = 0; cuts < (1u << places); ++cuts) {
      std::string written;
      rawCompactor compact(written);
      std::size_t from = 0;
      for (std::size_t at = 1; at <= c.raw.size(); ++at) {
        if (at == c.raw.size() || (cuts >> (at - 1) & 1u) != 0) {
          compact.feed(std::string_view(c.raw).substr(from, at - from));
          from = at;
        }
      }
      ASSERT_NO_THROW(compact.finish()) << "raw [" << c.raw << "] cuts " << cuts;
      ASSERT_EQ(written, c.json) << "raw [" << c.raw << "] cuts " << cuts;
    }
  }
}

}  // namespace
}  // namespace ulvano::json
