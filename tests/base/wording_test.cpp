// The wording of messages: counts with their nouns, quoted names and joined parts.
#include "ulvano/base/text/wording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace ulvano::text {
namespace {

TEST(plural, countsWithTheNoun) {
  EXPECT_EQ(plural(1, "credit"), "1 credit");
  EXPECT_EQ(plural(0, "item"), "0 items");
  EXPECT_EQ(plural(40, "credit"), "40 credits");
  EXPECT_EQ(plural(-1, "credit"), "-1 credits");
  EXPECT_EQ(plural(INT64_MIN, "item"), "-9223372036854775808 items");
}

TEST(joined, putsTheSeparatorBetweenEachTwo) {
  EXPECT_EQ(joined({}, ", "), "");
  EXPECT_EQ(joined({"a"}, ", "), "a");
  EXPECT_EQ(joined({"a", "", "c"}, ", "), "a, , c");
}

TEST(quoted, escapesWhatWouldNotShowPlainly) {
  const std::pair<std::string, std::string> cases[] = {
      {"tags", R"("tags")"},
      {"", R"("")"},
      {"a \"b\" \\c", R"("a \"b\" \\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81 \xd9\xa3 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81 \xd9\xa3 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xc2\xa0|\xe3\x80\x80|\xe2\x80\xa8|\xe2\x80\xa9|\xc2\x85|\xe2\x80\x83",
       R"("\u00a0|\u3000|\u2028|\u2029|\u0085|\u2003")"},
      {"\xc2\x80\xc2\x9f", R"("\u0080\u009f")"},
      {"\xe2\x80\x8b|\xef\xbb\xbf|\xc2\xad|\xe2\x80\xae|\xee\x80\x80", R"("\u200b|\ufeff|\u00ad|\u202e|\ue000")"},
      {"\xcd\xb8", R"("\u0378")"},
      {"\xf3\xa0\x80\x81|\xf4\x8f\xbf\xbf", R"("\U000e0001|\U0010ffff")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"a\xff"
       "b\x80",
       R"("a\xffb\x80")"},
      {"\xc3", R"("\xc3")"},
      {"\xc0\x80", R"("\xc0\x80")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\xe6\x97", R"("\xe6\x97")"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(text::quoted(name), want) << name;
}

}  // namespace
}  // namespace ulvano::text
