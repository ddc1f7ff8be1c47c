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
      // A byte from 0x80 to 0x9F outside a well-formed UTF-8 sequence is a C1 control to a
      // terminal that reads bytes: 0x9B alone begins a control sequence there.
      {"csi \x9b"
       "2J \x85 \x80\x9f",
       "csi \\x9b2J \\x85 \\x80\\x9f"},
      {"\xE2\x80\x94 \xF0\x9F\x98\x80 \xED\x9F\xBF \xF4\x8F\xBF\xBF",
       "\xE2\x80\x94 \xF0\x9F\x98\x80 \xED\x9F\xBF \xF4\x8F\xBF\xBF"},
      {"cut \xE2\x80", "cut \xE2\\x80"},
      {"\xE0\x9B\x80 \xC0\x9B \xED\xA0\x80 \xF4\x90\x80\x80 \xF8\x88\x80\x80\x80",
       "\xE0\\x9b\\x80 \xC0\\x9b \xED\xA0\\x80 \xF4\\x90\\x80\\x80 \xF8\\x88\\x80\\x80\\x80"},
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
