// The ledger: lines written whole and read back, a line a killed run left unfinished cut off, and
// one run at a time.
#include "ulvano/commands/batch/records/ledger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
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

// A page's members, and a line of one page without any: a cursor with escapes comes back as sent.
TEST(ledger, aPagesMembersAreReadBack) {
  test::tempDir dir;
  const std::string path = dir.path() + "/ledger.jsonl";
  {
    ledger book(path);
    outcome o;
    o.line = 3;
    o.key = R"({"endpoint":"x/search","params":{},"provider":""})";
    o.status = status::answered;
    o.page = 4;
    o.cursor = "c\"3\n\u00e9";
    o.stop = pageStop::loop;
    book.append(o);
    o.status = status::sending;
    o.page = 5;
    o.cursor = "c4";
    o.stop.clear();
    book.append(o);
    outcome single;
    single.line = 9;
    single.key = o.key;
    single.status = status::answered;
    book.append(single);
  }
  ledger again(path);
  const std::vector<outcome> read = readBack(again);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].pageNumber(), 4u);
  EXPECT_EQ(read[0].cursor, "c\"3\n\u00e9");
  EXPECT_EQ(read[0].nextCursor, std::nullopt);  // answered with none: the end
  EXPECT_EQ(read[0].stop, "loop");
  EXPECT_EQ(read[1].pageNumber(), 5u);
  EXPECT_EQ(read[1].cursor, "c4");
  EXPECT_EQ(read[1].stop, "");
  EXPECT_EQ(read[2].page, std::nullopt);
  EXPECT_EQ(read[2].pageNumber(), 1u);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(R"("page":4,"cursor":"c\"3\n)"
                      "\u00e9"
                      R"(","nextCursor":null,"stop":"loop","key":)"),
            std::string::npos)
      << text;
  // A line of a call of one page has no page members at all.
  EXPECT_EQ(text.substr(text.rfind("{\"line\":9")).find("page"), std::string::npos);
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

// A long key is written once a run; the call's later lines point at it, and read back whole.
TEST(ledger, aLongKeyIsWrittenOnceARun) {
  test::tempDir dir;
  const std::string path = dir.path() + "/ledger.jsonl";
  outcome o;
  o.line = 4;
  o.key = R"({"endpoint":"x/search","params":{"q":")" + std::string(100000, 'k') + R"("},"provider":""})";
  outcome other = o;
  other.line = 5;
  other.key = R"({"endpoint":"x/user","params":{},"provider":""})";
  for (int run = 1; run <= 2; ++run) {
    ledger book(path);
    for (const char* s : {status::sending, status::failed}) {
      o.status = s;
      book.append(o);
      book.append(other);
    }
  }
  EXPECT_LT(std::filesystem::file_size(path), 2 * o.key.size() + 4000);
  ledger book(path);
  const std::vector<outcome> read = readBack(book);
  ASSERT_EQ(read.size(), 8u);
  for (std::size_t i = 0; i < read.size(); i += 2) {
    EXPECT_EQ(read[i].key, o.key) << i;
    EXPECT_EQ(read[i].status, i % 4 == 0 ? "sending" : "failed") << i;
    EXPECT_EQ(read[i + 1].key, other.key) << i;
  }
}

// A line that points at a key where its call's key is not is damage, named by its line.
TEST(ledger, aPointerToAnotherCallsKeyIsDamage) {
  test::tempDir dir;
  const std::string path = dir.path() + "/ledger.jsonl";
  { ledger book(path); }
  const auto second = std::filesystem::file_size(path);
  std::ofstream(path, std::ios::app) << R"({"line":7,"status":"sending","key":{"endpoint":"x/user"}})"
                                     << "\n"
                                     << R"({"line":8,"status":"failed","keyAt":)" << second << "}\n";
  ledger book(path);
  try {
    readBack(book);
    ADD_FAILURE() << "a key taken from another call";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), path + " line 3 is damaged: no key of its call at byte " + std::to_string(second));
  }
}

std::size_t openDescriptors() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += !entry.path().empty();
  return n;
}

