// The command table and the dispatcher: the rows agree with their usage lines, which options each
// command takes, the order of its checks, and the request path of each catalog command, seen
// through a transport that records instead of sending.
#include "ulvano/commands/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "support/cases.h"
#include "support/fake_transport.h"

namespace ulvano::commands {

using test::join;
using test::usageMessage;
namespace {

const std::string base = "https://api.example.test/router";

struct dispatch : ::testing::Test {
  std::shared_ptr<test::fakeTransport> http = std::make_shared<test::fakeTransport>();
  http::cancellation cancel;
  std::ostringstream out, err;

  void run(const std::vector<std::string>& words, const std::string& key = "ulv_test_k") {
    const service::client c = service::newClient(base, key, http);
    execute(cancel, c, parse(words), out, err);
  }

  // The path of the one request, relative to the base URL.
  std::string pathOf(const std::vector<std::string>& words) {
    http->requests.clear();
    run(words);
    if (http->requests.size() != 1) return "<" + std::to_string(http->requests.size()) + " requests>";
    const http::request& req = http->requests.front();
    EXPECT_EQ(req.method, "GET");
    if (req.url.compare(0, base.size(), base) != 0) return "<other base: " + req.url + ">";
    return req.url.substr(base.size());
  }
};

TEST_F(dispatch, catalogPaths) {
  struct Case {
    std::vector<std::string> words;
    std::string path;
  };
  const Case cases[] = {
      {{"status"}, "/_router/status"},
      {{"schema", "x", "search"}, "/data/v1/_schema/x/search"},
      {{"schema", "x-1/get_item"}, "/data/v1/_schema/x-1/get_item"},
      {{"providers"}, "/data/v1/_providers"},
      {{"providers", "x", "search"}, "/data/v1/_providers?capability=x%2Fsearch"},
      {{"providers", "x/search"}, "/data/v1/_providers?capability=x%2Fsearch"},
      {{"search"}, "/data/v1/_search"},
      {{"search", "cats", "and", "dogs", "--limit", "5"}, "/data/v1/_search?limit=5&q=cats+and+dogs"},
      {{"search", ""}, "/data/v1/_search?q="},
      {{"search", "--cursor", "", "--platform", "x"}, "/data/v1/_search?cursor=&platform=x"},
      {{"search", "a&b=c", "--category", "news/local", "--provider", "p 1"},
       "/data/v1/_search?category=news%2Flocal&provider=p+1&q=a%26b%3Dc"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathOf(c.words), c.path) << join(c.words);
}

TEST_F(dispatch, catalogWritesTheBodyTrimmed) {
  http->reply = {200, {}, "  {\"ok\":true}\n"};
  run({"status"});
  EXPECT_EQ(out.str(), "{\"ok\":true}\n");
  EXPECT_EQ(err.str(), "");
}

// Every check of the command line comes before the first request, and a missing key is noticed
// only when a request is about to be sent.
TEST_F(dispatch, usageFailuresSendNothing) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::string endpoint = "name the endpoint as PLATFORM/ACTION, such as x/search; find one with ulvano search";
  const Case cases[] = {
      {{}, "missing command; run ulvano --help"},
      {{"--limit", "5"}, "missing command; run ulvano --help"},
      {{"help"}, "unknown command help; run ulvano --help"},
      {{"Status"}, "unknown command Status; run ulvano --help"},
      {{"quote", "x", "search", "--wait", "5"}, "--wait does not apply to quote"},
      {{"quote", "x", "search", "--dry-run"}, "--dry-run does not apply to quote"},
      {{"quote", "x", "search", "--out", "f"}, "--out does not apply to quote"},
      {{"quote", "x", "search", "--out", "f", "--wait", "5"}, "--out does not apply to quote"},
      {{"status", "--limit", "5"}, "--limit does not apply to status"},
      {{"status", "--version", "1"}, "--version does not apply to status"},
      {{"schema", "x/search", "--provider", "p"}, "--provider does not apply to schema"},
      {{"providers", "--limit", "1"}, "--limit does not apply to providers"},
      {{"tasks", "result", "t1", "--provider", "p"}, "--provider does not apply to tasks"},
      {{"tasks", "result", "t1", "--dry-run"}, "--dry-run does not apply to tasks"},
      {{"search", "--q", "cats"}, "--q does not apply to search"},
      {{"search", "--json", "{}"}, "--json does not apply to search"},
      {{"search", "--provider limit", "5"}, "--provider limit does not apply to search"},
      // What batch reads without a value, another command reads as any name it refuses.
      {{"search", "--quiet"}, "--quiet needs a value"},
      {{"search", "--quiet=1"}, "--quiet does not apply to search"},
      {{"tasks", "result", "t1", "--report", "x"}, "--report does not apply to tasks"},
      {{"status", "--resend-unknown"}, "--resend-unknown needs a value"},
      {{"search", "--limit", "1", "--limit", "2"}, "duplicate flag --limit"},
      {{"search", "--cursor", "a", "--limit", "1", "--cursor", "b", "--limit", "2"}, "duplicate flag --limit"},
      {{"status", "now"}, "status takes no arguments"},
      {{"status", ""}, "status takes no arguments"},
      // An option that does not apply is reported before the words are looked at.
      {{"status", "now", "--limit", "1"}, "--limit does not apply to status"},
      {{"schema", "X", "--limit", "1"}, "--limit does not apply to schema"},
      {{"schema"}, endpoint},
      {{"schema", "x", "search", "more"}, endpoint},
      {{"providers", "a", "b", "c"}, endpoint},
      {{"providers", "x/search", "now"}, endpoint},
  };
  for (const auto& c : cases) {
    // No key: a usage failure is reported even so, since nothing is sent.
    EXPECT_EQ(usageMessage([&] { run(c.words, ""); }), c.message) << join(c.words);
    EXPECT_TRUE(http->requests.empty()) << join(c.words);
    EXPECT_EQ(out.str(), "") << join(c.words);
  }
}

TEST_F(dispatch, missingKeyIsNoticedAtTheRequest) {
  EXPECT_THROW(run({"search", "cats"}, " \t"), credentialError);
  EXPECT_TRUE(http->requests.empty());
}

// The options of data are accepted by data, quote takes three of them, and every other name is
// an endpoint parameter of both; what the data commands then do is theirs to test.
TEST_F(dispatch, dataAndQuoteAcceptTheirOptionsAndParameters) {
  const std::vector<std::string> lines[] = {
      {"data", "x", "search", "--json", "{}", "--provider", "p", "--wait", "5", "--dry-run", "--max-price", "10"},
      {"data", "x", "search", "--q", "cats", "--version", "2", "--help", "x", "--limit", "5"},
      {"quote", "x", "search", "--json", "{}", "--provider", "p", "--max-price", "10", "--q", "c"},
      {"tasks", "result", "t1", "--wait", "5"},
  };
  for (const auto& words : lines) {
    std::string message;
    try {
      run(words);
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message.find("does not apply"), std::string::npos) << join(words) << ": " << message;
  }
}

TEST_F(dispatch, routesDataQuoteAndTasks) {
  EXPECT_EQ(pathOf({"data", "x", "search", "--version", "2"}), "/data/v1/x/search?version=2");
  http->reply = {200, {}, "{\"tasks\":1}"};
  EXPECT_EQ(pathOf({"tasks", "result", "t1"}), "/data/v1/_tasks/t1");
}

// The --NAME of every option that a usage line shows; --NAME VALUE itself stands for the
// endpoint's parameters.
std::set<std::string> optionsShown(const command& row) {
  std::set<std::string> shown;
  for (std::string_view line : row.usage) {
    for (std::size_t at = line.find("--"); at != std::string_view::npos; at = line.find("--", at + 2)) {
      std::size_t end = at + 2;
      while (end < line.size() && ((line[end] >= 'a' && line[end] <= 'z') || line[end] == '-')) ++end;
      if (end > at + 2) shown.insert(std::string(line.substr(at + 2, end - at - 2)));
    }
  }
  return shown;
}

TEST(commandTable, eachUsageShowsExactlyTheOptionsOfItsRow) {
  std::set<std::string_view> names;
  for (const command& row : commandTable()) {
    EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
    ASSERT_FALSE(row.usage.empty()) << row.name;
    EXPECT_TRUE(row.usage.front() == row.name || row.usage.front().starts_with(std::string(row.name) + " "))
        << row.usage.front();
    EXPECT_NE(row.run, nullptr) << row.name;
    EXPECT_FALSE(row.summary.empty()) << row.name;
    std::set<std::string> own;
    for (const option& o : row.options) EXPECT_TRUE(own.insert(std::string(o.name)).second) << row.name << o.name;
    EXPECT_EQ(optionsShown(row), own) << row.name;
  }
}

// Help shows each option as its type reads it: a flag alone, a value by its type's placeholder.
TEST(commandTable, eachUsageShowsTheValueOfItsOptionsType) {
  const std::map<valueType, std::string> placeholders = {
      {valueType::count, "N"},     {valueType::credits, "CREDITS"},       {valueType::file, "FILE"},
      {valueType::folder, "DIR"},  {valueType::jsonOrFile, "JSON|@FILE"}, {valueType::kOfN, "K/N|auto"},
      {valueType::pages, "N|all"},
  };
  for (const command& row : commandTable()) {
    std::string usage;
    for (std::string_view line : row.usage) usage.append(line).append(" ");
    for (const option& o : row.options) {
      const std::string lead = "[--" + std::string(o.name);
      const std::size_t at = usage.find(lead + (o.takesValue() ? " " : "]"));
      ASSERT_NE(at, std::string::npos) << row.name << " --" << o.name;
      if (!o.takesValue()) continue;
      const std::size_t from = at + lead.size() + 1;
      const std::string shown = usage.substr(from, usage.find(']', from) - from);
      if (const auto p = placeholders.find(o.type); p != placeholders.end())
        EXPECT_EQ(shown, p->second) << row.name << " --" << o.name;
      else
        EXPECT_TRUE(!shown.empty() &&
                    std::all_of(shown.begin(), shown.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            << row.name << " --" << o.name << " " << shown;
    }
  }
}

// Options before the command word are read before any row is chosen, so a name takes a value
// everywhere or nowhere; completion shows the same words for it wherever it stands.
TEST(commandTable, anOptionReadsTheSameWhereverItStands) {
  std::map<std::string_view, option> first;
  for (const command& row : commandTable()) {
    for (const option& o : row.options) {
      const auto [seen, added] = first.emplace(o.name, o);
      if (added) continue;
      EXPECT_EQ(seen->second.takesValue(), o.takesValue()) << row.name << " --" << o.name;
      EXPECT_EQ(seen->second.summary, o.summary) << row.name << " --" << o.name;
    }
  }
}

// Each call command's own row decides: quote refuses the options only data takes, and a name
// that another command takes as its own option is still a parameter.
TEST(commandTable, parameterNamesAreWhatTheCallCommandNeitherTakesNorRefuses) {
  const std::pair<std::string, bool> cases[] = {
      {"q", true},        {"limit", true},          {"platform", true}, {"version", true},   {"JSON", true},
      {"jobs", true},     {"resend-unknown", true}, {"json", false},    {"provider", false}, {"wait", false},
      {"dry-run", false}, {"max-price", false},     {"out", false},
  };
  for (const char* name : {"data", "quote"})
    for (const auto& [option, parameter] : cases)
      EXPECT_EQ(findCommand(name)->takesParameter(option), parameter) << name << " --" << option;
  EXPECT_FALSE(findCommand("search")->takesParameter("q"));
  EXPECT_EQ(readingOf(findCommand("data"), "dry-run"), readAs::bare);
  EXPECT_EQ(readingOf(findCommand("data"), "resend-unknown"), readAs::parameter);
  EXPECT_EQ(readingOf(findCommand("data"), "out"), readAs::value);
  EXPECT_EQ(usageMessage([] { commandNamed("help"); }), "unknown command help; run ulvano --help");
}

std::string readingOfLine(const std::vector<std::string>& words, const std::vector<command>& table) {
  try {
    const arguments args = parse(words, table);
    std::string text = join(args.words);
    const command* row =
        args.words.empty() ? nullptr : &*std::find_if(table.begin(), table.end(), [&](const command& r) {
          return r.name == args.words.front();
        });
    for (const flag& f : args.flags) {
      text += " (" + f.name + "=" + f.value + (f.parameter ? " parameter" : "");
      text += row != nullptr && row->accepts(f) ? ")" : " refused)";
    }
    return text;
  } catch (const usageError& e) {
    return std::string("refused: ") + e.what();
  }
}

// A valueless option added to one command (batch here, as --resend-unknown was) changes how no
// other command reads a line it takes, and a line it refuses stays refused.
TEST(commandTable, aValuelessOptionOfOneCommandLeavesEveryOtherCommandAsItWas) {
  const std::vector<command> before = commandTable();
  std::vector<command> after = before;
  for (command& row : after)
    if (row.name == "batch") row.options.push_back({"that", valueType::flag, "a new switch of batch"});

  for (const command& row : before) {
    if (row.name == "batch") continue;
    const std::string name(row.name);
    std::vector<std::vector<std::string>> lines = {
        {name, "x", "search", "--that", "1"},      {name, "x", "search", "--that", "1", "--q", "2"},
        {name, "--that=1", "x", "search"},         {name, "x", "search", "--that"},
        {name, "x", "search", "--that", "--that"}, {name, "x", "search", "--", "--that"},
    };
    for (const option& o : row.options) {
      if (o.takesValue())
        lines.push_back({name, "x", "search", "--" + std::string(o.name), "--that", "--that", "1"});
      else
        lines.push_back({name, "x", "search", "--" + std::string(o.name), "--that", "1"});
    }
    for (const auto& words : lines) {
      const std::string was = readingOfLine(words, before);
      const std::string is = readingOfLine(words, after);
      const bool refused = was.starts_with("refused") || was.find(" refused)") != std::string::npos;
      if (refused)
        EXPECT_TRUE(is.starts_with("refused") || is.find(" refused)") != std::string::npos)
            << join(words) << ": " << is;
      else
        EXPECT_EQ(is, was) << join(words);
    }
  }
  // The new option is batch's, read without a value there.
  EXPECT_EQ(readingOfLine({"batch", "f", "--that", "1"}, after), "[batch][f][1] (that=true)");
}

// A name that another command takes as its own option (quote given --limit here) is still a
// parameter of data's endpoint, and goes there.
TEST(commandTable, aParameterNamedLikeAnotherCommandsOptionGoesToTheEndpoint) {
  std::vector<command> table = commandTable();
  for (command& row : table)
    if (row.name == "quote") row.options.push_back({"limit", valueType::text, "a new option of quote"});
  EXPECT_EQ(readingOfLine({"data", "x", "search", "--limit", "5"}, table), "[data][x][search] (limit=5 parameter)");
  EXPECT_EQ(readingOfLine({"quote", "x", "search", "--limit", "5"}, table), "[quote][x][search] (limit=5)");
}

TEST_F(dispatch, aParameterNamedLikeAnOptionOfBatchGoesToTheEndpoint) {
  EXPECT_EQ(pathOf({"data", "x", "search", "--resend-unknown", "1", "--jobs", "2", "--out-dir", "d"}),
            "/data/v1/x/search?jobs=2&out-dir=d&resend-unknown=1");
  EXPECT_EQ(pathOf({"data", "x", "search", "--quiet", "1"}), "/data/v1/x/search?quiet=1");
}

}  // namespace
}  // namespace ulvano::commands
