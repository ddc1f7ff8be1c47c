// What a run writes when its streams are terminals: the indicator's line, and standard output
// indented once it is whole. The indicator's timing is seen through a pseudo-terminal in
// terminal_test.cpp.
#include "ulvano/main/screen.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/fake_transport.h"
#include "ulvano/base/text/output.h"
#include "ulvano/base/text/unicode.h"
#include "ulvano/http/query.h"
#include "ulvano/main/run.h"
#include "ulvano/service/protocol.h"

namespace ulvano::cli {
namespace {

TEST(indicatorText, saysWhatIsAwaitedAndFitsTheWidth) {
  struct Case {
    std::uint64_t received;
    bool receiving;
    int columns;
    std::string text;
  };
  const Case cases[] = {
      {0, false, 80, "ulvano: waiting for x/search \xe2\x80\xa6 7 s"},
      {13002342, true, 80, "ulvano: receiving x/search \xe2\x80\xa6 12.4 MiB, 7 s"},
      {2048, true, 80, "ulvano: receiving x/search \xe2\x80\xa6 2.0 KiB, 7 s"},
      {12, true, 80, "ulvano: receiving x/search \xe2\x80\xa6 12 B, 7 s"},
      // Three columns stay free; the ellipsis takes one column, not three.
      {0, false, 33, "ulvano: waiting for x/search \xe2\x80\xa6"},
      {0, false, 34, "ulvano: waiting for x/search \xe2\x80\xa6 "},
      {0, false, 10, "ulvano:"},
      {0, false, 2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indicatorText("x/search", c.received, c.receiving, 7, c.columns), c.text) << c.columns;
  }
  // Outside text cannot move the cursor.
  EXPECT_EQ(indicatorText("a\x1b[2Jb", 0, false, 1, 80), "ulvano: waiting for a\\x1b[2Jb \xe2\x80\xa6 1 s");
}

struct runResult {
  std::string out, err;
  std::string failure;
};

runResult runAt(const std::vector<std::string>& words, const http::answer& reply, bool outIsTerminal) {
  auto http = std::make_shared<test::fakeTransport>();
  http->reply = reply;
  surroundings from{.baseURL = "http://127.0.0.1:9/router", .apiKey = "k", .http = http};
  from.outIsTerminal = outIsTerminal;
  http::cancellation cancel;
  std::ostringstream out, err;
  runResult r;
  try {
    run(cancel, words, from, out, err);
  } catch (const std::exception& e) {
    r.failure = e.what();
  }
  r.out = out.str();
  r.err = err.str();
  return r;
}

TEST(terminalOutput, jsonIsIndentedOnlyAtATerminal) {
  const std::string body = R"( {"meta":{"provider":"p1","requestId":"r1"},"data":{"items":[1,"\u00e9"]}} )";
  const std::string indented =
      "{\n  \"meta\": {\n    \"provider\": \"p1\",\n    \"requestId\": \"r1\"\n  },\n"
      "  \"data\": {\n    \"items\": [\n      1,\n      \"\\u00e9\"\n    ]\n  }\n}\n";
  struct Case {
    std::vector<std::string> words;
    http::answer reply;
    std::string out, err, failure;
  };
  const Case cases[] = {
      {{"status"}, {200, {}, body}, indented, "", ""},
      {{"data", "x", "search"},
       {200, {}, body},
       indented,
       "ulvano: x/search, p1, 2 items, no estimate, request r1\n",
       ""},
      // Not JSON: as it came.
      {{"status"}, {200, {}, "<html>down</html>"}, "<html>down</html>\n", "", ""},
      // A task goes to stdout before the run fails.
      {{"tasks", "result", "t-7"},
       {202, {}, R"({"task":{"id":"t-7"}})"},
       "{\n  \"task\": {\n    \"id\": \"t-7\"\n  }\n}\n",
       "",
       "not finished, nothing charged yet: task t-7; fetch it with ulvano tasks result t-7"},
  };
  for (const auto& c : cases) {
    const runResult atTerminal = runAt(c.words, c.reply, true);
    EXPECT_EQ(atTerminal.out, c.out) << c.words[0];
    EXPECT_EQ(atTerminal.err, c.err) << c.words[0];
    EXPECT_EQ(atTerminal.failure, c.failure) << c.words[0];
    const runResult notTerminal = runAt(c.words, c.reply, false);
    EXPECT_EQ(notTerminal.out, std::string(text::trimSpace(c.reply.body)) + "\n") << c.words[0];
    EXPECT_EQ(notTerminal.err, c.err) << c.words[0];
  }
}

}  // namespace
}  // namespace ulvano::cli
