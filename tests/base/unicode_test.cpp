// Trimming by the one list of white space: whole characters only, at either end.
#include "ulvano/base/text/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace ulvano::text {
namespace {

TEST(trimSpace, takesWholeWhiteSpaceCharactersFromBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xE3\x80\x80 \xC2\xA0x\xE2\x80\x83y\xE1\x9A\x80\t\xC2\x85", "x\xE2\x80\x83y"},
      {"\xE2\x80\xA8\xE2\x80\xA9", ""},
      // A cut-off space, or the tail bytes of one, is no space.
      {"x\xE3\x80", "x\xE3\x80"},
      {"\x80\x80x\xA0", "\x80\x80x\xA0"},
      // U+2080 and U+00A1 share bytes with spaces but are none.
      {"\xE2\x82\x80x\xC2\xA1", "\xE2\x82\x80x\xC2\xA1"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trimSpace(text), trimmed) << "[" << text << "]";
}

}  // namespace
}  // namespace ulvano::text
