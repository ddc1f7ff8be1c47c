// A paid answer is never lost: what its delivery needs is checked before the call goes out, its
// file takes its name only once the whole body is in, and a local failure after the answer's head
// names the charge.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include "commands/delivery/temporary_dir_fixture.h"
#include "support/fake_transport.h"
#include "support/scripted_server.h"
#include "ulvano/base/failures.h"
#include "ulvano/commands/handlers.h"
#include "ulvano/commands/table.h"

namespace ulvano::data {
namespace {

namespace fs = std::filesystem;
using delivery::contents;
using delivery::messageOf;
using delivery::modeOf;
using delivery::temporaryDirTest;
using namespace std::chrono_literals;

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A finished answer of about size bytes, with its meta first.
std::string answerOfSize(std::size_t size) {
  std::string body = R"({"meta":{"requestId":"r-1","credits":25},"data":{"items":[)";
  while (body.size() < size) body += R"({"id":"0123456789","text":"some words"},)";
  body.back() = ']';
  return body + "}}";
}

const std::vector<std::pair<std::string, std::string>> paidHead = {{"X-Router-Cost", "0.025"},
                                                                   {"X-Router-Request-Id", "r-1"}};

class paidAnswerTest : public temporaryDirTest {
 protected:
  // The failure of a command line run against the fake transport; empty when it succeeds.
  std::string run(const std::vector<std::string>& words, const std::string& key = "k") {
    std::ostringstream out, err;
    const service::client c = service::newClient("http://127.0.0.1:1", key, http);
    return messageOf([&] { commands::execute(cancel, c, commands::parse(words), out, err); });
  }

  // The same over a real socket, for answers played back byte for byte.
  std::string runOverTheWire(test::scriptedServer& server, const std::vector<std::string>& words,
                             const std::function<void(http::cancellation&)>& beside = nullptr) {
    std::ostringstream out, err;
    http::cancellation stop;
    std::thread other([&] {
      if (beside) beside(stop);
    });
    const std::string failure = messageOf(
        [&] { commands::execute(stop, service::newClient(server.url(), "k"), commands::parse(words), out, err); });
    other.join();
    return failure;
  }

  std::shared_ptr<test::fakeTransport> http = std::make_shared<test::fakeTransport>();
  http::cancellation cancel;
};

TEST_F(paidAnswerTest, whatTheAnswerNeedsIsCheckedBeforeAnythingIsSent) {
  const std::string dir = tmp.path() + "/dir";
  fs::create_directory(dir);
  const std::string readOnly = tmp.path() + "/read-only.json";
  std::ofstream(readOnly) << "old";
  chmod(readOnly.c_str(), 0444);
  const std::string file = tmp.path() + "/file";
  std::ofstream(file) << "x";
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::vector<std::string> words;
    std::string failure;
  };
  const std::string missing = tmp.path() + "/nodir/f.json";
  const Case cases[] = {
      {"no directory for --out",
       [] {},
       {"data", "x", "search", "--out", missing},
       "open " + missing + ": no such file or directory"},
      {"--out is a directory", [] {}, {"data", "x", "search", "--out", dir}, "open " + dir + ": is a directory"},
      {"tasks result too",
       [] {},
       {"tasks", "result", "t-1", "--out", missing},
       "open " + missing + ": no such file or directory"},
      {"a spill directory that is a link",
       [&] { fs::create_directory_symlink(dir, spillDir()); },
       {"data", "x", "search"},
       "refusing the spill directory " + spillDir() + ": it is a symbolic link"},
      {"a spill directory open to others",
       [&] {
         fs::create_directory(spillDir());
         chmod(spillDir().c_str(), 0777);
       },
       {"data", "x", "search"},
       "refusing the spill directory " + spillDir() + ": group or others can write to it"},
      {"TMPDIR names a file",
       [&] { setenv("TMPDIR", file.c_str(), 1); },
       {"data", "x", "search"},
       "mkdir " + file + ": not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(spillDir());
    setenv("TMPDIR", tmp.path().c_str(), 1);
    c.prepare();
    http->requests.clear();
    EXPECT_EQ(run(c.words), c.failure);
    EXPECT_TRUE(http->requests.empty());
  }
  if (geteuid() != 0) {
    http->requests.clear();
    EXPECT_EQ(run({"data", "x", "search", "--out", readOnly}), "open " + readOnly + ": permission denied");
    EXPECT_TRUE(http->requests.empty());
  }
  // A missing key is told first; a dry run keeps no answer, so it needs nothing.
  EXPECT_EQ(run({"data", "x", "search", "--out", missing}, ""), "set ULVANO_API_KEY to an Ulvano key");
  setenv("TMPDIR", file.c_str(), 1);
  http->requests.clear();
  run({"data", "x", "search", "--dry-run"});
  EXPECT_EQ(http->requests.size(), 1u);
  // With --out, the spill directory is not looked at.
  http->requests.clear();
  EXPECT_EQ(run({"data", "x", "search", "--out", dir + "/a.json"}), "");
  EXPECT_EQ(http->requests.size(), 1u);
}

// Only a paid call may say that an interrupt came too late to stop it.
TEST_F(paidAnswerTest, onlyADataCallIsSentAsPaid) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"data", "x", "search"}, true},
      {{"data", "x", "search", "--dry-run"}, false},
      {{"quote", "x", "search"}, false},
      {{"tasks", "result", "t-1"}, false},
  };
  for (const auto& [words, paid] : cases) {
    http->requests.clear();
    run(words);
    ASSERT_EQ(http->requests.size(), 1u) << words[0];
    EXPECT_EQ(http->requests[0].paid, paid) << words[0] << " " << words.back();
  }
}

