// The parser, option lookup and endpoint names.
#include "ulvano/commands/arguments.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/cases.h"
#include "ulvano/commands/table.h"

namespace ulvano::commands {

using test::join;
using test::usageMessage;
namespace {

std::string flagsOf(const arguments& args) {
  std::string text;
  for (const auto& f : args.flags) text += "(" + f.name + "=" + f.value + ")";
  return text;
}

TEST(parse, wordsAndFlags) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> words;
    std::string flags;
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{"search", "cats", "--limit", "5"}, {"search", "cats"}, "(limit=5)"},
      {{"--q=a=b"}, {}, "(q=a=b)"},
      {{"--q="}, {}, "(q=)"},
      {{"--q", "--limit"}, {}, "(q=--limit)"},
      {{"--q", "--", "x"}, {"x"}, "(q=--)"},
      {{"--q", ""}, {}, "(q=)"},
      {{"--q", "-5"}, {}, "(q=-5)"},
      {{"--dry-run", "x"}, {"x"}, "(dry-run=true)"},
      {{"-v", "-", ""}, {"-v", "-", ""}, ""},
      {{"a", "--", "--b", "z"}, {"a", "--b", "z"}, ""},
      {{"--", "--dry-run=x", "--"}, {"--dry-run=x", "--"}, ""},
      {{"---x", "1"}, {}, "(-x=1)"},
      {{"--limit", "1", "--limit", "2"}, {}, "(limit=1)(limit=2)"},
      {{"data", "x", "--json", "{}", "search", "--dry-run"}, {"data", "x", "search"}, "(json={})(dry-run=true)"},
  };
  for (const auto& c : cases) {
    const arguments args = parse(c.in);
    EXPECT_EQ(args.words, c.words) << join(c.in);
    EXPECT_EQ(flagsOf(args), c.flags) << join(c.in);
  }
}

TEST(parse, refuses) {
  struct Case {
    std::vector<std::string> in;
    std::string message;
  };
  const Case cases[] = {
      {{"--q"}, "--q needs a value"},
      {{"search", "--limit", "5", "--cursor"}, "--cursor needs a value"},
      {{"--dry-run=false"}, "--dry-run takes no value"},
      {{"--dry-run="}, "--dry-run takes no value"},
      {{"--=x"}, "invalid flag --=x"},
      {{"--="}, "invalid flag --="},
      // The first failure ends parsing.
      {{"--=x", "--q"}, "invalid flag --=x"},
  };
  for (const auto& c : cases) EXPECT_EQ(usageMessage([&] { parse(c.in); }), c.message) << join(c.in);
}

TEST(option, valuePresenceAndDuplicates) {
  const arguments args = parse({"--limit", "1", "--q=", "--limit", "2", "--dry-run"});
  EXPECT_EQ(usageMessage([&] { args.option("limit"); }), "duplicate flag --limit");
  const optionValue q = args.option("q");
  EXPECT_TRUE(q.present);
  EXPECT_EQ(q.value, "");
  EXPECT_EQ(args.option("dry-run").value, "true");
  const optionValue missing = args.option("cursor");
  EXPECT_FALSE(missing.present);
  EXPECT_EQ(missing.value, "");
  // Names are compared whole and byte for byte.
  EXPECT_FALSE(args.option("Limit").present);
  EXPECT_FALSE(args.option("lim").present);
}

TEST(genericQuery, copiesTheNamedOptionsAndReportsTheFirstDuplicate) {
  const arguments args = parse({"data", "--wait", "", "--limit", "5", "--provider", "p1"});
  EXPECT_EQ(genericQuery(args, {"provider", "wait"}), (http::queryParameters{{"provider", {"p1"}}, {"wait", {""}}}));
  EXPECT_TRUE(genericQuery(args, {"out"}).empty());

  const arguments twice = parse({"data", "--wait", "1", "--provider", "a", "--wait", "2", "--provider", "b"});
  EXPECT_EQ(usageMessage([&] { genericQuery(twice, {"provider", "wait"}); }), "duplicate flag --provider");
}

// Completion reads the words typed so far with the parser itself: only an option waiting for its
// value at the end is no failure.
TEST(parseTyped, readsALineStillBeingTyped) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> words;
    std::string flags;
    bool valueWanted;
    bool optionsEnded;
  };
  const Case cases[] = {
      {{}, {}, "", false, false},
      {{"data", "x", "--out"}, {"data", "x"}, "(out=)", true, false},
      {{"data", "--out", "f", "x"}, {"data", "x"}, "(out=f)", false, false},
      {{"data", "--dry-run"}, {"data"}, "(dry-run=true)", false, false},
      {{"data", "--", "--out"}, {"data", "--out"}, "", false, true},
      {{"data", "--out=", "--", "--", "x"}, {"data", "--", "x"}, "(out=)", false, true},
  };
  for (const auto& c : cases) {
    const arguments args = parseTyped(c.in);
    EXPECT_EQ(args.words, c.words) << join(c.in);
    EXPECT_EQ(flagsOf(args), c.flags) << join(c.in);
    EXPECT_EQ(args.valueWanted, c.valueWanted) << join(c.in);
    EXPECT_EQ(args.optionsEnded, c.optionsEnded) << join(c.in);
  }
  EXPECT_EQ(usageMessage([] { parseTyped({"search", "--=x", "--limit"}); }), "invalid flag --=x");
  EXPECT_EQ(usageMessage([] { parseTyped({"data", "--dry-run=1"}); }), "--dry-run takes no value");
  EXPECT_FALSE(parse({"data", "--out", "f"}).valueWanted);
}

TEST(capabilityOf, acceptsAndRefuses) {
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {{"x/search"}, "x/search"},
      {{"x", "search"}, "x/search"},
      {{"x-1", "get_item"}, "x-1/get_item"},
      {{"0", "a"}, "0/a"},
      {{"x--", "_"}, "x--/_"},
      {{"X", "search"}, std::nullopt},
      {{"x", "Search"}, std::nullopt},
      {{"-x", "a"}, std::nullopt},
      {{"x", "a-b"}, std::nullopt},
      {{"x_y", "a"}, std::nullopt},
      {{"x/"}, std::nullopt},
      {{"/a"}, std::nullopt},
      {{"x"}, std::nullopt},
      {{"x/a/b"}, std::nullopt},
      {{"x/a", "b"}, std::nullopt},
      {{"x", "a\n"}, std::nullopt},
      {{"x", "a b"}, std::nullopt},
      {{"x", "\xc3\xa9"}, std::nullopt},
      {{"x", ""}, std::nullopt},
      {{}, std::nullopt},
      {{"x", "search", "more"}, std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.name) {
      EXPECT_EQ(capabilityOf(c.words), *c.name) << join(c.words);
      continue;
    }
    EXPECT_EQ(usageMessage([&] { capabilityOf(c.words); }),
              "name the endpoint as PLATFORM/ACTION, such as x/search; find one with ulvano search")
        << join(c.words);
  }
}

}  // namespace
}  // namespace ulvano::commands
