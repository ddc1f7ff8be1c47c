// Pages of a call, against the sandbox: each page a paid call of its own, sent with the cursor the
// page before gave, until the pages asked for, the end of the list, a loop or the budget; checked
// before anything is sent; paid once through interrupts and kills; and collect running exactly the
// batch of its one call.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <random>

#include "commands/batch/batch_support.h"
#include "support/sandbox_process.h"

namespace ulvano::test {
namespace {

// The cursor the service says it was given, from the answer's "page".
std::string cursorAnswered(const std::string& body) {
  std::string cursor = "null";
  json::readMembers(body, [&](std::string_view name, std::string_view page) {
    if (name != "page") return;
    json::readMembers(page, [&](std::string_view inner, std::string_view value) {
      if (inner == "cursor") cursor = std::string(value);
    });
  });
  return cursor;
}

// The "n" of each line of test/vary's items: its place in its list, from 1.
std::vector<long long> placesOf(const std::string& items) {
  std::vector<long long> places;
  for (const std::string& item : linesOf(items)) {
    long long n = 0;
    json::readMembers(item, [&](std::string_view name, std::string_view value) {
      if (name == "n") json::readInteger(value, n);
    });
    places.push_back(n);
  }
  return places;
}

std::vector<long long> oneTo(long long n) {
  std::vector<long long> places;
  for (long long i = 1; i <= n; ++i) places.push_back(i);
  return places;
}

TEST(pages, followTheListAsTheLineAsks) {
  struct Case {
    const char* line;
    std::vector<std::string> more;     // options of batch
    std::vector<std::string> cursors;  // sent, as each answer tells them
    const char* stop;                  // on the last page's line
    std::size_t items;                 // in --items
    const char* counted;               // in the final line
  };
  const Case cases[] = {
      {R"({"endpoint":"x/search","params":{"q":"cats","limit":5},"pages":3})",
       {},
       {"null", R"("after-5")", R"("after-10")"},
       "pages",
       15,
       "3 pages answered (stopped: 1 at the pages asked for)"},
      {R"({"endpoint":"test/vary","params":{"q":"a","limit":5,"length":12},"pages":"all"})",
       {"--max-spend", "1000"},
       {"null", R"("after-5")", R"("after-10")"},
       "end",
       12,
       "3 pages answered (stopped: 1 at the end)"},
      // Asked for more than the list holds: the end comes first.
      {R"({"endpoint":"test/vary","params":{"q":"a","limit":5,"length":10},"pages":9})",
       {},
       {"null", R"("after-5")"},
       "end",
       10,
       "2 pages answered (stopped: 1 at the end)"},
      // From page 3 on, the service gives back the cursor it was sent.
      {R"({"endpoint":"test/vary","params":{"q":"b","limit":2,"loop_after":3},"pages":10})",
       {},
       {"null", R"("after-2")", R"("after-4")"},
       "loop",
       6,
       "3 pages answered (stopped: 1 at a loop)"},
      // A cursor of the line's own is where page 1 begins; the next pages replace it.
      {R"({"endpoint":"test/vary","params":{"cursor":"after-40","q":"c","limit":5,"length":50},"pages":"all"})",
       {"--max-spend", "1000"},
       {R"("after-40")", R"("after-45")"},
       "end",
       10,
       "2 pages answered (stopped: 1 at the end)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    sandboxProcess sandbox;
    batchFolder folder({c.line});
    std::vector<std::string> words = {"batch", folder.calls(), "--items", folder.path("items.jsonl")};
    words.insert(words.end(), c.more.begin(), c.more.end());
    const processResult r = sandbox.ulvano(words);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find(": 1 answered, 0 failed, 0 skipped, 0 unknown, " + std::string(c.counted) + ", "),
              std::string::npos)
        << r.err;

    std::vector<std::string> sent;
    std::vector<ledgerLine> answered;
    for (const ledgerLine& l : ledgerOf(folder.outDir()))
      if (l.status == "answered") answered.push_back(l);
    ASSERT_EQ(answered.size(), c.cursors.size());
    for (std::size_t i = 0; i < answered.size(); ++i) {
      const ledgerLine& l = answered[i];
      EXPECT_EQ(l.page, static_cast<long long>(i + 1));
      EXPECT_EQ(l.file.rfind("answers/1-p" + std::to_string(i + 1) + "-", 0), 0u) << l.file;
      const std::string body = contentsOf(folder.outDir() + "/" + l.file);
      sent.push_back(cursorAnswered(body));
      // The cursor the ledger says was sent is the one the page before gave.
      if (i > 0) {
        EXPECT_EQ(l.cursor, answered[i - 1].nextCursor);
      }
      EXPECT_EQ(l.stop, i + 1 == answered.size() ? c.stop : "");
    }
    EXPECT_EQ(sent, c.cursors);
    // One request a page: none sent twice, none after the stop.
    EXPECT_EQ(callsLogged(sandbox.log(), "test/vary") + callsLogged(sandbox.log(), "x/search"),
              c.cursors.size() + (c.more.empty() ? 0 : c.cursors.size()));  // with a budget, a quote each
    EXPECT_EQ(linesOf(contentsOf(folder.path("items.jsonl"))).size(), c.items);

    // Run again: every call ended, nothing more is sent.
    const std::string before = sandbox.log();
    const processResult again = sandbox.ulvano(words);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(callsLogged(sandbox.log(), "test/vary") + callsLogged(sandbox.log(), "x/search"),
              callsLogged(before, "test/vary") + callsLogged(before, "x/search"));
    EXPECT_EQ(linesOf(contentsOf(folder.path("items.jsonl"))).size(), c.items);
  }
}

TEST(pages, everyItemOnceInInputThenPageOrderAndIdenticalCallsOnce) {
  sandboxProcess sandbox;
  batchFolder folder({
      R"({"endpoint":"test/vary","params":{"q":"one","limit":4,"length":10},"pages":"all"})",
      R"({"endpoint":"test/vary","params":{"q":"two","limit":3,"length":7},"pages":5})",
      R"({"pages":"all","params":{"length":10,"limit":4,"q":"one"},"endpoint":"test/vary"})",
      R"({"endpoint":"x/user","params":{"username":"u"}})",
  });
  const processResult r = sandbox.ulvano(
      {"batch", folder.calls(), "--jobs", "8", "--max-spend", "2000", "--items", folder.path("i.jsonl")});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find(": 3 answered, 0 failed, 0 skipped, 0 unknown, 7 pages answered (stopped: 2 at the end), "),
            std::string::npos)
      << r.err;
  std::vector<long long> expected = oneTo(10);
  for (long long n : oneTo(7)) expected.push_back(n);
  const std::vector<std::string> items = linesOf(contentsOf(folder.path("i.jsonl")));
  ASSERT_EQ(items.size(), 17u);
  std::vector<long long> places = placesOf(contentsOf(folder.path("i.jsonl")));
  EXPECT_EQ(places, expected);
  EXPECT_NE(items[0].find(R"("q":"one")"), std::string::npos);
  EXPECT_NE(items[10].find(R"("q":"two")"), std::string::npos);
  // A page of each call once, and a quote for each; the user's call of one page is as ever.
  EXPECT_EQ(callsLogged(sandbox.log(), "test/vary"), 2u * (3 + 3));
  for (const ledgerLine& l : ledgerOf(folder.outDir()))
    if (l.line == 4) {
      EXPECT_EQ(l.page, 0) << "a line of one page has no page members";
    }
}

TEST(pages, areRefusedBeforeAnythingIsSent) {
  sandboxProcess sandbox;
  struct Case {
    std::vector<std::string> words;  // after ulvano; CALLS stands for a calls file of the line
    const char* line;
    const char* said;
  };
  const Case cases[] = {
      {{"batch", "CALLS"},
       R"({"endpoint":"x/search","params":{"q":"a"},"pages":0})",
       R"(line 1: pages must be a whole number from 1 up, or "all")"},
      {{"batch", "CALLS"}, R"({"endpoint":"x/search","params":{"q":"a"},"pages":2.5})", "line 1: pages must be"},
      {{"batch", "CALLS"}, R"({"endpoint":"x/search","params":{"q":"a"},"pages":"ALL"})", "line 1: pages must be"},
      {{"batch", "CALLS"}, R"({"endpoint":"x/search","params":{"q":"a"},"pages":true})", "line 1: pages must be"},
      {{"batch", "CALLS"},
       R"({"endpoint":"x/search","params":{"q":"a"},"pages":"all"})",
       R"(line 1: pages "all" needs --max-spend)"},
      {{"batch", "CALLS", "--max-spend", "100"},
       R"({"endpoint":"x/user","params":{"username":"u"},"pages":2})",
       "line 1: x/user has no cursor parameter"},
      {{"collect", "x", "search", "--q", "a", "--pages", "all", "--out-dir", "OUT"},
       nullptr,
       "ulvano: --pages all needs --max-spend"},
      {{"collect", "x", "user", "--username", "u", "--pages", "2", "--out-dir", "OUT"},
       nullptr,
       "ulvano: x/user has no cursor parameter"},
      {{"collect", "x", "search", "--q", "a", "--pages", "0", "--out-dir", "OUT"},
       nullptr,
       "--pages is a number of pages from 1 up, or all"},
      {{"collect", "x", "search", "--q", "a"}, nullptr, "collect needs --out-dir"},
  };
  for (const Case& c : cases) {
    batchFolder folder({c.line == nullptr ? "" : c.line});
    std::vector<std::string> words = c.words;
    for (std::string& w : words) {
      if (w == "CALLS") w = folder.calls();
      if (w == "OUT") w = folder.path("out");
    }
    const processResult r = sandbox.ulvano(words);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder.outDir()) || std::filesystem::exists(folder.path("out")));
  }
  EXPECT_EQ(callsLogged(sandbox.log(), "x/search") + callsLogged(sandbox.log(), "x/user"), 0u);
  EXPECT_EQ(sandbox.spent(), 0);
}

