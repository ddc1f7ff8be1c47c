// The writers of standard output: trimmed bodies and compact, ordered, HTML-safe JSON.
#include "ulvano/base/text/output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace ulvano::text {
namespace {

TEST(writeBody, trimsAnyWhiteSpaceAndEndsTheLine) {
  struct Case {
    std::string body;
    std::string written;
  };
  const Case cases[] = {
      {"", "\n"},
      {" \t\r\n\v\f", "\n"},
      {"  {\"a\": 1}\n\n", "{\"a\": 1}\n"},
      {"\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8\xE2\x80\xA9\xC2\x85\xE2\x80\x8A\xE1\x9A\x80", "x y\n"},
      {"\xE2\x80\xAF\xE2\x81\x9Fx", "x\n"},
      // Not white space: a zero-width space, and stray bytes of broken UTF-8.
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B\n"},
      {"\x85x\xA0", "\x85x\xA0\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    writeBody(out, c.body);
    EXPECT_EQ(out.str(), c.written) << "body [" << c.body << "]";
  }
}

TEST(writeJSON, writesCompactOrderedAndEscaped) {
  jsonObject envelope;
  envelope["preview"] = {std::string("p")};
  envelope["meta"] = {nullptr};
  envelope["bytes"] = {std::int64_t{70000}};
  std::ostringstream out;
  writeJSON(out, {envelope});
  EXPECT_EQ(out.str(), "{\"bytes\":70000,\"meta\":null,\"preview\":\"p\"}\n");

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

TEST(writeJSON, compactsRawValues) {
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

TEST(writeJSON, aValueItCannotWriteWritesNothing) {
  std::ostringstream out;
  EXPECT_THROW(writeJSON(out, {jsonObject{{"page", {rawJSON{"{\"a\":\"open"}}}}}), std::runtime_error);
  EXPECT_THROW(writeJSON(out, {rawJSON{"\"ends in an escape\\"}}), std::runtime_error);
  EXPECT_EQ(out.str(), "");
}

TEST(checkWritten, namesTheFailureOfTheOutput) {
  std::ofstream full("/dev/full");
  ASSERT_TRUE(full.is_open());
  try {
    writeBody(full, std::string(1 << 16, 'x'));
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "write standard output: no space left on device");
  }

  std::ostream broken(nullptr);
  EXPECT_THROW(writeJSON(broken, {nullptr}), std::runtime_error);
}

}  // namespace
}  // namespace ulvano::text
