// What batch records when its surroundings fail: a ledger that cannot be written stops the run at
// once and says what to free, and a line it left cut is mended from the answer it names; a
// service that stops answering stops the run after a short wait; an answer missing from the
// out-dir is named with its call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "commands/batch/batch_support.h"
#include "support/sandbox_process.h"

namespace ulvano::test {
namespace {

TEST(records, aLedgerThatCannotBeWrittenStopsTheRunAtOnce) {
  sandboxProcess sandbox({"--balance", "1000000"});
  batchFolder folder(userCalls(1000));
  childProcess child(
      {"/bin/sh", "-c", "trap '' XFSZ; exec \"$0\" \"$@\"", ULVANO_BINARY, "batch", folder.calls(), "--jobs", "2"},
      sandbox.environment());
  ASSERT_TRUE(waitForLedger(folder.outDir(), "answered", 20));
  // From now on the ledger may grow by a few lines only, as on a disk that is nearly full.
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(folder.outDir() + "/ledger.jsonl") + 2000);
  const rlimit limit{size, size};
  ASSERT_EQ(::prlimit(child.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  const processResult r = child.wait();
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("ulvano: batch stopped: cannot add to the ledger: write " + folder.outDir() +
                       "/ledger.jsonl: file too large; raise the limit on the size of your files (ulimit -f), then "
                       "run the same command again: it goes on\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(" not sent, "), std::string::npos) << r.err;
  EXPECT_LT(callsLogged(sandbox.log(), "x/user"), 900u);

  // Run again with room: every call is answered, and none was paid twice.
  const processResult again = sandbox.ulvano({"batch", folder.calls(), "--resend-unknown"});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_NE(again.err.find(": 1000 answered, 0 failed, 0 skipped, 0 unknown, 10000 credits charged"), std::string::npos)
      << again.err;
  EXPECT_EQ(sandbox.spent(), 10000);
}

TEST(records, aCutLastLineIsMendedFromTheAnswerItNames) {
  sandboxProcess sandbox;
  batchFolder folder(userCalls(3));
  ASSERT_EQ(sandbox.ulvano({"batch", folder.calls(), "--jobs", "1"}).exitStatus, 0);
  // The disk filled up while the last line was written: it ends in the middle of its reason.
  const std::string path = folder.outDir() + "/ledger.jsonl";
  const std::string text = contentsOf(path);
  const std::size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
  ASSERT_NE(text.find("\"status\":\"answered\"", lastLine), std::string::npos) << text.substr(lastLine);
  std::filesystem::resize_file(path, text.find("\"reason\":", lastLine) + 5);
  const std::size_t sent = callsLogged(sandbox.log(), "x/user");

  const processResult r = sandbox.ulvano({"batch", folder.calls()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find(": 3 answered, 0 failed, 0 skipped, 0 unknown, 30 credits charged"), std::string::npos) << r.err;
  EXPECT_EQ(callsLogged(sandbox.log(), "x/user"), sent);
  // The line is whole again, at the end.
  const std::vector<ledgerLine> lines = ledgerOf(folder.outDir());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().status, "answered");
  EXPECT_EQ(lines.back().line, 3);
  EXPECT_EQ(contentsOf(path).back(), '\n');
}

TEST(records, aServiceThatStopsAnsweringStopsTheRun) {
  sandboxProcess sandbox;
  batchFolder folder(userCalls(2000));
  // Every connection is refused: the calls fail with nothing charged, each tried once.
  std::vector<std::string> env = sandbox.environment();
  for (std::string& e : env)
    if (e.rfind("ULVANO_URL=", 0) == 0) e = "ULVANO_URL=" + deadURL();
  const processResult r = runProcess({ULVANO_BINARY, "batch", folder.calls(), "--retries", "0", "--quiet"}, env);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("ulvano: batch stopped: the service does not answer: every connection for 10 s was refused "
                       "or lost ("),
            std::string::npos)
      << r.err;
  std::size_t failed = 0;
  for (const ledgerLine& l : ledgerOf(folder.outDir())) failed += l.status == "failed";
  EXPECT_LT(failed, 100u);
  EXPECT_NE(r.err.find(" failed, 0 skipped, 0 unknown, " + std::to_string(2000 - failed) + " not sent, "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(count(r.err, "ulvano: batch stopped: "), 1u) << r.err;
  EXPECT_EQ(r.err.find("/2,000 answered"), std::string::npos) << r.err;  // --quiet: no progress
  // The calls that failed are named, the first ten of them.
  ASSERT_GT(failed, 10u);
  EXPECT_NE(r.err.find("ulvano: batch: line 1: POST /data/v1/x/user: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ulvano: batch: line 10: POST /data/v1/x/user: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ulvano: batch: line 11: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ulvano: batch: \u2026 and " + std::to_string(failed - 10) + " more; see the ledger\n"),
            std::string::npos)
      << r.err;
}

TEST(records, anAnswerMissingFromTheOutDirIsNamedWithItsCall) {
  sandboxProcess sandbox;
  batchFolder folder(userCalls(13));
  ASSERT_EQ(sandbox.ulvano({"batch", folder.calls()}).exitStatus, 0);
  const std::size_t sent = callsLogged(sandbox.log(), "x/user");
  std::map<long long, std::string> files;
  for (const ledgerLine& l : ledgerOf(folder.outDir()))
    if (l.status == "answered") files[l.line] = folder.outDir() + "/" + l.file;
  ASSERT_EQ(files.size(), 13u);
  // The first answer is cut; eleven more are gone.
  std::filesystem::resize_file(files[1], 10);
  for (long long line = 2; line <= 12; ++line) std::filesystem::remove(files[line]);

  const processResult r = sandbox.ulvano({"batch", folder.calls()});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("ulvano: batch: line 1: " + files[1] +
                       ": the answer was charged and is missing or cut; it is not sent again\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ulvano: batch: line 10: " + files[10] + ": "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 11: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ulvano: batch: \u2026 and 2 more; see the ledger\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": 1 answered, 12 answered but missing, 0 failed, 0 skipped, 0 unknown, "), std::string::npos)
      << r.err;
  EXPECT_EQ(callsLogged(sandbox.log(), "x/user"), sent);
}

}  // namespace
}  // namespace ulvano::test

namespace ulvano::test {
namespace {

TEST(records, aLastingFailureIsNotSentAgainUnlessAsked) {
  sandboxProcess sandbox;
  batchFolder folder(
      {R"({"endpoint":"x/user","params":{"username":"ann"}})", R"({"endpoint":"x/nosuch","params":{"q":"a"}})"});
  const processResult first = sandbox.ulvano({"batch", folder.calls()});
  EXPECT_EQ(first.exitStatus, 4) << first.err;
  EXPECT_NE(first.err.find("ulvano: batch: line 2: capability_not_found: no endpoint x/nosuch; "), std::string::npos)
      << first.err;

  const processResult again = sandbox.ulvano({"batch", folder.calls()});
  EXPECT_EQ(again.exitStatus, 4) << again.err;
  EXPECT_NE(again.err.find(": 1 answered, 1 failed, "), std::string::npos) << again.err;
  EXPECT_EQ(callsLogged(sandbox.log(), "x/nosuch"), 1u);

  const processResult asked = sandbox.ulvano({"batch", folder.calls(), "--retry-failed"});
  EXPECT_EQ(asked.exitStatus, 4) << asked.err;
  EXPECT_EQ(callsLogged(sandbox.log(), "x/nosuch"), 2u);
}

}  // namespace
}  // namespace ulvano::test

namespace ulvano::test {
namespace {

TEST(records, whereNoTerminalShowsProgressALineComesEveryTenSeconds) {
  sandboxProcess sandbox({"--rate-limit", "10"});
  batchFolder folder(userCalls(120));
  const processResult r = sandbox.ulvano({"batch", folder.calls(), "--jobs", "4", "--retries", "30"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> lines = linesOf(r.err);
  ASSERT_GE(lines.size(), 2u) << r.err;
  // Every line but the final one is progress, and fits in 80 columns.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("ulvano: batch ", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find("/120 answered, 0 failed, "), std::string::npos) << lines[i];
    EXPECT_LE(lines[i].size(), 80u) << lines[i];
  }
  EXPECT_NE(lines.back().find(": 120 answered, "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ulvano::test
