#include "ulvano/base/text/line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(oneLine, escapesControlCharactersOnly) {
  struct Case {
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"payment_required: not enough Credits", "payment_required: not enough Credits"},
      {"two\nlines\r\n", "two\\x0alines\\x0d\\x0a"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("cut\0short", 9), "cut\\x00short"},
      {"tab\tand del\x7f", "tab\\x09and del\\x7f"},
      {"csi \xC2\x9B"
       "2J",
       "csi \\u009b2J"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xC2\xA0 back\\slash", "caf\xC3\xA9 \xE2\x80\x94 \xC2\xA0 back\\slash"},
      {"stray \xC2", "stray \xC2"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ulvano::text::oneLine(c.text), c.line) << c.text;
    std::ostringstream written;
    ulvano::text::writeOneLine(written, c.text);
    EXPECT_EQ(written.str(), c.line) << c.text;
  }
}

TEST(writeOneLine, aLongTextIsWrittenWholeAcrossItsWrites) {
  // Escapes and runs longer than one write, so the text crosses the writer's bounds both ways.
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "ab\x01\xC2\x85";
  text += std::string(200000, 'c') + "\n";
  std::ostringstream written;
  ulvano::text::writeOneLine(written, text);
  EXPECT_EQ(written.str(), ulvano::text::oneLine(text));
}

}  // namespace