TEST(ledger, aRefusedLedgerGivesBackItsDescriptorAndItsLock) {
  test::tempDir dir;
  const std::string other = dir.path() + "/notes.txt";
  std::ofstream(other) << "my notes\n";
  const std::size_t before = openDescriptors();
  for (int i = 0; i < 3; ++i) {
    try {
      ledger refused(other);
      ADD_FAILURE() << "notes taken for a ledger";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), other + " is not the ledger of a batch");
    }
  }
  EXPECT_EQ(openDescriptors(), before);
}

// A file that is not a ledger is refused before anything in it changes, even when its last line
// has no end; only what a killed run leaves of a ledger's first line starts a ledger anew.
TEST(ledger, aFileThatIsNotALedgerIsLeftAsItWas) {
  struct Case {
    std::string text;
    bool ledger;
  };
  const Case cases[] = {
      {"my notes\n", false},
      {"my notes\nand more without an end", false},
      {"one line without an end", false},
      {R"({"line":1,"status":"sending"})", false},
      {R"({"ledger":1,"sa)", true},
      {R"({"ledger":1,"salt":"0123)", true},
  };
  for (const auto& c : cases) {
    test::tempDir dir;
    const std::string path = dir.path() + "/ledger.jsonl";
    std::ofstream(path) << c.text;
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    try {
      ledger book(path);
      EXPECT_TRUE(c.ledger) << c.text;
      EXPECT_EQ(book.salt().size(), 32u) << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.ledger) << c.text;
      EXPECT_EQ(std::string(e.what()), path + " is not the ledger of a batch");
    }
    if (c.ledger) continue;
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.text);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << c.text;
  }
}

TEST(ledger, anAnswersFileIsAPlainNameInAnswers) {
  struct Case {
    std::string file;
    bool accepted;
  };
  const Case cases[] = {
      {"answers/12-r-1.json", true},  {"../../outside.json", false}, {"answers/../../outside.json", false},
      {"answers/..", false},          {"answers/", false},           {"/etc/passwd", false},
      {"answers/sub/12.json", false}, {"ledger.jsonl", false},       {std::string("answers/12.json\0x", 17), false},
  };
  for (const auto& c : cases) {
    test::tempDir dir;
    const std::string path = dir.path() + "/ledger.jsonl";
    {
      ledger book(path);
      outcome o;
      o.line = 3;
      o.key = R"({"endpoint":"x/search","params":{},"provider":""})";
      o.status = status::answered;
      o.file = c.file;
      o.bytes = 10;
      book.append(o);
    }
    ledger book(path);
    try {
      EXPECT_EQ(readBack(book).size(), 1u);
      EXPECT_TRUE(c.accepted) << c.file;
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.accepted) << c.file;
      EXPECT_EQ(std::string(e.what()).rfind(path + " line 2 is damaged: its file \"", 0), 0u) << e.what();
    }
  }
}

// The reads this process has made so far, as the kernel counts them; nothing where it does not.
std::optional<long long> readsSoFar() {
  std::ifstream io("/proc/self/io");
  for (std::string name; io >> name;) {
    long long n = 0;
    if (io >> n && name == "syscr:") return n;
  }
  return std::nullopt;
}

// The unfinished line is looked for a block at a time, not a byte at a time: a few hundred reads
// for 16 MiB, where a byte at a time made millions.
TEST(ledger, aLongUnfinishedLastLineIsCutAtOnce) {
  test::tempDir dir;
  const std::string path = dir.path() + "/ledger.jsonl";
  { ledger book(path); }
  const auto before = std::filesystem::file_size(path);
  {
    std::ofstream out(path, std::ios::app);
    out << R"({"line":1,"status":"sending","key":")" << std::string(16u << 20, 'q');
  }
  const std::optional<long long> readsBefore = readsSoFar();
  ledger again(path);
  if (const std::optional<long long> readsAfter = readsSoFar(); readsBefore && readsAfter) {
    EXPECT_LT(*readsAfter - *readsBefore, 1000);
  }
  EXPECT_EQ(std::filesystem::file_size(path), before);
  EXPECT_TRUE(readBack(again).empty());
}

}  // namespace
}  // namespace ulvano::batch
