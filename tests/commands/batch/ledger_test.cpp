// The ledger: lines written whole and read back, a line a killed run left unfinished cut off, and
// one run at a time.
#include "ulvano/commands/batch/ledger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "support/process.h"

namespace ulvano::batch {
namespace {

std::vector<outcome> readBack(ledger& book) {
  std::vector<outcome> read;
  book.read([&](const outcome& o) { read.push_back(o); });
  return read;
}

TEST(ledger, linesAreReadBackAndAnUnfinishedLastLineIsCut) {
  test::tempDir dir;
  const std::string path = dir.path() + "/ledger.jsonl";
  std::string salt;
  {
    ledger book(path);
    salt = book.salt();
    outcome o;
    o.line = 12;
    o.key = R"({"endpoint":"x/search","params":{"q":"<b>"},"provider":""})";
    o.status = status::answered;
    o.request = "r-1";
    o.estimated = 25;
    o.charged = 30;
    o.file = "answers/12-r-1.json";
    o.bytes = 812;
    o.items = 5;
    book.append(o);
    o.status = status::failed;
    o.exit = 23;
    o.reason = "HTTP 429 (retry after 1 seconds; nothing charged)";
    o.worst = 36;
    book.append(o);
    book.note("stopped", "payment_required", 13);
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ofstream(path, std::ios::app) << R"({"line":13,"status":"answ)";

  ledger again(path);
  EXPECT_EQ(again.salt(), salt);
  const std::vector<outcome> read = readBack(again);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].line, 12u);
  EXPECT_EQ(read[0].key, R"({"endpoint":"x/search","params":{"q":"\u003cb\u003e"},"provider":""})");
  EXPECT_EQ(read[0].status, "answered");
  EXPECT_EQ(read[0].charged, 30);
  EXPECT_EQ(read[0].file, "answers/12-r-1.json");
  EXPECT_EQ(read[0].bytes, 812);
  EXPECT_EQ(read[1].exit, 23);
  EXPECT_EQ(read[1].reason, "HTTP 429 (retry after 1 seconds; nothing charged)");
  EXPECT_EQ(read[0].worst, std::nullopt);
  EXPECT_EQ(read[1].worst, 36);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.back(), '\n');
  // Each line of a call or of the run tells when it was written, in UTC.
  for (std::size_t at = text.find('\n') + 1; at < text.size(); at = text.find('\n', at) + 1) {
    const std::size_t time = text.find("\"time\":\"", at);
    ASSERT_LT(time, text.find('\n', at)) << text.substr(at);
    const std::string stamp = text.substr(time + 8, 20);
    EXPECT_EQ(stamp.size(), 20u);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
      const char expected = std::string("0000-00-00T00:00:00Z")[i];
      if (expected == '0')
        EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
      else
        EXPECT_EQ(stamp[i], expected) << stamp;
    }
  }
  EXPECT_EQ(text.find("answ\n"), std::string::npos);
}

TEST(ledger, oneRunAtATimeAndOnlyALedger) {
  test::tempDir dir;
  const std::string path = dir.path() + "/ledger.jsonl";
  ledger first(path);
  try {
    ledger second(path);
    ADD_FAILURE() << "a second run took the ledger";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "another batch is running with " + path);
  }
  const std::string other = dir.path() + "/notes.txt";
  std::ofstream(other) << "my notes\n";
  EXPECT_THROW(ledger{other}, std::runtime_error);
}

}  // namespace
}  // namespace ulvano::batch