TEST(pages, theBudgetStopsChainsWithinIt) {
  sandboxProcess sandbox({"--balance", "1000000"});
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i)
    lines.push_back(R"({"endpoint":"test/vary","params":{"q":"b)" + std::to_string(i) +
                    R"(","limit":10,"length":1000},"pages":"all"})");
  batchFolder folder(lines);
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--jobs", "8", "--max-spend", "600"});
  EXPECT_EQ(r.exitStatus, 12) << r.err;
  const std::int64_t spent = sandbox.spent();
  EXPECT_LE(spent, 600);
  // Until what is left could not hold one page's worst case (36) with 8 pages in flight.
  EXPECT_GT(spent, 600 - 8 * 36);
  EXPECT_NE(r.err.find(" (stopped: 12 for the budget), "), std::string::npos) << r.err;
  std::size_t skipped = 0;
  for (const ledgerLine& l : ledgerOf(folder.outDir())) {
    if (l.status != "skipped") continue;
    ++skipped;
    EXPECT_EQ(l.stop, "budget");
  }
  EXPECT_EQ(skipped, 12u);
}

TEST(pages, chainsInterruptedAndKilledAtRandomArePaidOnceAndWhole) {
  sandboxProcess sandbox({"--balance", "1000000"});
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i)
    lines.push_back(R"({"endpoint":"test/vary","params":{"q":"k)" + std::to_string(i) +
                    R"(","limit":5,"length":300,"delay":25},"pages":"all"})");
  batchFolder folder(lines);
  const std::vector<std::string> words = {"batch",       folder.calls(), "--jobs",  "8",
                                          "--max-spend", "100000",       "--items", folder.path("items.jsonl")};
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const int sig : {SIGINT, SIGKILL, SIGKILL, SIGINT, SIGKILL}) {
    auto child = sandbox.start(words);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 200)(random)));
    child->signal(sig);
    child->wait();
  }
  // The kills came among the pages: the chains are not done yet.
  std::size_t before = 0;
  for (const ledgerLine& l : ledgerOf(folder.outDir())) before += l.status == "answered";
  ASSERT_LT(before, 360u);
  std::vector<std::string> resend = words;
  resend.push_back("--resend-unknown");
  const processResult last = sandbox.ulvano(resend);
  EXPECT_EQ(last.exitStatus, 0) << last.err;
  EXPECT_NE(last.err.find(": 6 answered, 0 failed, 0 skipped, 0 unknown, 360 pages answered (stopped: 6 at the end), "),
            std::string::npos)
      << last.err;

  // Every page answered once; the service was paid each page's charge once.
  std::map<std::pair<long long, long long>, int> answered;
  std::int64_t charges = 0;
  for (const ledgerLine& l : ledgerOf(folder.outDir())) {
    if (l.status != "answered") continue;
    if (++answered[{l.line, l.page}] == 1) charges += creditsOfAnswer(contentsOf(folder.outDir() + "/" + l.file));
  }
  EXPECT_EQ(answered.size(), 360u);
  for (const auto& [page, times] : answered) EXPECT_EQ(times, 1) << page.first << " page " << page.second;
  EXPECT_EQ(sandbox.spent(), charges);
  std::vector<long long> whole;
  for (int i = 0; i < 6; ++i)
    for (long long n : oneTo(300)) whole.push_back(n);
  EXPECT_EQ(placesOf(contentsOf(folder.path("items.jsonl"))), whole);
}

