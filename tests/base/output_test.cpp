// The writers of standard output: trimmed bodies, JSON values each on a line, and the check of a write.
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
  json::jsonObject envelope;
  envelope["preview"] = {std::string("p")};
  envelope["meta"] = {nullptr};
  envelope["bytes"] = {std::int64_t{70000}};
  std::ostringstream out;
  writeJSON(out, {envelope});
  EXPECT_EQ(out.str(), "{\"bytes\":70000,\"meta\":null,\"preview\":\"p\"}\n");
}

TEST(writeJSON, aValueItCannotWriteWritesNothing) {
  std::ostringstream out;
  EXPECT_THROW(writeJSON(out, {json::jsonObject{{"page", {json::rawJSON{"{\"a\":\"open"}}}}}), std::runtime_error);
  EXPECT_THROW(writeJSON(out, {json::rawJSON{"\"ends in an escape\\"}}), std::runtime_error);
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