// An existing --out file is replaced only by a whole answer; one cut off, interrupted or refused
// leaves it as it was and leaves nothing beside it: what arrived is kept in the spill directory.
TEST_F(paidAnswerTest, anExistingOutFileIsReplacedOnlyByAWholeAnswer) {
  const std::string dir = tmp.path() + "/out";
  fs::create_directory(dir);
  const std::string out = dir + "/answer.json";
  const std::string link = dir + "/link.json";
  const std::string body = answerOfSize(300000);
  struct Case {
    std::string name;
    std::function<void(test::scriptedServer&)> script;
    std::function<void(http::cancellation&)> during;  // runs beside the call
    std::string failure;                              // empty: the answer replaces the file
  };
  const Case cases[] = {
      {"whole", [&](test::scriptedServer& s) { s.reply(200, body, paidHead); }, nullptr, ""},
      {"cut off", [&](test::scriptedServer& s) { s.replyRaw(test::httpAnswer(200, body, paidHead).substr(0, 200000)); },
       nullptr, "transfer closed with"},
      {"broken and cut off: the cut is told",
       [&](test::scriptedServer& s) {
         std::string broken = body;
         broken[100] = '}';
         s.replyRaw(test::httpAnswer(200, broken, paidHead).substr(0, 200000));
       },
       nullptr, "transfer closed with"},
      {"not JSON", [&](test::scriptedServer& s) { s.reply(200, body + "x", paidHead); }, nullptr,
       "the answer is not JSON: more text after the JSON value at byte " + std::to_string(body.size())},
      {"interrupted",
       [&](test::scriptedServer& s) {
         test::scriptedReply r;
         r.custom = [&](int fd) {
           const std::string head = test::httpAnswer(200, body, paidHead);
           ::send(fd, head.data(), 150000, MSG_NOSIGNAL);
           // Held open until the client hangs up.
           pollfd p{fd, POLLIN, 0};
           char sink[4096];
           while (::poll(&p, 1, 10000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
           }
         };
         s.reply(r);
       },
       [](http::cancellation& stop) {
         std::this_thread::sleep_for(300ms);
         stop.cancel();
       },
       "interrupted; what arrived is kept in "},
  };
  for (const auto& c : cases) {
    for (const std::string& path : {out, link}) {
      SCOPED_TRACE(c.name + " " + path);
      fs::remove_all(dir);
      fs::create_directory(dir);
      std::ofstream(out) << "old";
      fs::create_symlink("answer.json", link);
      test::scriptedServer server;
      c.script(server);
      const std::string failure = runOverTheWire(server, {"data", "x", "search", "--out", path}, c.during);
      EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
      EXPECT_EQ(c.failure.empty(), failure.empty()) << failure;
      EXPECT_EQ(contents(out), c.failure.empty() ? body : "old");
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"answer.json", "link.json"}));
      const std::string partial = spillDir() + "/r-1.json.partial";
      if (!c.failure.empty()) {
        EXPECT_NE(failure.find("; what arrived is kept in " + partial + " (charged 25 credits; request r-1)"),
                  std::string::npos)
            << failure;
        EXPECT_FALSE(contents(partial).empty());
      }
      fs::remove_all(spillDir());
    }
  }
}

// A pipe named as --out gets the whole body, once it has all been read, and keeps its own mode.
TEST_F(paidAnswerTest, aPipeAsOutIsWrittenDirectlyOnceTheBodyIsWhole) {
  const std::string fifo = tmp.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string body = answerOfSize(300000);
  std::string received;
  std::thread reader([&] { received = contents(fifo); });
  http->reply.body = body;
  EXPECT_EQ(run({"data", "x", "search", "--out", fifo}), "");
  reader.join();
  EXPECT_EQ(received, body);
  EXPECT_EQ(modeOf(fifo), 0644u);
  // It waited in the spill directory without a name.
  EXPECT_TRUE(fs::is_empty(spillDir()));
}

// A file that cannot grow anywhere stands in for full disks: the answer cannot be moved to the
// rescue place as it arrives, so what arrived is kept there.
TEST_F(paidAnswerTest, aFailedWriteNamesTheChargeAndKeepsTheOldFile) {
  const std::string out = tmp.path() + "/answer.json";
  std::ofstream(out) << "old";
  test::scriptedServer server;
  server.reply(200, answerOfSize(300000), paidHead);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 100000;
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string failure = runOverTheWire(server, {"data", "x", "search", "--out", out});
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  const std::string partial = spillDir() + "/r-1.json.partial";
  EXPECT_EQ(failure, "write " + out + ": file too large; what arrived is kept in " + partial +
                         " (charged 25 credits; request r-1)");
  EXPECT_EQ(contents(out), "old");
  EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"answer.json", "ulvano"}));
  EXPECT_EQ(contents(partial), answerOfSize(300000).substr(0, 100000));
}

}  // namespace
}  // namespace ulvano::data