// What a run left, with what differs from run to run taken out: times, request ids, the salt.
std::string settled(std::string text) {
  for (const char* member : {R"("time":")", R"("request":")", R"("salt":")", "answers/1-"}) {
    for (auto at = text.find(member); at != std::string::npos; at = text.find(member, at + 1)) {
      const std::size_t from = at + std::string_view(member).size();
      const std::size_t end = text.find_first_of("\".", from);
      text.erase(from, end - from);
    }
  }
  return text;
}

TEST(pages, collectRunsTheBatchOfItsOneCall) {
  struct Case {
    std::vector<std::string> collect;     // after collect
    const char* line;                     // the batch of one line it is
    std::vector<std::string> options;     // of both
    std::string ledger = "ledger.jsonl";  // in the out-dir
  };
  const Case cases[] = {
      {{"x", "search", "--q", "black cats", "--limit", "50", "--pages", "3"},
       R"({"endpoint":"x/search","params":{"q":"black cats","limit":"50"},"pages":3})",
       {}},
      {{"test/vary", "--json", R"({"q":"z","limit":7,"length":30})", "--length", "20", "--pages", "all", "--provider",
        "chaos"},
       R"({"endpoint":"test/vary","params":{"q":"z","limit":7,"length":"20"},"provider":"chaos","pages":"all"})",
       {"--max-spend", "500", "--max-price", "40"}},
      {{"x", "user", "--username", "u"}, R"({"endpoint":"x/user","params":{"username":"u"}})", {}},
      // A shard of a job: the out-dir holds the shard's folder.
      {{"x", "search", "--q", "a b", "--pages", "2"},
       R"({"endpoint":"x/search","params":{"q":"a b"},"pages":2})",
       {"--shard", "1/1", "--max-spend", "300"},
       "shard-1-of-1/ledger.jsonl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    sandboxProcess sandbox;
    batchFolder folder({c.line});
    std::vector<std::string> collect = {"collect"};
    collect.insert(collect.end(), c.collect.begin(), c.collect.end());
    collect.insert(collect.end(), {"--out-dir", folder.path("c"), "--items", folder.path("c.jsonl")});
    collect.insert(collect.end(), c.options.begin(), c.options.end());
    std::vector<std::string> batch = {"batch",          folder.calls(), "--out-dir",
                                      folder.path("b"), "--items",      folder.path("b.jsonl")};
    batch.insert(batch.end(), c.options.begin(), c.options.end());
    const processResult byCollect = sandbox.ulvano(collect);
    const processResult byBatch = sandbox.ulvano(batch);
    EXPECT_EQ(byCollect.exitStatus, byBatch.exitStatus) << byCollect.err << byBatch.err;
    EXPECT_EQ(byCollect.exitStatus, 0) << byCollect.err;
    const std::string endpoint = c.collect[1].starts_with("--") ? c.collect[0] : c.collect[0] + "/" + c.collect[1];
    std::string expected = byBatch.err;
    const std::string was = "batch " + folder.calls() + ":";
    ASSERT_NE(expected.find(was), std::string::npos);
    expected.replace(expected.find(was), was.size(), "collect " + endpoint + ":");
    expected.replace(expected.find(folder.path("b")), folder.path("b").size(), folder.path("c"));
    // The charges differ: the second run pays again, but a new out-dir's run starts from nothing.
    EXPECT_EQ(byCollect.err, expected);
    EXPECT_EQ(contentsOf(folder.path("c.jsonl")), contentsOf(folder.path("b.jsonl")));
    EXPECT_EQ(settled(contentsOf(folder.path("c") + "/" + c.ledger)),
              settled(contentsOf(folder.path("b") + "/" + c.ledger)));
  }
}

}  // namespace
}  // namespace ulvano::test
